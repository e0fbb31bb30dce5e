// A note's rally stage data: the OpenRally cross-country element names as keys, each with its
// kind of value, read, checked and put in their written order.
#pragma once

#include "app/json_util.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace stage {

// What a key holds.
enum class Kind {
    Waypoint,     // {"open": metres, "clear": metres, "name": text}, each optional
    Speed,        // a positive integer, km/h
    Danger,       // 1, 2 or 3
    Reset,        // a number >= 0, the km the trip is reset to
    Seconds,      // a whole number of seconds >= 0
    TimeControl,  // {"allowed": minutes}
    Marker,       // true
};

struct Key {
    const char *name;
    Kind kind;
};

// Every key this program knows, in the order they are written.
const std::vector<Key> &keys();
// The key of that name; null for a key kept as read.
const Key *find(std::string_view name);

// Why `value` cannot be the value of `key` (the key's own text is in the reason), or nothing.
std::optional<std::string> value_fault(const Key &key, const Json &value);
// Why `data` cannot be a note's stage data: not an object, or the first known key with a wrong
// value. Nothing when it may be kept.
std::optional<std::string> fault(const Json &data);

// The data as it is written: the known keys in their order, in the places known keys held, and
// every other key where it was; the same inside waypoint and time control objects. A null or an
// empty object gives null (no stage data). `data` must have no fault.
Json normalized(const Json &data);

// True when the note has some stage data to write.
inline bool present(const Json &data) { return data.is_object() && !data.empty(); }

// ---- the edits of the note's stage menu; each gives the new data in its written order.

// The waypoint types a note may be (at most one of them).
const std::vector<const char *> &waypoint_types();
// The note's waypoint type, or null.
const char *waypoint_type(const Json &data);
// Radii a new waypoint type starts with, in metres.
inline constexpr long long NEW_OPEN_M = 800, NEW_CLEAR_M = 90;
// The note becomes a waypoint of `type` (null: none). A note that already was one hands its
// radii and name to the new type; one that was none starts at NEW_OPEN_M and NEW_CLEAR_M.
Json with_type(const Json &data, const char *type);
// A key without a value of its own (a waypoint element as {}, a marker as true) added when the
// note lacks it, removed when it has it.
Json toggled(const Json &data, const char *key);
// `key` set to `value`, or removed for a null value.
Json with_value(const Json &data, const char *key, const Json &value);
// A speed zone starts here with that limit (DZ and speed); nothing removes both.
Json with_speed_zone(const Json &data, std::optional<long long> limit);
// The radii of the note's waypoint type; data without a type comes back as it was.
Json with_radii(const Json &data, long long open, long long clear);

} // namespace stage
