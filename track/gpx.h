// GPX track files: reading the track points of any GPX (1.0, 1.1, no namespace) and writing
// the store back as GPX 1.1.
#pragma once

#include "track/track_point.h"

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <vector>

namespace gpx {

struct LatLon {
    double lat = 0.0;
    double lon = 0.0;
};

// Outcome of a read: either the points in document order, or what is wrong (one sentence,
// Italian like the other load messages, without the file name).
struct ReadResult {
    bool ok = false;
    std::vector<LatLon> points;
    QString error;
    // Where the file's segments and tracks meet in `points`: the position of the first point
    // of each one after the first that holds points, ascending. A `trkseg` or `trk` element
    // (of the track points' namespace) opened between two points puts one here.
    std::vector<std::size_t> piece_starts;
};

// Limits on the shape of a document, beyond which it is refused before any reader runs: the
// XML reader checks attributes and namespaces in time that grows with the square of their
// number. Real files stay far below them (a few attributes, depth under ten).
inline constexpr int MAX_ATTRIBUTES = 256;      // per element
inline constexpr int MAX_DEPTH = 256;           // elements open at once
inline constexpr int MAX_NAMESPACES = 1024;     // namespace declarations in scope at once

// Which reader decides. Auto: the quick scanner for the plain files recorders write, the full
// XML reader for everything else; both give the same result. Full: the full reader only.
enum class Reader { Auto, Full };

// Parses GPX bytes. The text must be valid UTF-8 and well-formed XML; the trkpt elements taken
// are those in the root element's namespace (or without namespace when the root has none), at
// any depth, all tracks and segments joined. Any trkpt without a valid numeric lat/lon refuses
// the whole document, so a caller never sees a partial track; so does a document beyond the
// limits above, with the line where it went past.
ReadResult parse(const QByteArray &data, Reader reader = Reader::Auto);

// Reads and parses a file.
ReadResult read_file(const QString &path);

// The GPX 1.1 text of the store: declaration, then the document on one line, coordinates with
// six decimals; `name` goes into trk/name ("traccia" when empty).
QByteArray to_gpx(const TrackStore &store, const QString &name);

// Writes to_gpx() atomically: on failure any existing file is left untouched and `error`
// says why.
bool save_file(const QString &path, const TrackStore &store, const QString &name, QString *error);

// The store a GPX load starts from: one point per element, first and last numbered 1 and 2.
TrackStore make_store(const std::vector<LatLon> &points);

} // namespace gpx
