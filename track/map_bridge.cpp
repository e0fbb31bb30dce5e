// The program's side of the map page contract: payload building and reply readers.
#include "track/map_bridge.h"

#include "app/numbers.h"
#include "app/sequence_diff.h"

#include <cmath>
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
