// Operations on the track store that keep its invariants.
#include "track/store.h"

#include "track/geo.h"

#include <algorithm>

namespace geo {

double track_length_km(const TrackStore &store)
{
    double km = 0.0;
    // Starting at 1 keeps i - 1 in range; an empty store or a single point gives 0.
    for (size_t i = 1; i < store.size(); ++i)
        km += haversine_km(*store[i - 1], *store[i]);
    return km;
}

} // namespace geo

namespace store {

void reindex(TrackStore &db, int from)
{
    // A negative `from` is raised to 0 before the cast, which would otherwise turn it into a huge
    // position and skip the whole loop.
    for (size_t i = static_cast<size_t>(std::max(from, 0)); i < db.size(); ++i)
        db[i]->indice = static_cast<int>(i);
}

void rinumera_waypoints(TrackStore &db)
{
    long long n = 0;
    for (auto &p : db) {
        if (!p->is_waypoint())
            continue;
        ++n;
        p->waypoint_nota = n;
        p->waypoint = n;
    }
}

// Numbers follow the order of `candidates`. A waypoint missing from the list keeps its old number,
// and those after it come out one too low.
void rinumera_waypoints(TrackStore &db, const std::vector<int> &candidates)
{
    long long n = 0;
    for (int i : candidates) {
        TrackPoint &p = *db[static_cast<size_t>(i)];
        if (!p.is_waypoint())
            continue;
        ++n;
        p.waypoint_nota = n;
        p.waypoint = n;
    }
}

std::optional<int> find_prev_wp_idx(const TrackStore &db, int idx)
{
    const int n = static_cast<int>(db.size());
    // An idx past the end starts at the last point: with 5 points, idx 9 starts at 4. An idx of 0
    // or less finds nothing.
    for (int i = std::min(idx, n) - 1; i >= 0; --i)
        if (db[static_cast<size_t>(i)]->is_waypoint())
            return i;
    return std::nullopt;
}

std::optional<int> find_next_wp_idx(const TrackStore &db, int idx)
{
    const int n = static_cast<int>(db.size());
    // A negative idx starts the search at the first point.
    for (int i = std::max(idx + 1, 0); i < n; ++i)
        if (db[static_cast<size_t>(i)]->is_waypoint())
            return i;
    return std::nullopt;
}

namespace {

void init_road_types(TrackStore &db, int idx, std::optional<int> prev, std::optional<int> next)
{
    TrackPoint &pt = *db[static_cast<size_t>(idx)];
    // A road type of 0 counts as not set. With the previous waypoint's out type 3 and both of this
    // point's at 0, both become 3; an in type of 2 already there stays, and an unset out type then
    // becomes 2.
    if (prev) {
        const TrackPoint &p = *db[static_cast<size_t>(*prev)];
        if (jsonutil::as_int_or_zero(pt.road_type_in) == 0)
            pt.road_type_in = jsonutil::as_int_or_zero(p.road_type_out);
        if (jsonutil::as_int_or_zero(pt.road_type_out) == 0)
            pt.road_type_out = jsonutil::as_int_or_zero(pt.road_type_in);
    }
    // The next waypoint's in type is overwritten even when it was set, so that it matches the road
    // leaving this point.
    if (next)
        db[static_cast<size_t>(*next)]->road_type_in = jsonutil::as_int_or_zero(pt.road_type_out);
}

} // namespace

void init_road_types_for_new_waypoint(TrackStore &db, int idx)
{
    if (idx < 0 || idx >= static_cast<int>(db.size()))
        return;
    init_road_types(db, idx, find_prev_wp_idx(db, idx), find_next_wp_idx(db, idx));
}

void init_road_types_for_new_waypoint(TrackStore &db, int idx, const std::vector<int> &waypoints)
{
    if (idx < 0 || idx >= static_cast<int>(db.size()))
        return;
    std::optional<int> prev, next;
    // Needs `waypoints` in ascending order. For {2, 5, 9}, idx 5 gives 2 and 9, because
    // upper_bound steps over idx itself; idx 6, not in the list, gives 5 and 9.
    const auto at = std::lower_bound(waypoints.begin(), waypoints.end(), idx);
    if (at != waypoints.begin())
        prev = *(at - 1);
    const auto after = std::upper_bound(at, waypoints.end(), idx);
    if (after != waypoints.end())
        next = *after;
    init_road_types(db, idx, prev, next);
}

int count_waypoints(const TrackStore &db)
{
    int n = 0;
    for (const auto &p : db)
        n += p->is_waypoint() ? 1 : 0;
    return n;
}

int count_numbered_waypoints(const TrackStore &db)
{
    int n = 0;
    for (const auto &p : db) {
        if (!p->is_waypoint())
            continue;
        const auto v = jsonutil::as_number(p->waypoint_nota);
        // A set value that as_number cannot read is counted too; only a numeric 0 is left out.
        if (!(v && *v == 0.0))
            ++n;
    }
    return n;
}

void reset_start_finish(TrackStore &db)
{
    const size_t n = db.size();
    for (size_t k = 0; k < n; ++k) {
        TrackPoint &p = *db[k];
        // Tested before the last position, so the only point of a one-point store gets 1, not 2.
        if (k == 0) {
            p.waypoint_nota = 1;
        } else if (k == n - 1) {
            p.waypoint_nota = 2;
        } else {
            p.waypoint_nota = nullptr;
            p.waypoint = nullptr;
        }
    }
}

} // namespace store
