// Great-circle distance shared by the total length, the metrics and the CAP tool.
#pragma once

#include "track/track_point.h"

#include <cmath>

namespace geo {

constexpr double EARTH_RADIUS_KM = 6371.0;

inline double deg2rad(double d) { return d * M_PI / 180.0; }

// Haversine distance in km between two points given in decimal degrees.
inline double haversine_km(double lat1, double lon1, double lat2, double lon2)
{
    const double p1 = deg2rad(lat1), p2 = deg2rad(lat2);
    const double dp = deg2rad(lat2 - lat1), dl = deg2rad(lon2 - lon1);
    const double s = std::sin(dp / 2) * std::sin(dp / 2)
                   + std::cos(p1) * std::cos(p2) * std::sin(dl / 2) * std::sin(dl / 2);
    return 2.0 * EARTH_RADIUS_KM * std::asin(std::sqrt(s));
}

inline double haversine_km(const TrackPoint &a, const TrackPoint &b)
{
    return haversine_km(a.lat_trackpoint, a.lon_trackpoint, b.lat_trackpoint, b.lon_trackpoint);
}

// Sum of the segment lengths of the whole track; 0 for fewer than two points.
double track_length_km(const TrackStore &store);

} // namespace geo
