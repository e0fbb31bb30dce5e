// Track thinning (Ramer-Douglas-Peucker with a flat-angle metric) and the nearest-segment search.
#pragma once

#include "track/track_point.h"

#include <optional>
#include <vector>

namespace reduction {

constexpr double EARTH_RADIUS_M = 6371000.0;

// Metres from (lat, lon) to the segment a-b, all in degrees. Longitude and latitude
// differences count alike (no cosine-of-latitude factor): this is the metric the roadbook
// has always used, so thresholds keep their meaning.
double dist_punto_linea_m(double lat, double lon, const TrackPoint &a, const TrackPoint &b);
double dist_punto_linea_m(const TrackPoint &p, const TrackPoint &a, const TrackPoint &b);

// Which points survive a reduction at `threshold_m`: the ends always; an inner point only
// when it lies strictly farther than the threshold from the chord of its range. Among equal
// distances the lowest position is taken. Works with an explicit stack, so long tracks need
// no deep call chain. Fewer than 3 points: all retained.
std::vector<bool> rdp_retained(const TrackStore &db, double threshold_m);

// The retained records themselves (shared, not copied), in their old order.
TrackStore rdp_reduce(const TrackStore &db, double threshold_m);

struct NearestSegment {
    int k = 0;            // the segment from point k to point k + 1
    double dist_m = 0.0;  // the metric of dist_punto_linea_m
};

// The segment nearest to (lat, lon); ties go to the lowest k. Empty below 2 points.
std::optional<NearestSegment> nearest_segment(const TrackStore &db, double lat, double lon);

} // namespace reduction
