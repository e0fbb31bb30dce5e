// The editing rules of the track store.
#include "track/edits.h"

#include "track/store.h"

#include <algorithm>

namespace edits {

namespace {

// Signed, so that tests such as idx + 1 < size_of(db) or n - 1 on an empty store do not wrap
// around.
int size_of(const TrackStore &db) { return static_cast<int>(db.size()); }

std::vector<int> waypoint_indices(const TrackStore &db)
{
    std::vector<int> out;
    for (size_t i = 0; i < db.size(); ++i)
        if (db[i]->is_waypoint())
            out.push_back(static_cast<int>(i));
    return out;
}

// The waypoints among the candidates.
std::vector<int> waypoints_among(const TrackStore &db, const Candidates &marks)
{
    std::vector<int> out;
    out.reserve(marks.size());
    for (int i : marks)
        if (db[static_cast<size_t>(i)]->is_waypoint())
            out.push_back(i);
    return out;
}

// `w`: the store's waypoint positions in order.
void propagate(TrackStore &db, int start_wp_idx, std::vector<int> w)
{
    if (w.empty())
        return;
    size_t k = 0;
    const auto at = std::find(w.begin(), w.end(), start_wp_idx);
    if (at != w.end()) {
        k = static_cast<size_t>(at - w.begin());
    } else {
        // With w = {0, 4, 9} and start 2 this leaves {4, 9}: 9 takes its IN from 4, while the IN
        // of 4 stays as it was. With start 5 only 9 is left and nothing is written.
        w.erase(std::remove_if(w.begin(), w.end(), [start_wp_idx](int i) { return i <= start_wp_idx; }),
                w.end());
        if (w.empty())
            return;
    }
    // Reads OUT and writes IN, so a value moves one waypoint along and does not cascade down the
    // list.
    for (size_t j = k; j + 1 < w.size(); ++j) {
        const TrackPoint &a = *db[static_cast<size_t>(w[j])];
        TrackPoint &b = *db[static_cast<size_t>(w[j + 1])];
        b.road_type_in = jsonutil::as_int_or_zero(a.road_type_out);
    }
}

int add_waypoint_at(TrackStore &db, int idx, std::vector<int> w)
{
    TrackPoint &p = *db[static_cast<size_t>(idx)];
    if (!p.is_waypoint()) {
        p.waypoint_nota = 0;
        p.waypoint = 0;
    }
    // w was gathered before the point was marked and may lack idx. It goes in at its sorted place,
    // without a duplicate, because propagate starts the chain from it.
    const auto at = std::lower_bound(w.begin(), w.end(), idx);
    if (at == w.end() || *at != idx)
        w.insert(at, idx);
    store::init_road_types_for_new_waypoint(db, idx, w);
    propagate(db, idx, w);
    store::rinumera_waypoints(db, w);
    return static_cast<int>(jsonutil::as_int_or_zero(p.waypoint_nota));
}

// Needs a neighbour on both sides of idx, and w_before must hold positions from before the erase.
void delete_at(TrackStore &db, int idx, const std::vector<int> &w_before, int reindex_from)
{
    // Done before the erase, while idx - 1 and idx + 1 still name the two neighbours.
    db[static_cast<size_t>(idx + 1)]->road_type_in =
        jsonutil::as_int_or_zero(db[static_cast<size_t>(idx - 1)]->road_type_out);
    db.erase(db.begin() + idx);
    // Every point from idx on has moved back one place, so numbering may start earlier than idx
    // but not later.
    store::reindex(db, std::min(reindex_from, idx));
    // The waypoints after the deletion: those before it, those after it one place back, and
    // the two ends, which stay waypoints.
    std::vector<int> w;
    w.reserve(w_before.size() + 2);
    const int n = size_of(db);
    if (n >= 1)
        w.push_back(0);
    for (int i : w_before) {
        // Deleting 3 from nine points with w_before = {0, 3, 5, 8} gives n = 8: 3 is dropped, 5
        // becomes 4, and 8 becomes 7, which is left to the push of the end below. The result is
        // {0, 4, 7}, with no end listed twice.
        const int now = i < idx ? i : i - 1;
        if (i != idx && now > 0 && now < n - 1)
            w.push_back(now);
    }
    if (n >= 2)
        w.push_back(n - 1);
    if (db.size() >= 2) {
        for (TrackPoint *end : {db.front().get(), db.back().get()}) {
            if (!end->is_waypoint()) {
                end->waypoint_nota = 0;
                end->waypoint = 0;
            }
        }
        store::rinumera_waypoints(db, w);
    }
    // The nearest waypoint at or before idx hands its road type on.
    const int last = std::min(idx, n - 1);
    // propagate does not test the positions it is given, so only those that are waypoints now are
    // passed on.
    std::vector<int> exact;
    exact.reserve(w.size());
    for (int i : w)
        if (db[static_cast<size_t>(i)]->is_waypoint())
            exact.push_back(i);
    // Finds the first waypoint past last; the one before it starts the chain. With {0, 4, 7} and
    // last = 3 the chain starts at 0, so 4 is refreshed from 0 and 7 from 4.
    const auto after = std::upper_bound(exact.begin(), exact.end(), last);
    if (after != exact.begin())
        propagate(db, *(after - 1), std::move(exact));
}

} // namespace

void propagate_in_from(TrackStore &db, int start_wp_idx) { propagate(db, start_wp_idx, waypoint_indices(db)); }

int add_waypoint(TrackStore &db, int idx) { return add_waypoint_at(db, idx, waypoint_indices(db)); }

int add_waypoint(TrackStore &db, int idx, const Candidates &marks)
{
    return add_waypoint_at(db, idx, waypoints_among(db, marks));
}

// IN and OUT get the same value, so the new point itself introduces no change of road type.
TrackPointPtr make_inserted_point(const TrackPoint &prev, double lat, double lon)
{
    auto p = std::make_shared<TrackPoint>();
    p->lat_trackpoint = lat;
    p->lon_trackpoint = lon;
    const long long rt = jsonutil::as_int_or_zero(prev.road_type_out);
    p->road_type_in = rt;
    p->road_type_out = rt;
    return p;
}

// Only the point directly after p gets a new IN; the waypoint chain is not run. When p lands at
// the end there is no next point to update.
void insert_point(TrackStore &db, int pos, TrackPointPtr p, int reindex_from)
{
    db.insert(db.begin() + pos, p);
    store::reindex(db, std::min(reindex_from, pos));
    if (pos + 1 < size_of(db))
        db[static_cast<size_t>(pos + 1)]->road_type_in = jsonutil::as_int_or_zero(p->road_type_out);
}

void to_trackpoint(TrackStore &db, int idx)
{
    TrackPoint &p = *db[static_cast<size_t>(idx)];
    p.waypoint_nota = nullptr;
    p.waypoint = nullptr;
    store::rinumera_waypoints(db);
}

void to_trackpoint(TrackStore &db, int idx, const Candidates &marks)
{
    TrackPoint &p = *db[static_cast<size_t>(idx)];
    p.waypoint_nota = nullptr;
    p.waypoint = nullptr;
    store::rinumera_waypoints(db, marks);
}

void delete_point(TrackStore &db, int idx) { delete_at(db, idx, waypoint_indices(db), 0); }

// The marks are filtered against the store before delete_at erases anything, so they still match
// its positions.
void delete_point(TrackStore &db, int idx, const Candidates &marks, int reindex_from)
{
    delete_at(db, idx, waypoints_among(db, marks), reindex_from);
}

// The next point first takes the type exactly as given. If that point is itself a waypoint and idx
// is one too, propagate then overwrites its IN with the integer form.
void set_road_type_out(TrackStore &db, int idx, const Json &type)
{
    db[static_cast<size_t>(idx)]->road_type_out = type;
    if (idx + 1 < size_of(db))
        db[static_cast<size_t>(idx) + 1]->road_type_in = type;
    propagate(db, idx, waypoint_indices(db));
}

void set_road_type_out(TrackStore &db, int idx, const Json &type, const Candidates &marks)
{
    db[static_cast<size_t>(idx)]->road_type_out = type;
    if (idx + 1 < size_of(db))
        db[static_cast<size_t>(idx) + 1]->road_type_in = type;
    propagate(db, idx, waypoints_among(db, marks));
}

// Works on a copy, leaving bivio unchanged. An array of two branches becomes three, a single
// object becomes a list of two, and any other value, null included, yields just the new branch.
Json with_new_branch(const Json &bivio, const Json &tip_pair)
{
    Json list = Json::array();
    if (bivio.is_array())
        list = bivio;
    else if (bivio.is_object())
        list.push_back(bivio);
    list.push_back(Json{{"pivot", Json::array({0.0, 0.0})}, {"punta", tip_pair}, {"th", 2.0}});
    return list;
}

} // namespace edits
