// A drawing another editor made, kept on a note as it came: {"tulip": ..., "notes": ...}, each
// a PNG (or other image) data URL or SVG text, each optional.
#pragma once

#include "app/json_util.h"

#include <cstddef>
#include <optional>
#include <string>

namespace picture {

// A drawing larger than this is refused wherever it comes from: a note row keeps its drawing
// in memory for every repaint.
inline constexpr std::size_t MAX_BYTES = 2 * 1024 * 1024;

// True when the note has a kept drawing.
bool present(const Json &pic);

// Why `pic` cannot be a note's picture: not an object, a member other than "tulip" and "notes",
// a member that is not a text, or one over MAX_BYTES. Nothing for null or a valid picture.
std::optional<std::string> fault(const Json &pic);

// The picture as it is written: "tulip" then "notes"; null when it holds neither. `pic` must have
// no fault.
Json normalized(const Json &pic);

// The member's text, empty when absent.
std::string member(const Json &pic, const char *name);

} // namespace picture
