// The quick scanner behind the GPX reader: handles the plain XML that track recorders write,
// and hands everything else back to the full XML reader.
#pragma once

#include "track/gpx.h"

#include <vector>

namespace gpx::fast {

// Scans UTF-8 bytes (already checked to be valid UTF-8) for the track points of the root
// element's namespace. True only when the document is well-formed XML within the subset this
// scanner knows (comments, CDATA sections, processing instructions, the five predefined
// entities and character references; no DOCTYPE, no non-ASCII names, nothing beyond the limits
// of gpx.h) and every track point has plain decimal lat/lon in range; then `out` holds the
// points in document order. False means "not decided here": the
// full reader must run, and its verdict and messages count. `piece_starts`, when given, gets the
// segment and track boundaries as ReadResult::piece_starts states them.
bool scan(const char *begin, const char *end, std::vector<LatLon> &out,
          std::vector<std::size_t> *piece_starts = nullptr);

} // namespace gpx::fast
