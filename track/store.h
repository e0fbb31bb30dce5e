// Operations on the track store that keep its invariants: positions, numbering, road types.
#pragma once

#include "track/track_point.h"

#include <optional>

namespace store {

// indice = position, for every point (from position `from` on: the ones before already hold it).
void reindex(TrackStore &db, int from = 0);

// Gives the points whose waypoint_nota is set the numbers 1, 2, 3 ... in store order,
// written to both waypoint_nota and waypoint.
void rinumera_waypoints(TrackStore &db);
// The same, visiting only `candidates`: positions in order among which are all the waypoints.
void rinumera_waypoints(TrackStore &db, const std::vector<int> &candidates);

// Nearest waypoint strictly before / after idx, or nothing.
std::optional<int> find_prev_wp_idx(const TrackStore &db, int idx);
std::optional<int> find_next_wp_idx(const TrackStore &db, int idx);

// Road-type inheritance for a point that has just become a waypoint.
void init_road_types_for_new_waypoint(TrackStore &db, int idx);
// The same, with the store's waypoint positions in order (idx among them or not).
void init_road_types_for_new_waypoint(TrackStore &db, int idx, const std::vector<int> &waypoints);

// Points whose waypoint_nota is set (0 included).
int count_waypoints(const TrackStore &db);

// Points whose waypoint_nota is set and is not 0 (the note count after opening a roadbook).
int count_numbered_waypoints(const TrackStore &db);

// Resets the waypoints to the start and finish only: 1 on the first point, 2 on the last,
// nothing elsewhere; a point that stops being a waypoint loses its waypoint copy too.
void reset_start_finish(TrackStore &db);

} // namespace store
