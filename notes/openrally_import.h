// The OpenRally Enhanced GPX reader: a cross-country roadbook from any editor becomes a roadbook
// document, its waypoints notes on the track; our own exports come back as they were saved.
#pragma once

#include "app/json_util.h"
#include "notes/picture.h"
#include "notes/roadbook_file.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <vector>

namespace openrally {

// Every namespace of the format's releases and drafts starts so.
inline const QString NS_PREFIX = QStringLiteral("http://www.openrally.org/xmlschemas/GpxExtensions/v1.0");

// A drawing larger than this is refused, as the roadbook reader refuses it.
inline constexpr qsizetype MAX_DRAWING_BYTES = static_cast<qsizetype>(picture::MAX_BYTES);

// A waypoint farther than this from the track is attached to its nearest point all the same,
// and the user is told.
inline constexpr double FAR_FROM_TRACK_M = 50.0;

// One mile of the "statute" (the format spells it "statue") units, in km.
inline constexpr double KM_PER_MILE = 1.609344;

// Why a file gives no roadbook.
enum class Refusal { None, Unreadable, NotGpx, Malformed, BeyondLimits, NoWaypoint, DrawingTooLarge };

// A waypoint the import had to place with some licence.
struct Placement {
    int waypoint = 0;    // 1-based, in the file's order
    int idx = 0;         // track point it went to
    double metres = 0.0; // its distance from the track
};

struct ImportResult {
    Refusal refusal = Refusal::None;
    // The reader's own words on where and what (a line, a limit), for the refusal's message.
    QString detail;
    // The roadbook document as a roadbook file holds it ({"meta", "notes", "track"}), ready for
    // roadbook::read_document.
    Json document;
    QString title;
    int waypoints = 0;
    // Waypoints farther than FAR_FROM_TRACK_M from the track.
    std::vector<Placement> far;
    // Waypoints that found their point taken by an earlier one and went to the nearest free one.
    std::vector<Placement> moved;
    // Waypoints restored from the record our own export keeps in the tulip.
    int restored = 0;

    bool ok() const { return refusal == Refusal::None; }
};

// Reads a document's bytes. Nothing is half read: on a refusal the document is empty.
ImportResult import_gpx(const QByteArray &data);
// Reads a file (the title falls back to the file's name).
ImportResult import_file(const QString &path);

// The refusal as the user reads it, naming the file.
QString refusal_text(const ImportResult &r, const QString &file, const QString &lang);
// What the user is told about waypoints placed with licence; empty when there is nothing.
QStringList report_texts(const ImportResult &r, const QString &lang);

// The file read into a new store as Open reads a roadbook (icons found by `resolve`); false with
// `message` set (the file named) when the file is refused or the document cannot be read.
bool import_roadbook(const QString &path, const QString &lang, const roadbook::IconResolver &resolve,
                     roadbook::OpenedRoadbook *out, ImportResult *result, QString *message);

} // namespace openrally
