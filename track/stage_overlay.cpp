/*
 * Gathers the stage data of a roadbook into plain lists of circles, number marks and zones, then
 * turns each list into a GeoJSON FeatureCollection. The gatherers take the positions of the marked
 * points and use them as store indexes without a range check; the overloads without that list
 * first get it from marked_positions by walking the store. Equality on the gathered values tells a
 * caller whether a list needs converting again. Circles carry only centre and radius until
 * circle_features asks ring for their outline. Nothing is kept between calls.
 */
#include "track/stage_overlay.h"

#include "app/sequence_diff.h"
#include "notes/metrics.h"
#include "notes/stage.h"
#include "track/geo.h"

#include <algorithm>
#include <cmath>

namespace stage_overlay {

namespace {

// The one coordinate comparison behind all three equality operators, so circles, marks and zones
// agree on what counts as a moved point.
bool same_coord(double a, double b) { return qv::same_bits(a, b); }

// The metres of a radius member ("open" or "clear") of a waypoint element, when it gives one.
std::optional<long long> radius_of(const Json &element, const char *member)
{
    if (!element.is_object())
        return std::nullopt;
    const auto it = element.find(member);
    if (it == element.end())
        return std::nullopt;
    const auto m = jsonutil::as_integer_not_bool(*it);
    // A member that does not read as an integer, or is 0 or less, counts as giving no radius, so
    // circles never holds a radius below 1 m.
    if (!m || *m <= 0)
        return std::nullopt;
    return m;
}

// The map draws a point as a waypoint dot when its note number is set and not 0.
bool drawn_as_waypoint(const Json &waypoint_nota)
{
    if (waypoint_nota.is_null())
        return false;
    const auto n = jsonutil::as_integer(waypoint_nota);
    // A set value that as_integer cannot read still counts as drawn; only null and the number 0 do
    // not.
    return !n || *n != 0;
}

// Tests presence alone: a key whose value is null counts, so "fz": null still closes a zone.
bool has_key(const Json &stage, const char *key) { return stage.is_object() && stage.contains(key); }

// GeoJSON puts longitude first, the reverse of the lat, lon order ring and the structs use.
Json position(double lon, double lat) { return Json::array({lon, lat}); }

Json feature(Json geometry, Json properties)
{
    Json f = Json::object();
    f["type"] = "Feature";
    f["geometry"] = std::move(geometry);
    f["properties"] = std::move(properties);
    return f;
}

Json collection(Json features)
{
    Json fc = Json::object();
    fc["type"] = "FeatureCollection";
    fc["features"] = std::move(features);
    return fc;
}

} // namespace

bool Circle::operator==(const Circle &o) const
{
    return key == o.key && clear == o.clear && radius_m == o.radius_m && same_coord(lat, o.lat)
           && same_coord(lon, o.lon);
}

bool NumberMark::operator==(const NumberMark &o) const
{
    return label == o.label && same_coord(lat, o.lat) && same_coord(lon, o.lon);
}

bool Zone::operator==(const Zone &o) const
{
    // The sizes must be compared before std::equal, which takes its length from the first list and
    // would read past the end of a shorter second one.
    return first == o.first && last == o.last && speed == o.speed && closed == o.closed
           && lonlat.size() == o.lonlat.size()
           && std::equal(lonlat.begin(), lonlat.end(), o.lonlat.begin(), same_coord);
}

std::vector<Circle> circles(const TrackStore &store, const std::vector<int> &marked)
{
    std::vector<Circle> out;
    for (const int i : marked) {
        const TrackPoint &p = *store[size_t(i)];
        if (!p.is_waypoint() || !stage::present(p.stage))
            continue;
        // Where this note's circles begin in `out`. The search for duplicates starts here, so
        // equal circles of two different notes are both kept.
        const size_t note_start = out.size();
        // The elements in their written order, so the circles come in the same order however
        // the file had them.
        for (const stage::Key &key : stage::keys()) {
            if (key.kind != stage::Kind::Waypoint || !has_key(p.stage, key.name))
                continue;
            const Json &element = p.stage[key.name];
            for (const bool clear : {false, true}) {
                const auto r = radius_of(element, clear ? "clear" : "open");
                if (!r)
                    continue;
                // Two elements of one note that both give "open" 90 yield one circle, under the
                // key that comes first in stage::keys(); a "clear" 90 on the same note is still
                // added, being another kind.
                const bool drawn = std::any_of(out.begin() + static_cast<std::ptrdiff_t>(note_start), out.end(),
                                               [&](const Circle &c) { return c.clear == clear && c.radius_m == *r; });
                if (drawn)
                    continue;
                out.push_back({key.name, clear, *r, p.lat_trackpoint,
                               p.lon_trackpoint});
            }
        }
    }
    return out;
}

std::vector<NumberMark> numbers(const TrackStore &store, const std::vector<int> &marked)
{
    std::vector<NumberMark> out;
    for (const int i : marked) {
        const TrackPoint &p = *store[size_t(i)];
        if (!drawn_as_waypoint(p.waypoint_nota))
            continue;
        // An integer note 12 becomes "12" and a text note is taken as written. A value that is
        // neither leaves the label empty, and the point gets no mark even though its dot is drawn.
        std::string label;
        if (const auto n = jsonutil::as_integer_not_bool(p.waypoint_nota))
            label = std::to_string(*n);
        else if (p.waypoint_nota.is_string())
            label = p.waypoint_nota.get<std::string>();
        if (label.empty())
            continue;
        out.push_back({std::move(label), p.lat_trackpoint, p.lon_trackpoint});
    }
    return out;
}

// Walks the notes with at most one zone open at a time, so zones come out in track order and never
// nest. This relies on `marked` being in ascending order, because end_at needs `last` to be no
// smaller than the zone's first point.
std::vector<Zone> zones(const TrackStore &store, const std::vector<int> &marked)
{
    std::vector<Zone> out;
    std::optional<Zone> open;
    // Call only while `open` holds a zone, since it is dereferenced at once. It leaves `open`
    // empty, ready for the next DZ. `last` is included: first 3 and last 5 give three points and
    // six numbers.
    const auto end_at = [&](size_t last, bool closed) {
        Zone z = std::move(*open);
        open.reset();
        z.last = last;
        z.closed = closed;
        z.lonlat.reserve((last - z.first + 1) * 2);
        for (size_t i = z.first; i <= last; ++i) {
            z.lonlat.push_back(store[i]->lon_trackpoint);
            z.lonlat.push_back(store[i]->lat_trackpoint);
        }
        out.push_back(std::move(z));
    };
    for (const int at : marked) {
        const size_t i = size_t(at);
        const TrackPoint &p = *store[i];
        if (!p.is_waypoint() || !stage::present(p.stage))
            continue;
        // An FZ ends the zone it is in before a DZ on the same note starts the next one.
        if (open && has_key(p.stage, "fz"))
            end_at(i, true);
        if (has_key(p.stage, "dz")) {
            // A DZ inside an open zone cuts it at this point, which both zones then share: DZ at
            // 10 and 20 and FZ at 30 give 10..20 not closed and 20..30 closed.
            if (open)
                end_at(i, false);
            Zone z;
            z.first = i;
            // has_key has already shown that the stage is an object, so find can be used. A speed
            // that is missing, not an integer or not above 0 leaves z.speed empty, which
            // zone_features writes as null.
            if (const auto it = p.stage.find("speed"); it != p.stage.end())
                if (const auto v = jsonutil::as_integer_not_bool(*it); v && *v > 0)
                    z.speed = v;
            open = std::move(z);
        }
    }
    if (open && !store.empty())
        end_at(store.size() - 1, false);
    return out;
}

std::vector<int> marked_positions(const TrackStore &store)
{
    std::vector<int> out;
    // Walking from the front gives the ascending order that zones depends on.
    for (size_t i = 0; i < store.size(); ++i)
        if (metrics::is_marked(*store[i]))
            out.push_back(int(i));
    return out;
}

std::vector<Circle> circles(const TrackStore &store) { return circles(store, marked_positions(store)); }
std::vector<NumberMark> numbers(const TrackStore &store) { return numbers(store, marked_positions(store)); }
std::vector<Zone> zones(const TrackStore &store) { return zones(store, marked_positions(store)); }

std::vector<double> ring(double lat, double lon, double radius_m)
{
    const double radius = radius_m / 1000.0;
    const double d = radius / geo::EARTH_RADIUS_KM;  // the angle the radius spans at the centre
    // An edge of a regular polygon of n sides strays r (1 - cos(pi / n)) inside the circle at its
    // middle; half a metre of that is below anything the map shows, and the count stays bounded
    // for the largest radius a file may give.
    static constexpr double MAX_SAG_M = 0.5;
    static constexpr int MIN_SIDES = 32, MAX_SIDES = 720;
    int sides = MIN_SIDES;
    // At 0.5 m or less the minimum count is used as it stands; below 0.25 m the argument of acos
    // would drop under -1 and give NaN.
    if (radius_m > MAX_SAG_M) {
        const double half = std::acos(1.0 - MAX_SAG_M / radius_m);
        // A radius of 1000 m gives half = 0.0316 and 100 sides; 100 m gives just 32. Clamping
        // comes before the cast because for a huge radius half can round to 0 and the quotient
        // become infinite, which no int can hold.
        sides = static_cast<int>(std::clamp(std::ceil(geo::PI / half), double(MIN_SIDES), double(MAX_SIDES)));
    }
    const double p1 = geo::deg2rad(lat), l1 = geo::deg2rad(lon);
    const double sp = std::sin(p1), cp = std::cos(p1), sd = std::sin(d), cd = std::cos(d);
    std::vector<double> out;
    out.reserve(static_cast<size_t>(sides + 1) * 2);
    for (int k = 0; k < sides; ++k) {
        // Headings taken anticlockwise (north, west, south, east): the ring winds the way
        // GeoJSON wants an outer ring to.
        const double theta = -2.0 * geo::PI * k / sides;
        // The point reached from the centre along heading theta after the angle d on the sphere.
        // The longitude is not wrapped at 180 degrees, so a ring across that meridian stays one
        // unbroken outline, with values such as 180.01.
        const double p2 = std::asin(sp * cd + cp * sd * std::cos(theta));
        const double l2 = l1 + std::atan2(std::sin(theta) * sd * cp, cd - sp * std::sin(p2));
        out.push_back(geo::rad2deg(l2));
        out.push_back(geo::rad2deg(p2));
    }
    // The first pair is copied rather than computed for k = sides, where rounding could leave the
    // ring not exactly closed.
    out.push_back(out[0]);
    out.push_back(out[1]);
    return out;
}

Json circle_features(const std::vector<Circle> &circles)
{
    Json features = Json::array();
    for (const Circle &c : circles) {
        const std::vector<double> r = ring(c.lat, c.lon, static_cast<double>(c.radius_m));
        Json coords = Json::array();
        for (size_t i = 0; i + 1 < r.size(); i += 2)
            coords.push_back(position(r[i], r[i + 1]));
        // A GeoJSON polygon holds a list of rings, hence the extra array around the single outer
        // one.
        Json geometry = {{"type", "Polygon"}, {"coordinates", Json::array({std::move(coords)})}};
        Json props = {{"key", c.key}, {"ring", c.clear ? "clear" : "open"}, {"radius", c.radius_m}};
        features.push_back(feature(std::move(geometry), std::move(props)));
    }
    return collection(std::move(features));
}

Json number_features(const std::vector<NumberMark> &marks)
{
    Json features = Json::array();
    for (const NumberMark &m : marks) {
        Json geometry = {{"type", "Point"}, {"coordinates", position(m.lon, m.lat)}};
        // The double braces make an object with one member; single braces would make an array of
        // two strings.
        features.push_back(feature(std::move(geometry), {{"label", m.label}}));
    }
    return collection(std::move(features));
}

Json zone_features(const std::vector<Zone> &zones)
{
    Json features = Json::array();
    for (const Zone &z : zones) {
        Json coords = Json::array();
        for (size_t i = 0; i + 1 < z.lonlat.size(); i += 2)
            coords.push_back(position(z.lonlat[i], z.lonlat[i + 1]));
        // A zone that starts and ends on one point is still a line to the library.
        if (coords.size() == 1)
            coords.push_back(coords[0]);
        Json geometry = {{"type", "LineString"}, {"coordinates", std::move(coords)}};
        // "speed" is written even when unknown, so each feature has the same members.
        Json props = {{"speed", z.speed ? Json(*z.speed) : Json(nullptr)}, {"closed", z.closed}};
        features.push_back(feature(std::move(geometry), std::move(props)));
    }
    return collection(std::move(features));
}

} // namespace stage_overlay
