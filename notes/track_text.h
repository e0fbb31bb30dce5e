// A roadbook's track array read from the document's text straight into points: the bulk of a
// file is its track, and a JSON value per entry costs ten times the reading of its numbers.
#pragma once

#include "track/track_point.h"

#include <cstddef>
#include <optional>

namespace tracktext {

// The points of a track array and where the array lies in the text.
struct TrackRead {
    size_t begin = 0;  // offset of the array's "["
    size_t end = 0;    // offset just past its "]"
    TrackStore store;  // the entries that give a point, numbered in order
    int out_of_range = 0;  // entries whose coordinates lie off the globe
};

// Why a track entry gives no point. An entry outside the globe is counted apart: it holds
// numbers, so the user had a point there and is told it was dropped.
enum class EntryFault { None, Unreadable, OutOfRange };

// The point of one track entry as a JSON value: an object with "lat" and "lon" (or "lng")
// read as numbers, booleans excepted; nothing, and why, for any other.
std::optional<TrackPointPtr> read_entry(const Json &e, EntryFault *fault);

// Reads a number token as the document's JSON parser reads it: an integer that fits in 64 bits
// as that integer (so "-0" is a plain 0), anything else as the nearest double. Nothing for a
// token JSON does not allow, and for one beyond a double or below its least step, which the
// parser is left to refuse or read.
std::optional<double> json_number(const char *begin, const char *end);

// The top-level "track" member of the document text [begin, end), when the text is an object
// with one member so named (its key written without escapes) whose value is an array of
// entries read here: {"lat": number, "lon": number} in either order, or any other entry that
// holds no nested array or object (read as one JSON value by the reading rules). Nothing when
// the text holds anything else; the whole document then goes through the JSON parser, which
// reads it and refuses it as before. The text outside the array is only looked over here, not
// checked: the caller parses it.
std::optional<TrackRead> read_track(const char *begin, const char *end);

} // namespace tracktext
