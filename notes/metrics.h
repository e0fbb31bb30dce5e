// Waypoint metrics: note numbers, progressive and partial distances, bearings, display formats.
#pragma once

#include "track/track_point.h"

#include <QString>

#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

struct NoteMetrics {
    int num = 0;
    int idx = 0;
    double km_prog = 0.0;
    double km_parz = 0.0;
};

namespace metrics {

// Raised by bearing_deg when a point has no usable latitude or longitude. Callers catch it and
// fall back ("--º", an empty cap_small, the CAP tool's own error); the text never reaches the user.
class BearingError : public std::runtime_error {
public:
    BearingError() : std::runtime_error("lat/lon mancanti nel punto") {}
};

// A point is a note when waypoint_nota or waypoint reads as a number above 0 (numbers, numeric
// texts with blanks, true as 1). This is not the same test as "waypoint_nota is set".
bool is_note(const TrackPoint &p);

// Notes in track order with their distances; empty for fewer than 2 points or no note.
std::vector<NoteMetrics> compute_waypoint_metrics(const TrackStore &store);

// The same metrics, keeping the segment lengths between calls: after an edit only the
// segments next to points that moved, came or went are measured again. The sums run over the
// same lengths in the same order, so the results equal compute_waypoint_metrics to the bit.
class DistanceCache {
public:
    std::vector<NoteMetrics> waypoint_metrics(const TrackStore &store);
    // The track's length as geo::track_length_km gives it.
    double track_length_km(const TrackStore &store);

private:
    void _update(const TrackStore &store);
    std::vector<double> _lat, _lon;  // the points the lengths were measured on
    std::vector<double> _seg;        // _seg[i]: km from point i - 1 to point i
};

// A point that may carry a note: its waypoint_nota or its waypoint copy is set. Every waypoint
// and every note is one (the converse does not hold: a 0 is no note).
inline bool is_marked(const TrackPoint &p) { return !p.waypoint_nota.is_null() || !p.waypoint.is_null(); }

// The figures of one store kept up to date by its owner edit by edit, so that no edit walks the
// store: every leg's length and the running sum of them along the track (each the one before
// plus its leg, the order in which the distances are defined, so every figure equals a full
// measurement to the bit), and the positions of the marked points in order. The owner tells it
// every change of order, place or mark; a store changed behind its back is read again with reset.
class TrackIndex {
public:
    void reset(const TrackStore &store);
    // `old_len` records at `at` were replaced by `new_len` records (`store` is the one after).
    void splice(const TrackStore &store, size_t at, size_t old_len, size_t new_len);
    // The record at `pos` may have changed its place or its marks.
    void changed(const TrackStore &store, size_t pos);
    // How many records hold a position number other than their position (a hand-made file):
    // while any does, the notes are listed by their numbers as compute_waypoint_metrics does.
    size_t drift() const { return _drift; }
    void set_drift(size_t n) { _drift = n; }

    size_t size() const { return _cum.size(); }
    // The track's length as geo::track_length_km gives it.
    double track_length_km() const { return _cum.empty() ? 0.0 : _cum.back(); }
    // km from the first point to the point at `pos`.
    double km_at(size_t pos) const { return _cum[pos]; }
    // Positions of the marked points, in order.
    const std::vector<int> &marked() const { return _marked; }
    // The waypoints among them.
    std::vector<int> waypoints(const TrackStore &store) const;
    int waypoint_count(const TrackStore &store) const;
    // compute_waypoint_metrics of the store, read from the index.
    std::vector<NoteMetrics> waypoint_metrics(const TrackStore &store) const;

private:
    // Measures the legs into the points first..last (inclusive, clipped to the store) again and
    // sums from the first leg whose length changed.
    void _measure(const TrackStore &store, size_t first, size_t last, bool sum_anyway);
    std::vector<double> _seg;  // _seg[i]: km from point i - 1 to point i (0 for the first)
    std::vector<double> _cum;  // _cum[i]: _cum[i - 1] + _seg[i], _cum[0] = 0
    std::vector<int> _marked;
    size_t _drift = 0;
};

// Initial heading from a to b, 0 <= value < 360, clockwise from north.
double bearing_deg(const TrackPoint &a, const TrackPoint &b);
// The same for any JSON record with named coordinates: latitude from the first present of
// lat_trackpoint, lat, latitude, y; longitude from lon_trackpoint, lon, lng, longitude, x.
// Throws BearingError when a name is missing, its value is null, or it is not a number.
double bearing_deg(const Json &a, const Json &b);
// Non-throwing forms: nothing when the bearing cannot be computed.
std::optional<double> try_bearing_deg(const Json &a, const Json &b);

// (IN, OUT) headings at store position idx: both empty out of range or for fewer than 2 points;
// (180, 0) at the first and last point; otherwise from the adjacent track points.
std::pair<std::optional<double>, std::optional<double>> bearing_in_out(const TrackStore &store, int idx);

// ---- display formats

// Fixed point with two decimals: "12.30".
QString format_km(double km);
// Whole degrees, exact halves to the even neighbour (44.5 -> 44, 45.5 -> 46, 359.5 -> 360).
int round_heading(double deg);
// "{h}º" with U+00BA.
QString heading_text(double deg);
// Small CAP at the foot of a note: heading_text, or "--º" without a bearing.
QString small_cap_text(std::optional<double> bearing);
// Small CAP of the point at store position idx: bearing to the next track point, "--º" when
// there is none.
QString small_cap_text(const TrackStore &store, int idx);
// Heading of a CAP header as shown: the stored heading brought into the turn [0, 360) first
// (a hand-made file may hold -10 or 1e300), then rounded as round_heading: 0 ... 360.
int cap_heading(double deg);
// CAP header: "CAP {h}º  km {d}" with h = cap_heading, or "CAP {h}º" when cap_km is empty or
// unreadable; nothing when cap_hdr is empty or unreadable.
std::optional<QString> cap_header_text(const Json &cap_hdr, const Json &cap_km);
// "{lat}º    {lon}º" with six decimals; COORDS_NONE when either is missing or not finite.
QString coords_text(std::optional<double> lat, std::optional<double> lon);
inline const QString COORDS_NONE = QStringLiteral("\u2014    \u2014");
inline const QString SMALL_CAP_NONE = QStringLiteral("--\u00BA");

} // namespace metrics
