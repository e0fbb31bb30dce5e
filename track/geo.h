// Angles and great-circle formulas, the one place every distance and heading is computed.
#pragma once

#include "track/track_point.h"

#include <cmath>

namespace geo {

constexpr double EARTH_RADIUS_KM = 6371.0;
constexpr double PI = 3.14159265358979323846;
// One multiplication each way, so every caller rounds alike.
constexpr double DEG_TO_RAD = PI / 180.0;
constexpr double RAD_TO_DEG = 180.0 / PI;

constexpr double deg2rad(double d) { return d * DEG_TO_RAD; }
constexpr double rad2deg(double r) { return r * RAD_TO_DEG; }

// Haversine distance in km between two points given in decimal degrees. The differences are
// taken in degrees and then converted; each sin² is one sine squared before it is multiplied.
inline double haversine_km(double lat1, double lon1, double lat2, double lon2)
{
    const double p1 = deg2rad(lat1), p2 = deg2rad(lat2);
    const double dp = deg2rad(lat2 - lat1), dl = deg2rad(lon2 - lon1);
    const double sp = std::sin(dp / 2), sl = std::sin(dl / 2);
    const double s = sp * sp + std::cos(p1) * std::cos(p2) * (sl * sl);
    return 2.0 * EARTH_RADIUS_KM * std::asin(std::sqrt(s));
}

inline double haversine_km(const TrackPoint &a, const TrackPoint &b)
{
    return haversine_km(a.lat_trackpoint, a.lon_trackpoint, b.lat_trackpoint, b.lon_trackpoint);
}

// Initial heading from the first point to the second, degrees clockwise from north in
// [0, 360). All four coordinates are converted first; the longitude difference is in radians.
inline double bearing_deg(double lat1, double lon1, double lat2, double lon2)
{
    const double p1 = deg2rad(lat1), l1 = deg2rad(lon1);
    const double p2 = deg2rad(lat2), l2 = deg2rad(lon2);
    const double dl = l2 - l1;
    const double y = std::sin(dl) * std::cos(p2);
    const double x = std::cos(p1) * std::sin(p2) - std::sin(p1) * std::cos(p2) * std::cos(dl);
    const double theta = rad2deg(std::atan2(y, x));
    // A floating remainder with the divisor's sign, so the result is never negative.
    double r = std::fmod(theta + 360.0, 360.0);
    if (r < 0.0)
        r += 360.0;
    if (r >= 360.0)
        r -= 360.0;
    return r;
}

// Sum of the segment lengths of the whole track; 0 for fewer than two points.
double track_length_km(const TrackStore &store);

} // namespace geo
