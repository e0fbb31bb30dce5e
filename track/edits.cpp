// The editing rules of the track store.
#include "track/edits.h"

#include "track/store.h"

#include <algorithm>

namespace edits {

namespace {

int size_of(const TrackStore &db) { return static_cast<int>(db.size()); }

std::vector<int> waypoint_indices(const TrackStore &db)
{
    std::vector<int> out;
    for (size_t i = 0; i < db.size(); ++i)
        if (db[i]->is_waypoint())
            out.push_back(static_cast<int>(i));
    return out;
}

} // namespace

void propagate_in_from(TrackStore &db, int start_wp_idx)
{
    std::vector<int> w = waypoint_indices(db);
    if (w.empty())
        return;
    size_t k = 0;
    const auto at = std::find(w.begin(), w.end(), start_wp_idx);
    if (at != w.end()) {
        k = static_cast<size_t>(at - w.begin());
    } else {
        w.erase(std::remove_if(w.begin(), w.end(), [start_wp_idx](int i) { return i <= start_wp_idx; }),
                w.end());
        if (w.empty())
            return;
    }
    for (size_t j = k; j + 1 < w.size(); ++j) {
        const TrackPoint &a = *db[static_cast<size_t>(w[j])];
        TrackPoint &b = *db[static_cast<size_t>(w[j + 1])];
        b.road_type_in = jsonutil::as_int_or_zero(a.road_type_out);
    }
}

int add_waypoint(TrackStore &db, int idx)
{
    TrackPoint &p = *db[static_cast<size_t>(idx)];
    if (!p.is_waypoint()) {
        p.waypoint_nota = 0;
        p.waypoint = 0;
    }
    store::init_road_types_for_new_waypoint(db, idx);
    propagate_in_from(db, idx);
    store::rinumera_waypoints(db);
    return static_cast<int>(jsonutil::as_int_or_zero(p.waypoint_nota));
}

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

void insert_point(TrackStore &db, int pos, TrackPointPtr p)
{
    db.insert(db.begin() + pos, p);
    store::reindex(db);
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

void delete_point(TrackStore &db, int idx)
{
    db[static_cast<size_t>(idx + 1)]->road_type_in =
        jsonutil::as_int_or_zero(db[static_cast<size_t>(idx - 1)]->road_type_out);
    db.erase(db.begin() + idx);
    store::reindex(db);
    if (db.size() >= 2) {
        for (TrackPoint *end : {db.front().get(), db.back().get()}) {
            if (!end->is_waypoint()) {
                end->waypoint_nota = 0;
                end->waypoint = 0;
            }
        }
        store::rinumera_waypoints(db);
    }
    for (int k = std::min(idx, size_of(db) - 1); k >= 0; --k) {
        if (db[static_cast<size_t>(k)]->is_waypoint()) {
            propagate_in_from(db, k);
            break;
        }
    }
}

void set_road_type_out(TrackStore &db, int idx, const Json &type)
{
    db[static_cast<size_t>(idx)]->road_type_out = type;
    if (idx + 1 < size_of(db))
        db[static_cast<size_t>(idx) + 1]->road_type_in = type;
    propagate_in_from(db, idx);
}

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
