// Timed runs of the track reduction: a recorded-like 100,000-point track and a worst case.
#include "track/reduction.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <random>

namespace {

constexpr double kDegPerM = 180.0 / (M_PI * reduction::EARTH_RADIUS_M);

// A winding road driven at about 15 km/h and logged once a second (about 4 m per fix),
// with a heading that wanders and GPS noise of a couple of metres on every fix.
TrackStore recorded_like(int n, unsigned seed)
{
    std::mt19937 rng(seed);
    std::normal_distribution<double> turn(0.0, 0.08);
    std::normal_distribution<double> noise(0.0, 2.0);
    std::uniform_real_distribution<double> step(3.0, 5.0);
    TrackStore db;
    db.reserve(static_cast<size_t>(n));
    double north = 0.0, east = 0.0, heading = 0.0, bend = 0.0;
    const double lat0 = 45.0, lon0 = 7.0;
    for (int i = 0; i < n; ++i) {
        bend = 0.95 * bend + turn(rng);
        heading += bend * 0.2;
        const double s = step(rng);
        north += s * std::cos(heading);
        east += s * std::sin(heading);
        auto p = std::make_shared<TrackPoint>();
        p->indice = i;
        p->lat_trackpoint = lat0 + (north + noise(rng)) * kDegPerM;
        p->lon_trackpoint = lon0 + (east + noise(rng)) * kDegPerM / std::cos(lat0 * M_PI / 180.0);
        db.push_back(p);
    }
    return db;
}

// A zigzag whose amplitude shrinks along the track: each split keeps the point right after
// the range start, so every range is scanned almost whole (quadratic) and the stack holds
// one pending range per kept point.
TrackStore shrinking_zigzag(int n)
{
    TrackStore db;
    db.reserve(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        const double amp = (1000.0 - 900.0 * i / n) * kDegPerM;
        auto p = std::make_shared<TrackPoint>();
        p->indice = i;
        p->lat_trackpoint = (i % 2 ? -amp : amp);
        p->lon_trackpoint = i * 5.0 * kDegPerM;
        db.push_back(p);
    }
    return db;
}

template <class F>
double best_ms(int runs, F &&f)
{
    double best = 1e300;
    for (int r = 0; r < runs; ++r) {
        const auto t0 = std::chrono::steady_clock::now();
        f();
        const auto t1 = std::chrono::steady_clock::now();
        best = std::min(best, std::chrono::duration<double, std::milli>(t1 - t0).count());
    }
    return best;
}

} // namespace

int main()
{
    const TrackStore road = recorded_like(100000, 20240611u);
    size_t kept = 0;
    const double road_ms = best_ms(7, [&] { kept = reduction::rdp_reduce(road, 10.0).size(); });
    std::printf("recorded-like track: %zu points -> %zu at 10 m: %.2f ms (best of 7; goal < 50 ms)\n",
                road.size(), kept, road_ms);

    for (int n : {5000, 10000, 20000}) {
        const TrackStore zig = shrinking_zigzag(n);
        size_t zkept = 0;
        const double zig_ms = best_ms(3, [&] { zkept = reduction::rdp_reduce(zig, 10.0).size(); });
        std::printf("worst case (shrinking zigzag): %d points -> %zu at 10 m: %.2f ms (best of 3)\n",
                    n, zkept, zig_ms);
    }
    return 0;
}
