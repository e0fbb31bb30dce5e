// A note's rally stage data: its keys, the checks of their values and their written order.
#include "notes/stage.h"

#include <algorithm>
#include <cmath>
#include <functional>

namespace stage {

// The row order is also the written order, since normalized() ranks keys by it, so moving a row
// changes saved files. The table is built once and never altered, which keeps the pointers that
// find() hands out valid.
const std::vector<Key> &keys()
{
    static const std::vector<Key> table = {
        {"wpm", Kind::Waypoint}, {"wps", Kind::Waypoint}, {"wpe", Kind::Waypoint},
        {"wpv", Kind::Waypoint}, {"wpc", Kind::Waypoint}, {"wpp", Kind::Waypoint},
        {"wpn", Kind::Waypoint}, {"dss", Kind::Waypoint}, {"ass", Kind::Waypoint},
        {"dz", Kind::Waypoint}, {"fz", Kind::Waypoint}, {"dt", Kind::Waypoint},
        {"ft", Kind::Waypoint}, {"fn", Kind::Waypoint}, {"checkpoint", Kind::Waypoint},
        {"speed", Kind::Speed}, {"danger", Kind::Danger}, {"reset", Kind::Reset},
        {"stop", Kind::Seconds}, {"neutralization", Kind::Seconds},
        {"timecontrol", Kind::TimeControl},
        {"fuel", Kind::Marker}, {"show_coordinates", Kind::Marker}, {"medical", Kind::Marker},
        {"helicopter", Kind::Marker}, {"police", Kind::Marker}, {"fire", Kind::Marker},
        {"spectators", Kind::Marker}, {"media", Kind::Marker},
    };
    return table;
}

// The match is exact, case included; null means a key this program does not know, which fault()
// lets through.
const Key *find(std::string_view name)
{
    for (const Key &k : keys())
        if (name == k.name)
            return &k;
    return nullptr;
}

namespace {

// A JSON integer (never a boolean nor a number with a fraction part) at least `min`.
bool integer_at_least(const Json &v, long long min)
{
    // is_number_integer() is also true for unsigned values, so those are handled first: one above
    // the long long range would otherwise turn negative. Testing min <= 0 before the cast keeps a
    // negative minimum from becoming a huge unsigned one.
    if (v.is_number_unsigned())
        return min <= 0 || v.get<unsigned long long>() >= static_cast<unsigned long long>(min);
    if (v.is_number_integer())
        return v.get<long long>() >= min;
    return false;
}

std::string quoted(std::string_view s) { return "\"" + std::string(s) + "\""; }

// Inside a waypoint or time control object: the members this program reads, in their order.
const std::vector<std::string> &waypoint_members()
{
    static const std::vector<std::string> m = {"open", "clear", "name"};
    return m;
}
const std::vector<std::string> &timecontrol_members()
{
    static const std::vector<std::string> m = {"allowed"};
    return m;
}

// Each member is optional and unknown ones are accepted, so {} passes for a waypoint while
// {"open": 0} is refused. The last branch serves time controls, the other kind that value_fault()
// sends here.
std::optional<std::string> object_fault(const Key &key, const Json &v)
{
    if (!v.is_object())
        return quoted(key.name) + " is not an object";
    const auto member = [&](const char *name) -> const Json * {
        const auto it = v.find(name);
        return it == v.end() ? nullptr : &*it;
    };
    if (key.kind == Kind::Waypoint) {
        for (const char *radius : {"open", "clear"})
            if (const Json *r = member(radius); r && !integer_at_least(*r, 1))
                return quoted(key.name) + " " + quoted(radius) + " is not a positive integer";
        if (const Json *n = member("name"); n && !n->is_string())
            return quoted(key.name) + " \"name\" is not a text";
    } else if (const Json *a = member("allowed"); a && !integer_at_least(*a, 0)) {
        return quoted(key.name) + " \"allowed\" is not a whole number of minutes";
    }
    return std::nullopt;
}

// The object with the members named in `order` moved into the places such members held, in
// that order; the others stay where they are.
Json ordered(const Json &obj, const std::vector<std::string> &order,
             const std::function<Json(const std::string &, const Json &)> &inner = {})
{
    // A name that is not in the list ranks as order.size(), which is how the loops below tell
    // unknown members apart.
    const auto rank = [&](const std::string &k) {
        return static_cast<size_t>(std::find(order.begin(), order.end(), k) - order.begin());
    };
    std::vector<std::string> known;
    for (auto it = obj.begin(); it != obj.end(); ++it)
        if (rank(it.key()) < order.size())
            known.push_back(it.key());
    std::stable_sort(known.begin(), known.end(),
                     [&](const std::string &a, const std::string &b) { return rank(a) < rank(b); });
    Json out = Json::object();
    size_t next = 0;
    // Each slot of a known member takes the next known one in order. With the order open, clear,
    // name, an object holding clear, x, open comes out as open, x, clear.
    for (auto it = obj.begin(); it != obj.end(); ++it) {
        const std::string &k = rank(it.key()) < order.size() ? known[next++] : it.key();
        const Json &v = obj.at(k);
        out[k] = inner ? inner(k, v) : v;
    }
    return out;
}

} // namespace

std::optional<std::string> value_fault(const Key &key, const Json &v)
{
    switch (key.kind) {
    case Kind::Waypoint:
    case Kind::TimeControl:
        return object_fault(key, v);
    case Kind::Speed:
        if (!integer_at_least(v, 1))
            return quoted(key.name) + " is not a positive integer";
        break;
    case Kind::Danger:
        // At least 1 and not at least 4 leaves 1 to 3. A value written as 2.0 is a float and is
        // refused.
        if (!integer_at_least(v, 1) || integer_at_least(v, 4))
            return quoted(key.name) + " is not 1, 2 or 3";
        break;
    case Kind::Reset:
        // Whole and fractional numbers both pass. The finite test is needed because NaN compares
        // false with everything and would slip past the test for negatives.
        if (!v.is_number() || !std::isfinite(v.get<double>()) || v.get<double>() < 0.0)
            return quoted(key.name) + " is not a number of km at least 0";
        break;
    case Kind::Seconds:
        if (!integer_at_least(v, 0))
            return quoted(key.name) + " is not a whole number of seconds at least 0";
        break;
    case Kind::Marker:
        // Json compares by type as well, so 1, "true" and false are all refused: a marker that is
        // off is an absent key, not a false one.
        if (v != Json(true))
            return quoted(key.name) + " is not true";
        break;
    }
    return std::nullopt;
}

// Keys outside the table are not checked, and normalized() keeps them in their places. The first
// fault in the document's own order is the one returned.
std::optional<std::string> fault(const Json &data)
{
    if (data.is_null())
        return std::nullopt;
    if (!data.is_object())
        return std::string("the stage data is not an object");
    for (auto it = data.begin(); it != data.end(); ++it)
        if (const Key *k = find(it.key()))
            if (auto why = value_fault(*k, it.value()))
                return why;
    return std::nullopt;
}

Json normalized(const Json &data)
{
    if (!present(data))
        return Json();
    static const std::vector<std::string> order = [] {
        std::vector<std::string> names;
        for (const Key &k : keys())
            names.emplace_back(k.name);
        return names;
    }();
    // Waypoint and time control values have their own members ordered as well. That step reads
    // keys, so these values must be objects, as value_fault() demands.
    return ordered(data, order, [](const std::string &k, const Json &v) {
        const Key *key = find(k);
        if (key && key->kind == Kind::Waypoint)
            return ordered(v, waypoint_members());
        if (key && key->kind == Kind::TimeControl)
            return ordered(v, timecontrol_members());
        return v;
    });
}

const std::vector<const char *> &waypoint_types()
{
    static const std::vector<const char *> types = {"wpm", "wps", "wpe", "wpv", "wpc", "wpp", "wpn"};
    return types;
}

// When several types are present, the order of waypoint_types() decides and not that of the data:
// with both "wps" and "wpm" the answer is "wpm".
const char *waypoint_type(const Json &data)
{
    if (!data.is_object())
        return nullptr;
    for (const char *t : waypoint_types())
        if (data.contains(t))
            return t;
    return nullptr;
}

// Lets the editing functions below start from a note that has no stage data yet.
static Json object_of(const Json &data) { return data.is_object() ? data : Json::object(); }

// The old type's value is copied before all types are erased, then stored under the new one, so
// radii and name survive: {"wpm": {"open": 90}} set to "wps" gives {"wps": {"open": 90}}. The
// default radii apply only when there was no object to carry over, and a null `type` just removes
// the waypoint.
Json with_type(const Json &data, const char *type)
{
    Json out = object_of(data);
    Json kept;
    if (const char *was = waypoint_type(out))
        kept = out[was];
    for (const char *t : waypoint_types())
        out.erase(t);
    if (type)
        out[type] = kept.is_object() ? kept : Json{{"open", NEW_OPEN_M}, {"clear", NEW_CLEAR_M}};
    return normalized(out);
}

// A key being switched on starts as true for a marker and as an empty object otherwise. That suits
// waypoints and time controls; a key such as "speed" needs with_value(), since an object there is
// a fault.
Json toggled(const Json &data, const char *key)
{
    Json out = object_of(data);
    if (out.contains(key)) {
        out.erase(key);
    } else {
        const Key *k = find(key);
        out[key] = k && k->kind == Kind::Marker ? Json(true) : Json::object();
    }
    return normalized(out);
}

// Null removes the key. Other values are stored without a check, so the caller has to supply one
// that value_fault() accepts.
Json with_value(const Json &data, const char *key, const Json &value)
{
    Json out = object_of(data);
    if (value.is_null())
        out.erase(key);
    else
        out[key] = value;
    return normalized(out);
}

// "dz" and "speed" are set and removed together. An existing "dz" object is left as it is, so
// changing the limit does not lose its radii.
Json with_speed_zone(const Json &data, std::optional<long long> limit)
{
    Json out = object_of(data);
    if (!limit) {
        out.erase("dz");
        out.erase("speed");
        return normalized(out);
    }
    if (!out.contains("dz"))
        out["dz"] = Json::object();
    out["speed"] = *limit;
    return normalized(out);
}

// Without a waypoint type there is nothing to hold the radii, and none is created. Only "open" and
// "clear" are replaced, so a name stays; the values are not checked here and must be at least 1 to
// pass fault().
Json with_radii(const Json &data, long long open, long long clear)
{
    const char *type = waypoint_type(data);
    if (!type)
        return normalized(data);
    Json out = data;
    out[type]["open"] = open;
    out[type]["clear"] = clear;
    return normalized(out);
}

} // namespace stage
