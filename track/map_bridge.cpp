// The program's side of the map page contract: payload building and reply readers.
#include "track/map_bridge.h"

#include "app/numbers.h"
#include "app/sequence_diff.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <string>

namespace mapbridge {

static bool flag_of(const Json &waypoint_nota)
{
    if (waypoint_nota.is_null())
        return false;
    const auto n = jsonutil::as_integer(waypoint_nota);
    return !n || *n != 0;
}

// Points [from, to) of the store as a JSON array, each written by `point` (lat, lon, flag).
template <typename WritePoint>
static void append_array(std::string &out, const TrackStore &store, size_t from, size_t to, WritePoint point)
{
    out += '[';
    for (size_t i = from; i < to; ++i) {
        const TrackPoint &p = *store[i];
        if (i != from)
            out += ',';
        point(p.lat_trackpoint, p.lon_trackpoint, flag_of(p.waypoint_nota));
    }
    out += ']';
}

// Points [from, to) of the store as {lat, lon, flag} objects.
static void append_points(std::string &out, const TrackStore &store, size_t from, size_t to)
{
    append_array(out, store, from, to, [&out](double lat, double lon, bool flag) {
        out += "{\"lat\":";
        qv::append_double(out, lat);
        out += ",\"lon\":";
        qv::append_double(out, lon);
        out += flag ? ",\"flag\":true}" : ",\"flag\":false}";
    });
}

std::string load_track_payload(const TrackStore &store)
{
    // Written directly rather than through a Json tree: a 100,000-point track would otherwise
    // spend most of its load time building and printing temporary objects.
    std::string out;
    out.reserve(store.size() * 40 + 2);
    append_array(out, store, 0, store.size(), [&out](double lat, double lon, bool flag) {
        qv::append_double(out, lat);
        out += ',';
        qv::append_double(out, lon);
        out += flag ? ",1" : ",0";
    });
    return out;
}

std::vector<SentPoint> sent_points(const TrackStore &store) { return sent_points(store, 0, store.size()); }

SentPoint sent_point(const TrackPoint &p) { return {p.lat_trackpoint, p.lon_trackpoint, flag_of(p.waypoint_nota)}; }

std::vector<SentPoint> sent_points(const TrackStore &store, size_t from, size_t to)
{
    std::vector<SentPoint> out;
    out.reserve(to - from);
    for (size_t i = from; i < to; ++i)
        out.push_back(sent_point(*store[i]));
    return out;
}

namespace {
// A block as filled; one grown past twice that is cut again.
constexpr size_t kBlockPoints = 4096;
} // namespace

const SentPoint &SentTrack::operator[](size_t i) const
{
    const size_t b = _block_of(i);
    return _blocks[b][i - _starts[b]];
}

size_t SentTrack::_block_of(size_t i) const
{
    return static_cast<size_t>(std::upper_bound(_starts.begin(), _starts.end(), i) - _starts.begin()) - 1;
}

void SentTrack::clear()
{
    _blocks.clear();
    _starts.clear();
    _size = 0;
}

void SentTrack::assign(const TrackStore &store)
{
    clear();
    for (size_t from = 0; from < store.size(); from += kBlockPoints)
        _blocks.push_back(sent_points(store, from, std::min(store.size(), from + kBlockPoints)));
    _restart(0);
}

void SentTrack::replace(size_t at, size_t removed, const TrackStore &store, size_t added)
{
    if (_blocks.empty()) {
        _blocks.emplace_back();
        _starts.push_back(0);
    }
    // The blocks the removed run touches are made one: their points before it, the store's
    // new points and their points after it; then cut again where it grew too long.
    const size_t first = at < _size ? _block_of(at) : _blocks.size() - 1;
    const size_t end = at + removed;
    const size_t last = removed && end < _size ? _block_of(end) : (removed ? _blocks.size() - 1 : first);
    std::vector<SentPoint> joined;
    const std::vector<SentPoint> &head = _blocks[first];
    const size_t keep_head = at - _starts[first];
    const size_t keep_tail_from = std::min(end - _starts[last], _blocks[last].size());
    joined.reserve(keep_head + added + (_blocks[last].size() - keep_tail_from));
    joined.insert(joined.end(), head.begin(), head.begin() + static_cast<std::ptrdiff_t>(keep_head));
    for (size_t k = 0; k < added; ++k)
        joined.push_back(sent_point(*store[at + k]));
    const std::vector<SentPoint> &tail = _blocks[last];
    joined.insert(joined.end(), tail.begin() + static_cast<std::ptrdiff_t>(keep_tail_from), tail.end());

    std::vector<std::vector<SentPoint>> pieces;
    if (joined.size() <= 2 * kBlockPoints) {
        if (!joined.empty())
            pieces.push_back(std::move(joined));
    } else {
        for (size_t from = 0; from < joined.size(); from += kBlockPoints)
            pieces.emplace_back(joined.begin() + static_cast<std::ptrdiff_t>(from),
                                joined.begin() + static_cast<std::ptrdiff_t>(std::min(joined.size(), from + kBlockPoints)));
    }
    const auto at_block = _blocks.begin() + static_cast<std::ptrdiff_t>(first);
    const size_t span = last - first + 1;
    const size_t common = std::min(span, pieces.size());
    for (size_t k = 0; k < common; ++k)
        at_block[static_cast<std::ptrdiff_t>(k)] = std::move(pieces[k]);
    if (span > common)
        _blocks.erase(at_block + static_cast<std::ptrdiff_t>(common), at_block + static_cast<std::ptrdiff_t>(span));
    else
        _blocks.insert(at_block + static_cast<std::ptrdiff_t>(common), std::make_move_iterator(pieces.begin() + static_cast<std::ptrdiff_t>(common)),
                       std::make_move_iterator(pieces.end()));
    _restart(first);
}

void SentTrack::_restart(size_t from_block)
{
    _starts.resize(_blocks.size());
    size_t pos = from_block && from_block <= _blocks.size() ? _starts[from_block - 1] + _blocks[from_block - 1].size() : 0;
    for (size_t b = from_block ? std::min(from_block, _blocks.size()) : 0; b < _blocks.size(); ++b) {
        _starts[b] = pos;
        pos += _blocks[b].size();
    }
    _size = pos;
}

std::vector<SentPoint> SentTrack::points() const
{
    std::vector<SentPoint> out;
    out.reserve(_size);
    for (const auto &b : _blocks)
        out.insert(out.end(), b.begin(), b.end());
    return out;
}

bool same_point(const SentPoint &a, const SentPoint &b)
{
    return a.flag == b.flag && qv::same_bits(a.lat, b.lat) && qv::same_bits(a.lon, b.lon);
}

std::optional<TrackChange> track_change(const std::vector<SentPoint> &before, const std::vector<SentPoint> &now)
{
    const size_t nb = before.size(), nn = now.size();
    const auto [head, tail] = qv::common_ends(nb, nn, [&](size_t i, size_t j) { return same_point(before[i], now[j]); });
    if (head == nb && head == nn)
        return std::nullopt;
    return TrackChange{static_cast<int>(head), static_cast<int>(nb - head - tail), static_cast<int>(nn - head - tail)};
}

QString update_track_script(const TrackChange &change, const TrackStore &store)
{
    std::string out = "window.updateTrack(" + std::to_string(change.start) + ',' + std::to_string(change.removed) + ',';
    const size_t from = static_cast<size_t>(change.start);
    append_points(out, store, from, from + static_cast<size_t>(change.added));
    out += ')';
    return QString::fromLatin1(out.data(), static_cast<qsizetype>(out.size()));
}

QString load_track_script(const TrackStore &store)
{
    const std::string payload = load_track_payload(store);  // plain ASCII, no ' nor backslash
    // The numbers travel as one string literal read by JSON.parse and are made into the page's
    // points by a small loop: V8 scans a string and parses a flat JSON array many times faster
    // than it compiles a literal of a hundred thousand objects, and the renderer keeps (and a
    // few seconds later compresses) the script text, half the size of the objects' JSON.
    static constexpr QLatin1String head(
        "window.loadTrack((function(a){for(var p=new Array(a.length/3),i=0;i<p.length;i++)"
        "p[i]={lat:a[3*i],lon:a[3*i+1],flag:a[3*i+2]===1};return p;})(JSON.parse('");
    static constexpr QLatin1String tail("')))");
    // One allocation: the script of a long track is several megabytes.
    QString script;
    script.reserve(head.size() + static_cast<qsizetype>(payload.size()) + tail.size());
    script += head;
    script += QLatin1String(payload.data(), static_cast<qsizetype>(payload.size()));
    script += tail;
    return script;
}

std::optional<double> selection_from_reply(const QVariant &reply)
{
    switch (reply.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong: {
        const double v = reply.toDouble();
        if (std::isfinite(v))
            return v;
        return std::nullopt;
    }
    default:
        return std::nullopt;
    }
}

std::optional<LngLat> lnglat_from_reply(const QVariant &reply)
{
    if (reply.typeId() != QMetaType::QString)
        return std::nullopt;
    const std::string text = reply.toString().toStdString();
    if (text.empty())
        return std::nullopt;
    const Json j = Json::parse(text, nullptr, false);
    if (j.is_discarded() || !j.is_array() || j.size() != 2 || !j[0].is_number() || !j[1].is_number())
        return std::nullopt;
    const double lon = j[0].get<double>(), lat = j[1].get<double>();
    if (!std::isfinite(lon) || !std::isfinite(lat))
        return std::nullopt;
    return LngLat{j[0], j[1]};
}

} // namespace mapbridge
