// Waypoint metrics, bearings and the note display formats.
#include "notes/metrics.h"

#include "app/rounding.h"
#include "app/sequence_diff.h"

#include "track/geo.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

namespace metrics {

// Turns a track store into numbered notes with distances, and formats headings, distances and
// coordinates for display. One running sum of leg lengths feeds the figures, and two classes avoid
// measuring it afresh: DistanceCache compares the store with the coordinates it saw last, while
// TrackIndex relies on its owner to report each edit. Both hand over to metrics_by_indice when a
// point's indice differs from its position. TrackIndex needs reset before splice or changed,
// because those adjust arrays that must already match the store.
static bool counts_as_note_number(const Json &v)
{
    const auto n = jsonutil::as_number(v);
    return n && *n > 0.0;
}

bool is_note(const TrackPoint &p)
{
    // Most points are plain: two null fields, told without a call.
    if (p.waypoint_nota.is_null() && p.waypoint.is_null())
        return false;
    // Either field is enough: a waypoint_nota of 0 with a waypoint of 3 still makes a note.
    return counts_as_note_number(p.waypoint_nota) || counts_as_note_number(p.waypoint);
}

// A store whose indice values drifted from the positions: each note sits where its indice was
// last seen, and the notes are listed in that order.
static std::vector<NoteMetrics> metrics_by_indice(const TrackStore &store)
{
    std::vector<NoteMetrics> out;
    const size_t n = store.size();
    std::unordered_map<int, size_t> pos_of;
    pos_of.reserve(n);
    for (size_t i = 0; i < n; ++i)
        pos_of[store[i]->indice] = i;  // a repeated indice maps to its last position

    std::vector<int> notes;
    for (const auto &p : store)
        if (is_note(*p))
            notes.push_back(p->indice);
    // Leaving here spares a store without notes the distance measurements below.
    if (notes.empty())
        return out;
    // Sorting by mapped position, not by indice value, keeps the track's order. Notes that share
    // an indice compare equal, so the stable sort leaves them in store order. The lookup with at()
    // cannot fail, as the first loop entered every indice.
    std::stable_sort(notes.begin(), notes.end(),
                     [&](int a, int b) { return pos_of.at(a) < pos_of.at(b); });

    std::vector<double> cum(n, 0.0);
    for (size_t i = 1; i < n; ++i)
        cum[i] = cum[i - 1] + geo::haversine_km(*store[i - 1], *store[i]);

    int num = 1;
    double prev = 0.0;
    for (int idx : notes) {
        const double km_prog = cum[pos_of.at(idx)];
        // The first note has no predecessor, so its partial is 0 even when it lies along the
        // track: notes at 1.5 and 4.0 km get partials of 0 and 2.5.
        const double km_parz = num == 1 ? 0.0 : std::max(0.0, km_prog - prev);
        out.push_back({num, idx, km_prog, km_parz});
        prev = km_prog;
        ++num;
    }
    return out;
}

std::vector<NoteMetrics> compute_waypoint_metrics(const TrackStore &store)
{
    // Every segment measured once, in order: the cache's sums are the running sum along the
    // track that the distances are defined by.
    DistanceCache fresh;
    // A new cache holds no points, so _update finds nothing to reuse and measures each leg.
    return fresh.waypoint_metrics(store);
}

// Brings _seg in line with the store by keeping the legs inside the unchanged head and tail. It
// must run before _seg is read, and the coordinates are saved with it so that the next call
// compares against the same points.
void DistanceCache::_update(const TrackStore &store)
{
    const size_t nb = _lat.size(), nn = store.size();
    // Coordinates are compared by their bits, so a kept leg is exactly what measuring it again
    // would give.
    const auto [head, tail] = qv::common_ends(nb, nn, [&](size_t old_i, size_t new_i) {
        const TrackPoint &p = *store[new_i];
        return qv::same_bits(_lat[old_i], p.lat_trackpoint) && qv::same_bits(_lon[old_i], p.lon_trackpoint);
    });
    if (head == nb && head == nn)
        return;

    std::vector<double> seg(nn, 0.0);
    // A leg is reusable only if both its ends are unchanged. With one point inserted at position 2
    // of 5, nb is 5, nn is 6, head is 2 and tail is 3: leg 1 is kept, legs 2 and 3 are measured,
    // and legs 4 and 5 come from old legs 3 and 4.
    for (size_t i = 1; i < nn; ++i) {
        if (i < head)  // both ends before the change
            seg[i] = _seg[i];
        else if (i - 1 >= nn - tail)  // both ends after it
            seg[i] = _seg[i + nb - nn];
        else
            seg[i] = geo::haversine_km(*store[i - 1], *store[i]);
    }
    _seg = std::move(seg);
    _lat.resize(nn);
    _lon.resize(nn);
    for (size_t i = 0; i < nn; ++i) {
        _lat[i] = store[i]->lat_trackpoint;
        _lon[i] = store[i]->lon_trackpoint;
    }
}

double DistanceCache::track_length_km(const TrackStore &store)
{
    _update(store);
    double km = 0.0;
    for (size_t i = 1; i < _seg.size(); ++i)
        km += _seg[i];
    return km;
}

std::vector<NoteMetrics> DistanceCache::waypoint_metrics(const TrackStore &store)
{
    std::vector<NoteMetrics> out;
    const size_t n = store.size();
    // A store this short returns before _update, so the cache keeps the points of the previous
    // call for the next comparison.
    if (n < 2)
        return out;
    _update(store);
    // The note's idx is its indice. Where every indice is its own position, as in every store
    // the program builds, the notes come in store order and one running sum gives their
    // distances: no map, no second pass, and the same additions in the same order as
    // metrics_by_indice makes.
    double km = 0.0;
    for (size_t i = 0; i < n; ++i) {
        const TrackPoint &p = *store[i];
        // The first mismatch drops the notes gathered so far and starts over by indice, since a
        // mixed list could have the wrong order or distances.
        if (p.indice != static_cast<int>(i))
            return metrics_by_indice(store);
        if (i > 0)
            km += _seg[i];
        if (is_note(p)) {
            const int num = static_cast<int>(out.size()) + 1;
            const double km_parz = num == 1 ? 0.0 : std::max(0.0, km - out.back().km_prog);
            out.push_back({num, p.indice, km, km_parz});
        }
    }
    return out;
}

// Rebuilds everything from the store. This is the one place that counts _drift; splice and changed
// leave it alone, so the owner must pass a new count to set_drift when an edit alters it.
void TrackIndex::reset(const TrackStore &store)
{
    const size_t n = store.size();
    _seg.assign(n, 0.0);
    _cum.assign(n, 0.0);
    _marked.clear();
    _drift = 0;
    double km = 0.0;
    for (size_t i = 0; i < n; ++i) {
        const TrackPoint &p = *store[i];
        if (i > 0) {
            _seg[i] = geo::haversine_km(*store[i - 1], p);
            km += _seg[i];
            _cum[i] = km;
        }
        if (is_marked(p))
            _marked.push_back(static_cast<int>(i));
        if (p.indice != static_cast<int>(i))
            ++_drift;
    }
}

void TrackIndex::_measure(const TrackStore &store, size_t first, size_t last, bool sum_anyway)
{
    const size_t n = store.size();
    // Starting at n means no sum is redone unless a leg differs. splice forces the sum because its
    // new entries hold 0.0: a new point on the same spot as its predecessor also measures 0, so no
    // difference would show while _cum still held placeholders.
    size_t sum_from = sum_anyway ? first : n;
    for (size_t i = std::max<size_t>(first, 1); i <= last && i < n; ++i) {
        const double km = geo::haversine_km(*store[i - 1], *store[i]);
        if (!qv::same_bits(km, _seg[i])) {
            _seg[i] = km;
            sum_from = std::min(sum_from, i);
        }
    }
    if (n)
        _cum[0] = 0.0;
    // The running sum again from the first leg that changed: the same additions in the same
    // order as a sum from the start.
    for (size_t i = std::max<size_t>(sum_from, 1); i < n; ++i)
        _cum[i] = _cum[i - 1] + _seg[i];
}

// Expects the arrays to match the store as it was before the edit, while `store` is already the
// edited one. The old range is therefore cut by old_len and the new one read by new_len.
void TrackIndex::splice(const TrackStore &store, size_t at, size_t old_len, size_t new_len)
{
    const auto off = [](size_t k) { return static_cast<std::ptrdiff_t>(k); };
    // The legs and sums of the records that went, and room for those that came.
    _seg.erase(_seg.begin() + off(at), _seg.begin() + off(at + old_len));
    _seg.insert(_seg.begin() + off(at), new_len, 0.0);
    _cum.erase(_cum.begin() + off(at), _cum.begin() + off(at + old_len));
    _cum.insert(_cum.begin() + off(at), new_len, 0.0);

    const auto first = std::lower_bound(_marked.begin(), _marked.end(), static_cast<int>(at));
    const auto last = std::lower_bound(first, _marked.end(), static_cast<int>(at + old_len));
    // Marks behind the replaced range move with their points: replacing 2 records at 3 by 5 gives
    // a shift of 3, so a mark at 7 becomes 10.
    const int shift = static_cast<int>(new_len) - static_cast<int>(old_len);
    for (auto it = last; it != _marked.end(); ++it)
        *it += shift;
    std::vector<int> came;
    for (size_t i = at; i < at + new_len; ++i)
        if (is_marked(*store[i]))
            came.push_back(static_cast<int>(i));
    // erase returns the gap left by the removed marks. The new positions are ascending and fall
    // between the kept ones, so inserting them there keeps _marked sorted, which the binary
    // searches depend on.
    const auto where = _marked.erase(first, last);
    _marked.insert(where, came.begin(), came.end());

    // The new legs, the one after them, and every sum from there on (positions moved).
    if (!_seg.empty())
        _seg[0] = 0.0;
    _measure(store, at, at + new_len, true);
}

void TrackIndex::changed(const TrackStore &store, size_t pos)
{
    const int p = static_cast<int>(pos);
    const auto it = std::lower_bound(_marked.begin(), _marked.end(), p);
    const bool listed = it != _marked.end() && *it == p;
    // The list is touched only when the mark was set or cleared. The lower_bound result serves
    // both cases: it is the entry to erase or the place where p keeps the order.
    if (is_marked(*store[pos]) != listed) {
        if (listed)
            _marked.erase(it);
        else
            _marked.insert(it, p);
    }
    // A moved point alters the leg into it and the leg out of it, hence pos and pos + 1; _measure
    // clips the second at the end of the track.
    _measure(store, pos, pos + 1, false);
}

std::vector<int> TrackIndex::waypoints(const TrackStore &store) const
{
    std::vector<int> out;
    out.reserve(_marked.size());
    for (int i : _marked)
        if (store[static_cast<size_t>(i)]->is_waypoint())
            out.push_back(i);
    return out;
}

int TrackIndex::waypoint_count(const TrackStore &store) const
{
    int n = 0;
    for (int i : _marked)
        n += store[static_cast<size_t>(i)]->is_waypoint() ? 1 : 0;
    return n;
}

std::vector<NoteMetrics> TrackIndex::waypoint_metrics(const TrackStore &store) const
{
    std::vector<NoteMetrics> out;
    if (store.size() < 2)
        return out;
    // The stored sums are by position, so they cannot serve a list ordered by indice; this path
    // measures the track again.
    if (_drift)
        return metrics_by_indice(store);
    out.reserve(_marked.size());
    for (int i : _marked) {
        const TrackPoint &p = *store[static_cast<size_t>(i)];
        // Marked is the wider test: a waypoint_nota of 0 is listed in _marked but takes no note
        // number.
        if (!is_note(p))
            continue;
        const double km = _cum[static_cast<size_t>(i)];
        const int num = static_cast<int>(out.size()) + 1;
        const double km_parz = num == 1 ? 0.0 : std::max(0.0, km - out.back().km_prog);
        out.push_back({num, p.indice, km, km_parz});
    }
    return out;
}

double bearing_deg(const TrackPoint &a, const TrackPoint &b)
{
    return geo::bearing_deg(a.lat_trackpoint, a.lon_trackpoint, b.lat_trackpoint, b.lon_trackpoint);
}

static double read_coordinate(const Json &rec, std::initializer_list<const char *> names)
{
    if (!rec.is_object())
        throw BearingError();
    // The first name present decides, even if its value is unusable: a record with a null "lat"
    // and a valid "y" throws instead of trying "y".
    for (const char *name : names) {
        const auto it = rec.find(name);
        if (it == rec.end())
            continue;
        const auto v = jsonutil::as_number(*it);
        if (!v || !std::isfinite(*v))
            throw BearingError();
        return *v;
    }
    throw BearingError();
}

double bearing_deg(const Json &a, const Json &b)
{
    static const std::initializer_list<const char *> lat_names = {"lat_trackpoint", "lat", "latitude", "y"};
    static const std::initializer_list<const char *> lon_names = {"lon_trackpoint", "lon", "lng", "longitude", "x"};
    const double lat1 = read_coordinate(a, lat_names), lon1 = read_coordinate(a, lon_names);
    const double lat2 = read_coordinate(b, lat_names), lon2 = read_coordinate(b, lon_names);
    return geo::bearing_deg(lat1, lon1, lat2, lon2);
}

std::optional<double> try_bearing_deg(const Json &a, const Json &b)
{
    try {
        return bearing_deg(a, b);
    } catch (const BearingError &) {
        return std::nullopt;
    }
}

std::pair<std::optional<double>, std::optional<double>> bearing_in_out(const TrackStore &store, int idx)
{
    const int n = static_cast<int>(store.size());
    if (n < 2 || idx < 0 || idx >= n)
        return {std::nullopt, std::nullopt};
    if (idx == 0 || idx == n - 1)
        return {180.0, 0.0};
    // Neighbouring points share a leg, so away from the ends the OUT of one point equals the IN of
    // the next.
    return {bearing_deg(*store[idx - 1], *store[idx]), bearing_deg(*store[idx], *store[idx + 1])};
}

QString format_km(double km)
{
    // QString::number ignores the user's locale, so the decimal separator is a point everywhere.
    return QString::number(km, 'f', 2);
}

int round_heading(double deg) { return round_half_even(deg); }

// Needs a finite heading, which cap_header_text checks first. fmod keeps the sign, so -10 stays
// -10 and becomes 350 by the added turn, while 730 becomes 10.
int cap_heading(double deg)
{
    // fmod is exact, so every finite heading, however large, names one direction.
    double d = std::fmod(deg, 360.0);
    if (d < 0.0)
        d += 360.0;
    // Rounding follows the fold, so 359.6 shows as 360, not 0.
    return round_heading(d);
}

QString heading_text(double deg)
{
    return QString::number(round_heading(deg)) + QChar(0x00BA);
}

QString small_cap_text(std::optional<double> bearing)
{
    if (!bearing || !std::isfinite(*bearing))
        return SMALL_CAP_NONE;
    return heading_text(*bearing);
}

QString small_cap_text(const TrackStore &store, int idx)
{
    if (idx < 0 || idx + 1 >= static_cast<int>(store.size()))
        return SMALL_CAP_NONE;
    return small_cap_text(bearing_deg(*store[idx], *store[idx + 1]));
}

std::optional<QString> cap_header_text(const Json &cap_hdr, const Json &cap_km)
{
    const auto h = jsonutil::as_number(cap_hdr);
    // Without a heading there is no header at all, whereas an unreadable distance only leaves out
    // its part. A heading of 44.5 with 12.3 km gives "CAP 44º  km 12.30".
    if (!h || !std::isfinite(*h))
        return std::nullopt;
    QString text = QStringLiteral("CAP ") + QString::number(cap_heading(*h)) + QChar(0x00BA);
    const auto km = jsonutil::as_number(cap_km);
    if (km && std::isfinite(*km))
        text += QStringLiteral("  km ") + format_km(*km);
    return text;
}

QString coords_text(std::optional<double> lat, std::optional<double> lon)
{
    if (!lat || !lon || !std::isfinite(*lat) || !std::isfinite(*lon))
        return COORDS_NONE;
    return QString::number(*lat, 'f', 6) + QChar(0x00BA) + QStringLiteral("    ")
         + QString::number(*lon, 'f', 6) + QChar(0x00BA);
}

} // namespace metrics
