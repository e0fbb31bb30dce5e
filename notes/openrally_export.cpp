// The OpenRally Enhanced GPX writer and the SVG drawings of a note.
#include "notes/openrally_export.h"

#include "app/atomic_file.h"
#include "app/numbers.h"
#include "diagram/geometry.h"
#include "diagram/icon_library.h"
#include "notes/export_pack.h"
#include "notes/metrics.h"
#include "notes/picture.h"
#include "notes/roadbook_file.h"
#include "notes/stage.h"
#include "track/geo.h"

#include <QBuffer>
#include <QColor>
#include <QLocale>
#include <QRegularExpression>
#include <QXmlStreamWriter>

#include <cmath>
#include <cstring>

namespace openrally {

namespace {

const QString SVG_NS = QStringLiteral("http://www.w3.org/2000/svg");
const QString XLINK_NS = QStringLiteral("http://www.w3.org/1999/xlink");

// Shortest text that reads back to the same double; never depends on the locale.
QString num(double v) { return QString::number(v, 'g', QLocale::FloatingPointShortest); }
QString num(int v) { return QString::number(v); }

// xs:decimal allows no exponent, and validators hold a bounded number of digits (libxml2 reads
// at most 24): coordinates in fixed notation, the shortest text that reads back when that needs
// at most 15 decimals (any position a receiver gives), else 15 decimals (a nanometre of
// latitude) without trailing zeros.
QString decimal(double v)
{
    constexpr int MAX_DECIMALS = 15;
    QString s = QString::number(v, 'f', QLocale::FloatingPointShortest);
    const qsizetype dot = s.indexOf(QLatin1Char('.'));
    if (dot < 0 || s.size() - dot - 1 <= MAX_DECIMALS)
        return s;
    s = QString::number(v, 'f', MAX_DECIMALS);
    while (s.endsWith(QLatin1Char('0')))
        s.chop(1);
    if (s.endsWith(QLatin1Char('.')))
        s.chop(1);
    return s == QLatin1String("-0") ? QStringLiteral("0") : s;
}

// The schema's longitudes stop short of 180, which is the same meridian as -180.
QString lon_text(double lon) { return decimal(lon >= 180.0 ? lon - 360.0 : lon); }

void write_lat_lon(QXmlStreamWriter &x, const TrackPoint &p)
{
    x.writeAttribute(QStringLiteral("lat"), decimal(p.lat_trackpoint));
    x.writeAttribute(QStringLiteral("lon"), lon_text(p.lon_trackpoint));
}

// The canvas's QColor of an unknown name paints black; the drawing says so in plain hex.
QString color_of(const Json &sty)
{
    const QColor c(tulip::style_color(sty));
    return c.isValid() ? c.name() : QStringLiteral("#000000");
}

// The stroke of VectorCanvas::_pen_for: whole-pixel width, round ends, Qt's dash pattern
// (4 on, 2 off, in pen widths).
void write_road_pen(QXmlStreamWriter &x, const Json &sty)
{
    const int width = std::max(1, tulip::round_half_even(tulip::style_thickness(sty)));
    x.writeAttribute(QStringLiteral("stroke"), color_of(sty));
    x.writeAttribute(QStringLiteral("stroke-width"), num(width));
    x.writeAttribute(QStringLiteral("stroke-linecap"), QStringLiteral("round"));
    x.writeAttribute(QStringLiteral("stroke-linejoin"), QStringLiteral("round"));
    if (tulip::style_dashed(sty))
        x.writeAttribute(QStringLiteral("stroke-dasharray"), num(4 * width) + QLatin1Char(',') + num(2 * width));
}

void write_line(QXmlStreamWriter &x, QPoint a, QPoint b)
{
    x.writeAttribute(QStringLiteral("x1"), num(a.x()));
    x.writeAttribute(QStringLiteral("y1"), num(a.y()));
    x.writeAttribute(QStringLiteral("x2"), num(b.x()));
    x.writeAttribute(QStringLiteral("y2"), num(b.y()));
}

void start_svg(QXmlStreamWriter &x, QSize size)
{
    x.writeDefaultNamespace(SVG_NS);
    x.writeNamespace(XLINK_NS, QStringLiteral("xlink"));
    x.writeStartElement(SVG_NS, QStringLiteral("svg"));
    x.writeAttribute(QStringLiteral("version"), QStringLiteral("1.1"));
    x.writeAttribute(QStringLiteral("width"), num(size.width()));
    x.writeAttribute(QStringLiteral("height"), num(size.height()));
    x.writeAttribute(QStringLiteral("viewBox"),
                     QStringLiteral("0 0 ") + num(size.width()) + QLatin1Char(' ') + num(size.height()));
}

// The note's record and a kept drawing beneath, first in the drawing.
void write_record_and_background(QXmlStreamWriter &x, const QString &record, const QString &background, QSize size)
{
    if (!record.isEmpty()) {
        x.writeStartElement(SVG_NS, QStringLiteral("metadata"));
        x.writeAttribute(QStringLiteral("id"), NOTE_RECORD_ID);
        x.writeCharacters(record);
        x.writeEndElement();
    }
    if (background.isEmpty())
        return;
    // An SVG drawing is shown as an image of its own, so its ids and styles stay apart.
    const QString href = background.startsWith(QLatin1String("data:"), Qt::CaseInsensitive)
        ? background
        : QStringLiteral("data:image/svg+xml;base64,") + QString::fromLatin1(background.toUtf8().toBase64());
    x.writeEmptyElement(SVG_NS, QStringLiteral("image"));
    x.writeAttribute(QStringLiteral("x"), QStringLiteral("0"));
    x.writeAttribute(QStringLiteral("y"), QStringLiteral("0"));
    x.writeAttribute(QStringLiteral("width"), num(size.width()));
    x.writeAttribute(QStringLiteral("height"), num(size.height()));
    x.writeAttribute(XLINK_NS, QStringLiteral("href"), href);
}

// One icon as the canvas places it, or nothing when the canvas would skip it.
struct PlacedIcon {
    QImage image;  // scaled to its painted size
    QPointF anchor;
    double angle = 0.0;
    bool flip = false;
};

std::optional<PlacedIcon> place_icon(const Json &ic, const IconImageFn &image_of, double w, double h)
{
    if (!ic.is_object() || !ic.contains("file") || !ic["file"].is_string())
        return std::nullopt;
    const QString file = QString::fromStdString(ic["file"].get<std::string>());
    if (file.isEmpty() || !image_of)
        return std::nullopt;
    const QImage img = image_of(ic);
    if (img.isNull())
        return std::nullopt;
    PlacedIcon out;
    if (ic.contains("angle"))
        if (const auto a = jsonutil::as_number(ic["angle"]); a && std::isfinite(*a))
            out.angle = *a;
    out.flip = ic.contains("flipX") && jsonutil::truthy(ic["flipX"]);
    const QSize sz = tulip::scaled_icon_size(img.size(), tulip::icon_paint_size(w, h, file));
    out.image = img.scaled(sz, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    const std::optional<QPointF> pos = ic.contains("pos") ? tulip::read_pair(ic["pos"]) : std::nullopt;
    out.anchor = tulip::drawable(pos ? *pos : tulip::default_icon_anchor(w, h));
    return out;
}

void write_image(QXmlStreamWriter &x, const QImage &img, const QString &transform, bool flip)
{
    x.writeEmptyElement(SVG_NS, QStringLiteral("image"));
    x.writeAttribute(QStringLiteral("x"), num(flip ? -img.width() : 0));
    x.writeAttribute(QStringLiteral("y"), QStringLiteral("0"));
    x.writeAttribute(QStringLiteral("width"), num(img.width()));
    x.writeAttribute(QStringLiteral("height"), num(img.height()));
    x.writeAttribute(QStringLiteral("preserveAspectRatio"), QStringLiteral("none"));
    if (!transform.isEmpty())
        x.writeAttribute(QStringLiteral("transform"), transform);
    x.writeAttribute(XLINK_NS, QStringLiteral("href"), png_data_url(img));
}

// Advance of a character in ems, on the wide side of the common sans-serif faces: the drawing
// is laid out without knowing the viewer's fonts, so a line measured with these fits in them.
double em_width(char32_t c)
{
    if (c == U' ')
        return 0.32;
    if (c < 0x80 && std::strchr(".,:;'!|\"", static_cast<int>(c)))
        return 0.36;
    if (c < 0x80 && std::strchr("ijlftr()[]-", static_cast<int>(c)))
        return 0.44;
    if (c == U'm')
        return 0.98;
    if (c == U'w')
        return 0.84;
    if (c == U'M' || c == U'W' || c >= 0x1100)  // and the wide scripts (CJK, emoji)
        return 1.0;
    if (c >= U'0' && c <= U'9')
        return 0.64;
    if (c <= 0xFFFF && QChar(static_cast<char16_t>(c)).isLower())
        return 0.64;
    return 0.8;
}

double em_width(const QString &s)
{
    double w = 0.0;
    for (const char32_t c : s.toUcs4())
        w += em_width(c);
    return w;
}

// The text's paragraphs, at every kind of line break.
QStringList paragraphs(const QString &text)
{
    static const QRegularExpression breaks(QStringLiteral("\\r\\n|[\\r\\n\\x{2028}\\x{2029}]"));
    return text.split(breaks);
}

// Lines of the text within `width_em`, broken as the row's editor breaks them: at blanks, and
// inside a word only when the word alone is wider than a line; line breaks in the text stay.
QStringList wrap_text(const QString &text, double width_em)
{
    QStringList lines;
    for (const QString &para : paragraphs(text)) {
        QString line;
        const auto put = [&](const QString &word) {
            const QString joined = line.isEmpty() ? word : line + QLatin1Char(' ') + word;
            if (em_width(joined) <= width_em) {
                line = joined;
                return;
            }
            if (!line.isEmpty())
                lines << line;
            line.clear();
            // A word wider than a line is broken anywhere.
            for (const char32_t c : word.toUcs4()) {
                const QString ch = QString::fromUcs4(&c, 1);
                if (!line.isEmpty() && em_width(line + ch) > width_em) {
                    lines << line;
                    line.clear();
                }
                line += ch;
            }
        };
        for (const QString &word : para.split(QLatin1Char(' '), Qt::SkipEmptyParts))
            put(word);
        if (!line.isEmpty())
            lines << line;
    }
    return lines;
}

QString icon_ref_name(const Json &ic)
{
    if (!ic.is_object())
        return {};
    const auto text = [&](const char *key) {
        return ic.contains(key) && ic[key].is_string() ? QString::fromStdString(ic[key].get<std::string>())
                                                       : QString();
    };
    const QString file = text("file");
    return exportpack::ref_base_name(file.isEmpty() ? text("name") : file);
}

} // namespace

QString xml_safe(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (QChar::isHighSurrogate(c)) {
            if (i + 1 < text.size() && QChar::isLowSurrogate(text[i + 1].unicode())) {
                out.append(text[i]);
                out.append(text[i + 1]);
                ++i;
            }
            continue;
        }
        if (QChar::isLowSurrogate(c) || c == 0xFFFE || c == 0xFFFF)
            continue;
        if (c < 0x20 && c != u'\t' && c != u'\n' && c != u'\r')
            continue;
        out.append(text[i]);
    }
    return out;
}

QString png_data_url(const QImage &img)
{
    QByteArray bytes;
    QBuffer buf(&bytes);
    buf.open(QIODevice::WriteOnly);
    img.save(&buf, "PNG");
    return QStringLiteral("data:image/png;base64,") + QString::fromLatin1(bytes.toBase64());
}

QString tulip_svg(const TulipInput &in, const IconImageFn &image_of, QSize size)
{
    QString out;
    QXmlStreamWriter x(&out);
    start_svg(x, size);
    write_record_and_background(x, in.record, in.background, size);
    if (in.b_in || in.b_out) {
        const double w = size.width(), h = size.height();
        const double L = tulip::vector_length(w, h);
        using tulip::trunc_point;
        x.writeStartElement(SVG_NS, QStringLiteral("g"));
        x.writeAttribute(QStringLiteral("transform"),
                         QStringLiteral("translate(") + num(w * 0.5) + QLatin1Char(' ') + num(h * 0.5) + QLatin1Char(')'));
        x.writeAttribute(QStringLiteral("fill"), QStringLiteral("none"));

        x.writeEmptyElement(SVG_NS, QStringLiteral("line"));
        write_line(x, QPoint(0, 0), QPoint(0, static_cast<int>(L)));
        write_road_pen(x, in.style_in);

        if (in.b_in && in.b_out) {
            const QPointF u = tulip::unit_at(tulip::turn_angle(*in.b_in, *in.b_out));
            const QPointF tip = L * u;
            x.writeEmptyElement(SVG_NS, QStringLiteral("line"));
            write_line(x, QPoint(0, 0), trunc_point(tip));
            write_road_pen(x, in.style_out);

            QStringList corners;
            for (const QPointF &c : tulip::arrow_head(tip, u)) {
                const QPoint q = trunc_point(c);
                corners << num(q.x()) + QLatin1Char(',') + num(q.y());
            }
            x.writeEmptyElement(SVG_NS, QStringLiteral("polygon"));
            x.writeAttribute(QStringLiteral("points"), corners.join(QLatin1Char(' ')));
            x.writeAttribute(QStringLiteral("fill"), color_of(in.style_out));
            write_road_pen(x, in.style_out);

            // Branches: a list, or one record of an older roadbook seen as a list of one.
            std::vector<const Json *> branches;
            if (in.bivio.is_array())
                for (const Json &b : in.bivio)
                    branches.push_back(&b);
            else if (in.bivio.is_object())
                branches.push_back(&in.bivio);
            for (const Json *rec : branches) {
                const auto ends = tulip::branch_ends(*rec);
                if (!ends)
                    continue;
                const double th = tulip::branch_width(*rec);
                x.writeStartElement(SVG_NS, QStringLiteral("g"));
                x.writeAttribute(QStringLiteral("stroke"), QStringLiteral("#9e9e9e"));
                x.writeAttribute(QStringLiteral("stroke-width"), num(th));
                x.writeAttribute(QStringLiteral("stroke-linecap"), QStringLiteral("round"));
                x.writeAttribute(QStringLiteral("stroke-linejoin"), QStringLiteral("round"));
                const QPoint a = trunc_point(ends->pivot), b = trunc_point(ends->tip);
                if (a == b) {
                    // The canvas draws a branch of no length as a round dot of the pen's width.
                    x.writeEmptyElement(SVG_NS, QStringLiteral("circle"));
                    x.writeAttribute(QStringLiteral("cx"), num(a.x()));
                    x.writeAttribute(QStringLiteral("cy"), num(a.y()));
                    x.writeAttribute(QStringLiteral("r"), num(th * 0.5));
                    x.writeAttribute(QStringLiteral("fill"), QStringLiteral("#9e9e9e"));
                    x.writeAttribute(QStringLiteral("stroke"), QStringLiteral("none"));
                } else {
                    x.writeEmptyElement(SVG_NS, QStringLiteral("line"));
                    write_line(x, a, b);
                }
                if (tulip::length(ends->tip - ends->pivot) > tulip::LEN_EPS)
                    for (const auto &tick : tulip::branch_ticks(ends->pivot, ends->tip)) {
                        x.writeEmptyElement(SVG_NS, QStringLiteral("line"));
                        write_line(x, trunc_point(tick[0]), trunc_point(tick[1]));
                    }
                x.writeEndElement();  // g
            }
        }

        if (in.icons.is_array())
            for (const Json &ic : in.icons) {
                const auto placed = place_icon(ic, image_of, w, h);
                if (!placed)
                    continue;
                QString tr = QStringLiteral("translate(") + num(placed->anchor.x()) + QLatin1Char(' ')
                           + num(placed->anchor.y()) + QLatin1Char(')');
                if (placed->angle != 0.0)
                    tr += QStringLiteral(" rotate(") + num(placed->angle) + QLatin1Char(')');
                if (placed->flip)
                    tr += QStringLiteral(" scale(-1 1)");
                write_image(x, placed->image, tr, placed->flip);
            }

        x.writeEmptyElement(SVG_NS, QStringLiteral("circle"));
        x.writeAttribute(QStringLiteral("cx"), QStringLiteral("0"));
        x.writeAttribute(QStringLiteral("cy"), QStringLiteral("0"));
        x.writeAttribute(QStringLiteral("r"), QStringLiteral("6"));
        x.writeAttribute(QStringLiteral("stroke"), QStringLiteral("#222222"));
        x.writeAttribute(QStringLiteral("stroke-width"), QStringLiteral("1"));
        x.writeAttribute(QStringLiteral("fill"), QStringLiteral("#ffffff"));
        x.writeEndElement();  // g
    }
    x.writeEndElement();  // svg
    return out;
}

QString notes_svg(const QString &text, const std::optional<QString> &cap_header, const Json &icons,
                  const IconImageFn &image_of, QSize size)
{
    return notes_svg(text, cap_header, icons, image_of, QString(), QString(), size);
}

QString notes_svg(const QString &text, const std::optional<QString> &cap_header, const Json &icons,
                  const IconImageFn &image_of, const QString &record, const QString &background, QSize size)
{
    // The row's proportions: its CAP header (bold, 28 x 0.7 = 20 pt) over a text of 18 pt that
    // wraps onto two lines; the text's size steps down from TEXT_PX until its whole length (the
    // row holds 50 characters) fits two lines of the drawing's width.
    constexpr int MARGIN = 6;
    constexpr double TEXT_PX = 14.0, MIN_PX = 6.0, HEADER_OF_TEXT = 20.0 / 18.0, BOLD = 1.1, LEADING = 1.25;
    const double room = size.width() - 2.0 * MARGIN;
    QString out;
    QXmlStreamWriter x(&out);
    start_svg(x, size);
    x.writeAttribute(QStringLiteral("font-family"), QStringLiteral("sans-serif"));
    write_record_and_background(x, record, background, size);
    double y = MARGIN;
    const auto line = [&](const QString &s, double px, bool bold) {
        y += px * LEADING;
        x.writeStartElement(SVG_NS, QStringLiteral("text"));
        x.writeAttribute(QStringLiteral("x"), num(bold ? double(MARGIN) : size.width() * 0.5));
        x.writeAttribute(QStringLiteral("y"), num(std::round(y * 10.0) / 10.0));
        x.writeAttribute(QStringLiteral("font-size"), num(px));
        if (bold) {
            x.writeAttribute(QStringLiteral("font-weight"), QStringLiteral("bold"));
            x.writeAttribute(QStringLiteral("fill"), QStringLiteral("#e60000"));  // the row's red
        } else {
            x.writeAttribute(QStringLiteral("text-anchor"), QStringLiteral("middle"));
        }
        x.writeCharacters(s);
        x.writeEndElement();
    };
    const QString body = xml_safe(text).trimmed();
    const int text_lines = std::max<int>(2, int(paragraphs(body).size()));
    double px = TEXT_PX;
    QStringList lines = wrap_text(body, room / px);
    while (lines.size() > text_lines && px > MIN_PX) {
        px -= 0.5;
        lines = wrap_text(body, room / px);
    }
    if (cap_header) {
        const QString hdr = xml_safe(*cap_header);
        const double widest = em_width(hdr) * BOLD;
        const double hpx = std::max(MIN_PX, std::min(px * HEADER_OF_TEXT, widest > 0 ? room / widest : px));
        line(hdr, std::floor(hpx * 2.0) / 2.0, true);
    }
    for (const QString &s : lines)
        line(s, px, false);

    // The icons of the note in their order, at their painted size, along the foot of the column.
    int ix = MARGIN;
    if (icons.is_array())
        for (const Json &ic : icons) {
            const auto placed = place_icon(ic, image_of, DRAWING_SIZE.width(), DRAWING_SIZE.height());
            if (!placed)
                continue;
            const int iy = size.height() - MARGIN - placed->image.height();
            QString tr = QStringLiteral("translate(") + num(ix) + QLatin1Char(' ') + num(iy) + QLatin1Char(')');
            if (placed->flip)
                tr += QStringLiteral(" scale(-1 1)");  // the image stands at -width, so it lands on ix
            write_image(x, placed->image, tr, placed->flip);
            ix += placed->image.width() + 4;
        }
    x.writeEndElement();  // svg
    return out;
}

bool drawn_over(const TrackPoint &p)
{
    const bool branches = p.bivio.is_object() || (p.bivio.is_array() && !p.bivio.empty());
    return branches || (p.icone.is_array() && !p.icone.empty());
}

Json note_record(const TrackPoint &p, int idx)
{
    Json o = Json::object();
    o["idx"] = idx;
    o["testo"] = jsonutil::sstr(p.testo);
    o["cap_hdr"] = p.cap_hdr;
    o["cap_km"] = p.cap_km;
    o["hide_cap_btm"] = p.hide_cap_btm;
    o["road_type_in"] = p.road_type_in;
    o["road_type_out"] = p.road_type_out;
    o["bivio"] = p.bivio;
    o["icons"] = roadbook::icons_for_file(p.icone);
    if (stage::present(p.stage))
        o["stage"] = stage::normalized(p.stage);
    if (picture::present(p.picture))
        o["picture"] = picture::normalized(p.picture);
    return o;
}

std::optional<int> note_danger(const Json &icons)
{
    std::optional<int> level;
    if (!icons.is_array())
        return level;
    for (const Json &ic : icons)
        if (const auto d = danger_level(icon_ref_name(ic)); d && (!level || *d > *level))
            level = d;
    return level;
}

std::optional<int> note_cap(const TrackPoint &p)
{
    if (!metrics::cap_header_text(p.cap_hdr, p.cap_km))
        return std::nullopt;
    const auto h = jsonutil::as_number(p.cap_hdr);
    if (!h || !std::isfinite(*h))
        return std::nullopt;
    return metrics::cap_heading(*h);
}

std::optional<int> stage_danger(const Json &data)
{
    if (!data.is_object())
        return std::nullopt;
    const auto it = data.find("danger");
    const stage::Key *key = stage::find("danger");
    if (it == data.end() || stage::value_fault(*key, *it))
        return std::nullopt;
    return static_cast<int>(it->get<long long>());
}

QString stage_decimal(double v)
{
    // xs:decimal has no exponent: the shortest form where it has none, metres beyond it.
    const std::string bare = qv::format_double_bare(v);
    return QString::fromStdString(bare.find_first_of("eE") == std::string::npos ? bare : qv::format_fixed(v, 3));
}

void write_stage(QXmlStreamWriter &x, const Json &data)
{
    if (!stage::present(data))
        return;
    const auto integer = [](const Json &v) {
        return v.is_number_unsigned() ? QString::number(v.get<qulonglong>()) : QString::number(v.get<qlonglong>());
    };
    // Keys this program does not know, and values it could not write, stay in the roadbook only.
    for (const stage::Key &key : stage::keys()) {
        const auto it = data.find(key.name);
        if (it == data.end() || stage::value_fault(key, *it))
            continue;
        const Json &v = *it;
        const QString name = QString::fromLatin1(key.name);
        switch (key.kind) {
        case stage::Kind::Waypoint:
            x.writeEmptyElement(NS, name);
            if (const auto n = v.find("name"); n != v.end())
                x.writeAttribute(QStringLiteral("name"), xml_safe(QString::fromStdString(n->get<std::string>())));
            for (const char *radius : {"open", "clear"})
                if (const auto r = v.find(radius); r != v.end())
                    x.writeAttribute(QString::fromLatin1(radius), integer(*r));
            break;
        case stage::Kind::TimeControl:
            x.writeEmptyElement(NS, name);
            if (const auto a = v.find("allowed"); a != v.end())
                x.writeAttribute(QStringLiteral("allowed"), integer(*a));
            break;
        case stage::Kind::Speed:
        case stage::Kind::Danger:
        case stage::Kind::Seconds:
            x.writeTextElement(NS, name, integer(v));
            break;
        case stage::Kind::Reset:
            x.writeTextElement(NS, name, stage_decimal(v.get<double>()));
            break;
        case stage::Kind::Marker:
            x.writeEmptyElement(NS, name);
            break;
        }
    }
}

OpenRallyWriter::OpenRallyWriter(const TrackStore &store, const QString &title, RoadStyleFn road_style,
                                 IconImageFn image_of)
    : m_store(store), m_title(xml_safe(title.trimmed())), m_road_style(std::move(road_style)),
      m_image_of(std::move(image_of))
{
}

bool OpenRallyWriter::write(QIODevice *device)
{
    m_waypoints = 0;
    m_error.clear();
    QXmlStreamWriter x(device);
    x.setAutoFormatting(true);
    x.setAutoFormattingIndent(1);
    x.writeStartDocument();
    x.writeDefaultNamespace(GPX_NS);
    x.writeNamespace(NS, QStringLiteral("openrally"));
    x.writeStartElement(GPX_NS, QStringLiteral("gpx"));
    x.writeAttribute(QStringLiteral("version"), QStringLiteral("1.1"));
    x.writeAttribute(QStringLiteral("creator"), QStringLiteral("Quorvel"));

    // Element order follows the GPX 1.1 schema: metadata, wpt*, trk*; inside metadata, name
    // before extensions; inside wpt, name and desc before extensions.
    x.writeStartElement(GPX_NS, QStringLiteral("metadata"));
    if (!m_title.isEmpty())
        x.writeTextElement(GPX_NS, QStringLiteral("name"), m_title);
    x.writeStartElement(GPX_NS, QStringLiteral("extensions"));
    x.writeTextElement(NS, QStringLiteral("units"), QStringLiteral("metric"));
    x.writeTextElement(NS, QStringLiteral("distance"), metrics::format_km(geo::track_length_km(m_store)));
    x.writeEndElement();  // extensions
    x.writeEndElement();  // metadata

    const auto style = [this](const Json &code) { return m_road_style ? m_road_style(code) : Json(); };
    for (const NoteMetrics &m : metrics::compute_waypoint_metrics(m_store)) {
        if (m.idx < 0 || m.idx >= static_cast<int>(m_store.size()) || !m_store[static_cast<size_t>(m.idx)])
            continue;
        const TrackPoint &p = *m_store[static_cast<size_t>(m.idx)];
        x.writeStartElement(GPX_NS, QStringLiteral("wpt"));
        write_lat_lon(x, p);
        x.writeTextElement(GPX_NS, QStringLiteral("name"), num(m.num));
        const QString text = xml_safe(p.testo);
        if (!text.isEmpty())
            x.writeTextElement(GPX_NS, QStringLiteral("desc"), text);

        x.writeStartElement(GPX_NS, QStringLiteral("extensions"));
        x.writeTextElement(NS, QStringLiteral("distance"), metrics::format_km(m.km_prog));
        if (const auto cap = note_cap(p))
            x.writeTextElement(NS, QStringLiteral("cap"), num(*cap));
        // A danger the user set on the note says more than the icons it carries.
        if (!stage_danger(p.stage))
            if (const auto danger = note_danger(p.icone))
                x.writeTextElement(NS, QStringLiteral("danger"), num(*danger));
        write_stage(x, p.stage);

        TulipInput tin;
        std::tie(tin.b_in, tin.b_out) = metrics::bearing_in_out(m_store, m.idx);
        tin.style_in = style(p.road_type_in);
        tin.style_out = style(p.road_type_out);
        tin.bivio = p.bivio;
        tin.icons = p.icone;
        // XML 1.0 holds no U+FFFE or U+FFFF even as text: inside the record's strings they are
        // written as JSON escapes, which read back to the same characters.
        QString record;
        try {
            record = QString::fromStdString(jsonutil::dump(note_record(p, m.idx)))
                         .replace(QChar(0xFFFE), QStringLiteral("\\ufffe"))
                         .replace(QChar(0xFFFF), QStringLiteral("\\uffff"));
        } catch (const std::exception &) {
            // A value no JSON text can hold: the note is exported, without the way back.
            record.clear();
        }
        // A kept drawing nobody drew over goes back as it came; the record then rides in the
        // other drawing, when that one is the program's.
        const bool over = drawn_over(p);
        // A file it came from could not hold characters XML refuses; a hand-made roadbook could.
        const QString kept_tulip = xml_safe(QString::fromStdString(picture::member(p.picture, "tulip")));
        const QString kept_notes = xml_safe(QString::fromStdString(picture::member(p.picture, "notes")));
        const bool tulip_as_kept = !kept_tulip.isEmpty() && !over;
        const bool notes_as_kept = !kept_notes.isEmpty() && !over;
        x.writeStartElement(NS, QStringLiteral("tulip"));
        if (tulip_as_kept) {
            x.writeCDATA(kept_tulip);
        } else {
            tin.record = record;
            tin.background = kept_tulip;
            x.writeCDATA(tulip_svg(tin, m_image_of));
        }
        x.writeEndElement();
        x.writeStartElement(NS, QStringLiteral("notes"));
        if (notes_as_kept)
            x.writeCDATA(kept_notes);
        else
            x.writeCDATA(notes_svg(p.testo, metrics::cap_header_text(p.cap_hdr, p.cap_km), p.icone, m_image_of,
                                   tulip_as_kept ? record : QString(), kept_notes));
        x.writeEndElement();
        x.writeEndElement();  // extensions
        x.writeEndElement();  // wpt
        ++m_waypoints;
    }

    x.writeStartElement(GPX_NS, QStringLiteral("trk"));
    if (!m_title.isEmpty())
        x.writeTextElement(GPX_NS, QStringLiteral("name"), m_title);
    x.writeStartElement(GPX_NS, QStringLiteral("trkseg"));
    for (const TrackPointPtr &p : m_store) {
        if (!p)
            continue;
        x.writeEmptyElement(GPX_NS, QStringLiteral("trkpt"));
        write_lat_lon(x, *p);
    }
    x.writeEndElement();  // trkseg
    x.writeEndElement();  // trk
    x.writeEndElement();  // gpx
    x.writeEndDocument();

    if (x.hasError()) {
        m_error = device->errorString().isEmpty() ? QStringLiteral("scrittura non riuscita")
                                                  : device->errorString();
        return false;
    }
    return true;
}

bool OpenRallyWriter::save(const QString &path)
{
    AtomicFile f(path);
    if (!f.open_for_writing(&m_error))
        return false;
    if (!write(&f)) {
        // The stream only knows that the device refused; the file knows why.
        if (f.failed())
            m_error = f.reason();
        f.discard();
        return false;
    }
    return f.finish(&m_error);
}

} // namespace openrally
