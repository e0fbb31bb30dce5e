// The roadbook JSON document: built from the track store, its exact text form, and read back.
#pragma once

#include "notes/metrics.h"
#include "track/track_point.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace roadbook {

// Finds the image of an icon by its file name; an empty text when there is none.
using IconResolver = std::function<QString(const QString &name)>;

// A document that cannot be written or read; what() is the reason shown to the user.
class FileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// File-name form of a title: lower case, runs outside a-z 0-9 as one "-", "roadbook" when empty.
QString slug(const QString &text);

// The part after the last slash or backslash (not trimmed).
QString base_name(const QString &path);

// The document {"meta", "notes", "track"} of the store, one note object per metric.
// `km_totali` is copied into meta as a string.
Json build_document(const TrackStore &store, const std::vector<NoteMetrics> &metrics,
                    const QString &title, const QString &km_totali = QString());

// A note's "icons" array as written: records only, "name" = base name of "file" (or "path"),
// "file" = "icons/" + that name (empty when there is none).
Json icons_for_file(const Json &icone);

// Platform text line end: CR LF on Windows, LF elsewhere.
const char *platform_eol();

// The text form: 2-space indent, ": ", UTF-8 unescaped, shortest round-trip doubles with a
// decimal point or exponent, no final newline, lines ended by `eol`. Throws FileError for a
// value that cannot be written (NaN, infinity, invalid UTF-8).
std::string to_text(const Json &doc, const char *eol = platform_eol());

// Writes `bytes` atomically: either the whole new file is in place or the old one is untouched.
// Throws FileError with the reason.
void write_file_atomic(const QString &path, const std::string &bytes);

// Parses a document's bytes. Throws FileError for a byte-order mark, invalid JSON, nesting
// deeper than jsonutil::MAX_DEPTH or a top level that is not an object.
Json parse_text(const QByteArray &bytes);
// Reads and parses a file; throws FileError when it cannot be read or parsed.
Json read_file(const QString &path);

// A roadbook rebuilt from a document.
struct OpenedRoadbook {
    TrackStore store;
    QString title;
    // Track entries skipped because latitude or longitude lies outside -90..90 / -180..180.
    int out_of_range = 0;
    // Notes lost with them: numbered notes whose "idx" would have found a point had those
    // entries been kept, and finds none now (the later points move up).
    int notes_dropped = 0;
};

// The title read from a document's meta: "titolo", else "title", else the file name without
// folder and extension.
QString title_of(const Json &doc, const QString &file_path);

// Builds the new store from a parsed document (the reading rules). An empty store means the
// document has no usable track. Track entries off the globe are skipped and counted.
OpenedRoadbook read_document(const Json &doc, const QString &file_path,
                             const IconResolver &resolve = {});

// read_document(parse_text(bytes)) with the same result and the same refusals, the track array
// read straight into points (notes/track_text.h) when it is in the plain form.
OpenedRoadbook read_text(const QByteArray &bytes, const QString &file_path, const IconResolver &resolve = {});
// Reads a file with read_text; throws FileError when it cannot be read or is refused.
OpenedRoadbook open_file(const QString &path, const IconResolver &resolve = {});

} // namespace roadbook
