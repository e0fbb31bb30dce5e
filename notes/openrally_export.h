// The OpenRally Enhanced GPX writer: notes as waypoints with distances, CAP, danger and their
// drawings as SVG, then the whole track.
#pragma once

#include "track/track_point.h"

#include <QImage>
#include <QSize>
#include <QString>

#include <functional>
#include <optional>

class QIODevice;
class QXmlStreamWriter;

namespace openrally {

inline const QString NS = QStringLiteral("http://www.openrally.org/xmlschemas/GpxExtensions/v1.0.3");
inline const QString GPX_NS = QStringLiteral("http://www.topografix.com/GPX/1/1");

// The id of the tulip's metadata element that holds the note's own record (a roadbook note
// object without its computed members), so that our own files come back as they were saved.
inline const QString NOTE_RECORD_ID = QStringLiteral("quorvel-note");

// The drawings are made at the size of a note row's canvas, so positions stored in pixels from
// the centre land where the user put them.
inline constexpr QSize DRAWING_SIZE{220, 159};

// The image of a placed icon (an IconPlacement record), or a null image when it has none that
// may be read. The caller decides where icon files may come from.
using IconImageFn = std::function<QImage(const Json &icon)>;

// Pen record of a stored road-type code.
using RoadStyleFn = std::function<Json(const Json &code)>;

// What one note's tulip shows: the same inputs the canvas of its row is given.
struct TulipInput {
    std::optional<double> b_in, b_out;
    Json style_in, style_out;
    Json bivio;  // null, one Bivio record or a list of them, as stored
    Json icons;  // IconPlacement records, as stored
    // The note's own record (note_record) as JSON text, kept in the drawing's metadata; none
    // when empty.
    QString record;
    // A kept drawing (notes/picture.h) the user drew over: shown beneath, filling the drawing.
    QString background;
};

// What the tulip keeps of a note so that our own file comes back as it was saved: the members a
// roadbook file writes for the note at store position `idx`, without those computed from the
// track (number, distances, coordinates, bearings).
Json note_record(const TrackPoint &p, int idx);

// The tulip as an SVG document of `size`: IN and OUT vectors, arrow head, branches with their
// ticks, icons as PNG data at their anchors, angles and mirroring, and the centre circle; the
// geometry and pens of VectorCanvas without its selection marks. Empty bearings give an empty
// drawing, as on the canvas.
QString tulip_svg(const TulipInput &in, const IconImageFn &image_of, QSize size = DRAWING_SIZE);

// The note column as an SVG document: the CAP header when shown (red, on one line), the text
// wrapped and centred on two lines as the row shows it (smaller when it needs to, so the whole
// text fits the drawing's width), and the note's icons upright in a row.
QString notes_svg(const QString &text, const std::optional<QString> &cap_header, const Json &icons,
                  const IconImageFn &image_of, QSize size = DRAWING_SIZE);
// The same with the note's record in the drawing's metadata and a kept drawing beneath, each
// left out when empty (as in TulipInput).
QString notes_svg(const QString &text, const std::optional<QString> &cap_header, const Json &icons,
                  const IconImageFn &image_of, const QString &record, const QString &background,
                  QSize size = DRAWING_SIZE);

// True when the user drew over a kept drawing of the note: it has branches or icons. A kept
// drawing nobody drew over is exported as it came; one drawn over is exported beneath the
// program's own drawing.
bool drawn_over(const TrackPoint &p);

// The text without the characters XML 1.0 cannot hold (controls other than tab and line ends,
// lone surrogates, U+FFFE and U+FFFF).
QString xml_safe(const QString &text);

// A PNG data URL of the image.
QString png_data_url(const QImage &img);

// Danger level (1 to 3) of a note: the highest of its icons that are danger icons of the
// alerts tab, read by the base name of "file" (or "name" when "file" is empty).
std::optional<int> note_danger(const Json &icons);

// CAP written for a note: the header's heading as a whole number 0 ... 360, when the note shows
// a CAP header. A heading outside 0 ... 360 (a hand-made file) is brought into that turn first.
std::optional<int> note_cap(const TrackPoint &p);

// The danger level the note's stage data sets, when it sets a valid one.
std::optional<int> stage_danger(const Json &data);

// A number of km as xs:decimal text: the shortest form that reads back when it needs no
// exponent, else three decimals.
QString stage_decimal(double v);

// The note's stage data as OpenRally elements, in the order of stage::keys(); keys this program
// does not know, and values with a fault, are left out.
void write_stage(QXmlStreamWriter &x, const Json &data);

// Writes the document of a track store. One writer per export.
class OpenRallyWriter {
public:
    OpenRallyWriter(const TrackStore &store, const QString &title, RoadStyleFn road_style,
                    IconImageFn image_of);

    // The whole document to an open device; false with errorString() on a write failure.
    bool write(QIODevice *device);
    // Through QSaveFile: an existing file is replaced only by a complete new one.
    bool save(const QString &path);

    int waypoints_written() const { return m_waypoints; }
    QString errorString() const { return m_error; }

private:
    const TrackStore &m_store;
    QString m_title;
    RoadStyleFn m_road_style;
    IconImageFn m_image_of;
    int m_waypoints = 0;
    QString m_error;
};

} // namespace openrally
