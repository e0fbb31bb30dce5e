// Track thinning (Ramer-Douglas-Peucker with a flat-angle metric) and the nearest-segment search.
#include "track/reduction.h"

#include "track/geo.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace reduction {

namespace {

// All angles in radians. Kept as the one formula behind every public entry, so the
// reduction, the point-on-line command and the tests measure bit for bit alike.
// Offsets (in radians of latitude and longitude) from the point to its foot on the segment.
inline void offset_rad(double plat, double plon, double alat, double alon, double blat, double blon,
                       double &olat, double &olon)
{
    const double dx = blon - alon;
    const double dy = blat - alat;
    if (dx == 0.0 && dy == 0.0) {
        olat = plat - alat;
        olon = plon - alon;
        return;
    }
    double t = ((plon - alon) * dx + (plat - alat) * dy) / (dx * dx + dy * dy);
    t = std::clamp(t, 0.0, 1.0);
    olat = plat - (alat + t * dy);
    olon = plon - (alon + t * dx);
}

inline double dist_rad(double plat, double plon, double alat, double alon, double blat, double blon)
{
    double olat, olon;
    offset_rad(plat, plon, alat, alon, blat, blon, olat, olon);
    return std::hypot(olat, olon) * EARTH_RADIUS_M;
}

// hypot is correctly rounded to within an ulp or two; a squared length this much below the
// best one's cannot give an equal or larger distance, so the scan may skip its hypot.
constexpr double kSkipMargin = 1.0 - 1e-9;

} // namespace

double dist_punto_linea_m(double lat, double lon, const TrackPoint &a, const TrackPoint &b)
{
    return dist_rad(geo::deg2rad(lat), geo::deg2rad(lon), geo::deg2rad(a.lat_trackpoint),
                    geo::deg2rad(a.lon_trackpoint), geo::deg2rad(b.lat_trackpoint),
                    geo::deg2rad(b.lon_trackpoint));
}

double dist_punto_linea_m(const TrackPoint &p, const TrackPoint &a, const TrackPoint &b)
{
    return dist_punto_linea_m(p.lat_trackpoint, p.lon_trackpoint, a, b);
}

std::vector<bool> rdp_retained(const TrackStore &db, double threshold_m)
{
    const size_t n = db.size();
    std::vector<bool> keep(n, true);
    if (n < 3)
        return keep;
    std::fill(keep.begin() + 1, keep.end() - 1, false);

    // Radians once per point instead of once per distance.
    std::vector<double> lat(n), lon(n);
    for (size_t i = 0; i < n; ++i) {
        lat[i] = geo::deg2rad(db[i]->lat_trackpoint);
        lon[i] = geo::deg2rad(db[i]->lon_trackpoint);
    }

    std::vector<std::pair<size_t, size_t>> stack;
    stack.emplace_back(0, n - 1);
    while (!stack.empty()) {
        const auto [s, e] = stack.back();
        stack.pop_back();
        if (e <= s + 1)
            continue;
        double best = -1.0, best_sq = 0.0;
        size_t best_i = s;
        for (size_t i = s + 1; i < e; ++i) {
            double olat, olon;
            offset_rad(lat[i], lon[i], lat[s], lon[s], lat[e], lon[e], olat, olon);
            const double sq = olat * olat + olon * olon;
            if (sq < best_sq * kSkipMargin)
                continue;
            const double d = std::hypot(olat, olon) * EARTH_RADIUS_M;
            if (d > best) {
                best = d;
                best_sq = sq;
                best_i = i;
            }
        }
        if (best > threshold_m) {
            keep[best_i] = true;
            stack.emplace_back(s, best_i);
            stack.emplace_back(best_i, e);
        }
    }
    return keep;
}

TrackStore rdp_reduce(const TrackStore &db, double threshold_m)
{
    const std::vector<bool> keep = rdp_retained(db, threshold_m);
    TrackStore out;
    out.reserve(static_cast<size_t>(std::count(keep.begin(), keep.end(), true)));
    for (size_t i = 0; i < db.size(); ++i)
        if (keep[i])
            out.push_back(db[i]);
    return out;
}

std::optional<NearestSegment> nearest_segment(const TrackStore &db, double lat, double lon)
{
    if (db.size() < 2)
        return std::nullopt;
    std::optional<NearestSegment> best;
    for (size_t k = 0; k + 1 < db.size(); ++k) {
        const double d = dist_punto_linea_m(lat, lon, *db[k], *db[k + 1]);
        if (!best || d < best->dist_m)
            best = NearestSegment{static_cast<int>(k), d};
    }
    return best;
}

} // namespace reduction
