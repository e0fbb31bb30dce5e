// The editing rules of the track store: waypoints, inserted points, deletion, road-type hand-over.
#pragma once

#include "track/track_point.h"

#include <optional>

namespace edits {

// Positions in order among which are all the store's waypoints (other positions among them are
// passed over), as an owner that keeps them can give them: the rules that take it visit those
// instead of every point, and come out as they do without it.
using Candidates = std::vector<int>;

// Road type IN of every waypoint after `start_wp_idx` taken from the OUT of the waypoint
// before it. When start_wp_idx is not a waypoint, the chain starts at the first waypoint after it.
void propagate_in_from(TrackStore &db, int start_wp_idx);

// Makes the point at idx a waypoint (kept as it is when it already is one), gives it the road
// types of its neighbours, renumbers the notes; returns the point's note number.
int add_waypoint(TrackStore &db, int idx);
int add_waypoint(TrackStore &db, int idx, const Candidates &marks);

// A plain point inserted after `prev`: it continues the road type of the point it follows.
TrackPointPtr make_inserted_point(const TrackPoint &prev, double lat, double lon);

// Inserts `p` at `pos` (after an existing point) and hands its road type to the next point.
// The position numbers are written from `reindex_from` (at most pos) on: the ones before it
// must already be their positions.
void insert_point(TrackStore &db, int pos, TrackPointPtr p, int reindex_from = 0);

// The point at idx stops being a waypoint; the notes are renumbered.
void to_trackpoint(TrackStore &db, int idx);
void to_trackpoint(TrackStore &db, int idx, const Candidates &marks);

// Removes the inner point at idx (0 < idx < size-1): the next point takes the road type the
// previous point leaves with, the ends stay waypoints, the notes are renumbered and the road
// types handed on from the nearest waypoint at or before idx.
void delete_point(TrackStore &db, int idx);
// The same with the candidates of the store before the deletion and the position numbers
// written from `reindex_from` (as insert_point).
void delete_point(TrackStore &db, int idx, const Candidates &marks, int reindex_from);

// Road type OUT of the waypoint at idx, handed to the IN of the next point and on down the
// chain of waypoints. `type` is stored as given (the style record's "type", null included).
void set_road_type_out(TrackStore &db, int idx, const Json &type);
void set_road_type_out(TrackStore &db, int idx, const Json &type, const Candidates &marks);

// The note's branch list after adding a branch from the centre to `tip` with the default
// thickness: a single stored branch becomes the first entry of a list.
Json with_new_branch(const Json &bivio, const Json &tip_pair);

} // namespace edits
