// What the map draws of a roadbook's stage data over the track: the open and clear circles of
// each waypoint element, the note numbers beside the waypoint dots and the stretches of track
// inside the speed zones. Each part is first gathered as plain values, cheap to compare after an
// edit, and only a part that changed is made into the GeoJSON the page takes.
#pragma once

#include "app/json_util.h"
#include "track/track_point.h"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace stage_overlay {

// One circle of a waypoint element: its centre (the note's point), its radius in metres, the
// element it belongs to and which of its two radii it is. The note's number is not in it: a
// note added before it renumbers the notes but moves no circle.
struct Circle {
    std::string key;         // the element's name ("wpm", "dss", ...)
    bool clear = false;      // the clear radius; else the open one
    long long radius_m = 0;
    double lat = 0.0;
    double lon = 0.0;
    bool operator==(const Circle &o) const;
    bool operator!=(const Circle &o) const { return !(*this == o); }
};
// Every waypoint element of every note that gives a radius, in track order, the open circle
// before the clear one. A note whose elements give the same circle twice (the same radius of
// the same kind) has it drawn once.
std::vector<Circle> circles(const TrackStore &store);

// A note number beside the dot of its waypoint.
struct NumberMark {
    std::string label;
    double lat = 0.0;
    double lon = 0.0;
    bool operator==(const NumberMark &o) const;
    bool operator!=(const NumberMark &o) const { return !(*this == o); }
};
// One mark for each point the map draws as a waypoint dot (waypoint_nota set and not 0).
std::vector<NumberMark> numbers(const TrackStore &store);

// The track inside one speed zone: the points first..last, from the note with "dz" to the next
// note with "fz". A zone no FZ closes runs to the next DZ or to the track's end and is not
// `closed`.
struct Zone {
    size_t first = 0;
    size_t last = 0;
    std::optional<long long> speed;  // the DZ note's "speed"
    bool closed = false;
    std::vector<double> lonlat;      // lon, lat of every point first..last
    bool operator==(const Zone &o) const;
    bool operator!=(const Zone &o) const { return !(*this == o); }
};
std::vector<Zone> zones(const TrackStore &store);

// The same, visiting only `marked`: the positions, in order, of the points whose waypoint_nota
// or waypoint is set (every note is among them), as the document keeps them, so an edit on a
// long track does not walk every point to find its notes.
std::vector<Circle> circles(const TrackStore &store, const std::vector<int> &marked);
std::vector<NumberMark> numbers(const TrackStore &store, const std::vector<int> &marked);
std::vector<Zone> zones(const TrackStore &store, const std::vector<int> &marked);
// Those positions found by walking the store.
std::vector<int> marked_positions(const TrackStore &store);

// The ring of a circle on the sphere the program measures on (geo::EARTH_RADIUS_KM), as
// lon, lat pairs, counterclockwise and closed (the last pair is the first). It has enough
// vertices that no edge strays more than half a metre inside the circle.
std::vector<double> ring(double lat, double lon, double radius_m);

// The GeoJSON FeatureCollections the page's stage sources take.
// Polygons with {"key", "ring": "open"|"clear", "radius"}.
Json circle_features(const std::vector<Circle> &circles);
// Points with {"label"}.
Json number_features(const std::vector<NumberMark> &marks);
// LineStrings with {"speed" (null when unknown), "closed"}.
Json zone_features(const std::vector<Zone> &zones);

} // namespace stage_overlay
