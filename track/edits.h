// The editing rules of the track store: waypoints, inserted points, deletion, road-type hand-over.
#pragma once

#include "track/track_point.h"

#include <optional>

namespace edits {

// Road type IN of every waypoint after `start_wp_idx` taken from the OUT of the waypoint
// before it. When start_wp_idx is not a waypoint, the chain starts at the first waypoint after it.
void propagate_in_from(TrackStore &db, int start_wp_idx);

// Makes the point at idx a waypoint (kept as it is when it already is one), gives it the road
// types of its neighbours, renumbers the notes; returns the point's note number.
int add_waypoint(TrackStore &db, int idx);

// A plain point inserted after `prev`: it continues the road type of the point it follows.
TrackPointPtr make_inserted_point(const TrackPoint &prev, double lat, double lon);

// Inserts `p` at `pos` (after an existing point) and hands its road type to the next point.
void insert_point(TrackStore &db, int pos, TrackPointPtr p);

// The point at idx stops being a waypoint; the notes are renumbered.
void to_trackpoint(TrackStore &db, int idx);

// Removes the inner point at idx (0 < idx < size-1): the next point takes the road type the
// previous point leaves with, the ends stay waypoints, the notes are renumbered and the road
// types handed on from the nearest waypoint at or before idx.
void delete_point(TrackStore &db, int idx);

// Road type OUT of the waypoint at idx, handed to the IN of the next point and on down the
// chain of waypoints. `type` is stored as given (the style record's "type", null included).
void set_road_type_out(TrackStore &db, int idx, const Json &type);

// The note's branch list after adding a branch from the centre to `tip` with the default
// thickness: a single stored branch becomes the first entry of a list.
Json with_new_branch(const Json &bivio, const Json &tip_pair);

} // namespace edits
