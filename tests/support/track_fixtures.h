// Test tracks: points laid out by a formula, waypoints numbered in the order given.
#pragma once

#include "track/gpx.h"
#include "track/track_point.h"

#include <memory>
#include <vector>

namespace fixtures {

// Whether a waypoint also gets the second copy of its number that roadbook files carry.
enum class NumberCopy { with, without };

// n points, point i at `at(i)` (a gpx::LatLon) and indexed i. The points at `waypoints` are
// numbered 1, 2, ... in the order listed.
template <class At>
TrackStore track(int n, const std::vector<int> &waypoints, At at, NumberCopy copy = NumberCopy::with)
{
    TrackStore db;
    for (int i = 0; i < n; ++i) {
        const gpx::LatLon c = at(i);
        auto p = std::make_shared<TrackPoint>();
        p->indice = i;
        p->lat_trackpoint = c.lat;
        p->lon_trackpoint = c.lon;
        db.push_back(p);
    }
    int num = 0;
    for (int i : waypoints) {
        db[size_t(i)]->waypoint_nota = ++num;
        if (copy == NumberCopy::with)
            db[size_t(i)]->waypoint = num;
    }
    return db;
}

// One point, indexed i, at lat, lon.
inline TrackPointPtr make_point(int i, double lat, double lon)
{
    auto p = std::make_shared<TrackPoint>();
    p->indice = i;
    p->lat_trackpoint = lat;
    p->lon_trackpoint = lon;
    return p;
}

// n points northwards, 0.001° apart (about 111 m), the first and the last numbered as notes.
inline TrackStore straight_track(int n)
{
    TrackStore db;
    for (int i = 0; i < n; ++i)
        db.push_back(make_point(i, 45.0 + i * 0.001, 7.0));
    if (n >= 1)
        db.front()->waypoint_nota = 1;
    if (n >= 2)
        db.back()->waypoint_nota = 2;
    return db;
}

// Makes the points at `positions` the notes, numbered in order.
inline void set_notes(TrackStore &db, const std::vector<int> &positions)
{
    for (auto &p : db)
        p->waypoint_nota = nullptr;
    int n = 1;
    for (int i : positions)
        db[static_cast<size_t>(i)]->waypoint_nota = n++;
}

} // namespace fixtures
