// GPX track files: streaming read of the track points, and the GPX 1.1 writer.
#include "track/gpx.h"

#include "app/atomic_file.h"
#include "track/gpx_fast.h"

#include "app/numbers.h"

#include <QFile>
#include <QXmlStreamReader>

#include <cmath>
#include <cstring>
#include <vector>

namespace gpx {

namespace {

bool read_coordinate(QStringView text, double lo, double hi, double *out)
{
    bool ok = false;
    const double v = text.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(v) || v < lo || v > hi)
        return false;
    *out = v;
    return true;
}

// Characters XML 1.0 cannot carry at all; file names rarely hold them, but a save must not
// produce a file that the next load refuses.
bool xml_char_allowed(char32_t c)
{
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF)
        || (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
}

QByteArray escape_text(const QString &s)
{
    QString out;
    out.reserve(s.size());
    for (char32_t c : s.toUcs4()) {
        if (!xml_char_allowed(c))
            continue;
        switch (c) {
        case U'&': out += QLatin1String("&amp;"); break;
        case U'<': out += QLatin1String("&lt;"); break;
        case U'>': out += QLatin1String("&gt;"); break;
        default: out += QString::fromUcs4(&c, 1);
        }
    }
    return out.toUtf8();
}

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool valid_utf8(const QByteArray &data)
{
    const auto *p = reinterpret_cast<const unsigned char *>(data.constData());
    const unsigned char *end = p + data.size();
    while (p < end) {
        // Plain ASCII runs, eight bytes at a time.
        while (end - p >= 8) {
            quint64 w;
            std::memcpy(&w, p, 8);
            if (w & 0x8080808080808080ULL)
                break;
            p += 8;
        }
        if (p >= end)
            break;
        const unsigned char c = *p;
        if (c < 0x80) {
            ++p;
            continue;
        }
        int len;
        unsigned char lo = 0x80, hi = 0xBF;
        if (c >= 0xC2 && c <= 0xDF) {
            len = 2;
        } else if (c >= 0xE0 && c <= 0xEF) {
            len = 3;
            if (c == 0xE0)
                lo = 0xA0;
            else if (c == 0xED)
                hi = 0x9F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            len = 4;
            if (c == 0xF0)
                lo = 0x90;
            else if (c == 0xF4)
                hi = 0x8F;
        } else {
            return false;
        }
        if (end - p < len || p[1] < lo || p[1] > hi)
            return false;
        for (int k = 2; k < len; ++k)
            if (p[k] < 0x80 || p[k] > 0xBF)
                return false;
        p += len;
    }
    return true;
}

// One linear pass over the markup, before the XML reader (whose attribute and namespace checks
// grow with the square of their number) sees the text. Only the shape is looked at: anything
// malformed is left for the reader to report, so this never refuses a document for a fault of
// its own reading.
QString beyond_limits(const QByteArray &data)
{
    const char *p = data.constData();
    const char *const end = p + data.size();
    int line = 1;
    const auto advance_to = [&](const char *q) {
        for (const char *s = p; s < q; ++s)
            line += *s == '\n';
        p = q;
    };
    // Just past the first `mark` at or after q; the end when there is none.
    const auto past = [&end](const char *q, const char *mark) {
        const size_t n = std::strlen(mark);
        while (q < end) {
            q = static_cast<const char *>(std::memchr(q, mark[0], static_cast<size_t>(end - q)));
            if (!q || static_cast<size_t>(end - q) < n)
                return end;
            if (std::memcmp(q, mark, n) == 0)
                return q + n;
            ++q;
        }
        return end;
    };
    const auto at = [&](const char *mark) {
        const size_t n = std::strlen(mark);
        return static_cast<size_t>(end - p) >= n && std::memcmp(p, mark, n) == 0;
    };
    const auto is_ws = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    const auto refuse = [&line](const char *what, int limit) {
        return QStringLiteral("il file supera i limiti di lettura alla riga ") + QString::number(line)
             + QStringLiteral(": ") + QString::fromUtf8(what) + QString::number(limit) + QStringLiteral(".");
    };

    std::vector<int> bindings;  // namespace declarations of each open element
    int in_scope = 0;
    while (p < end) {
        const char *lt = static_cast<const char *>(std::memchr(p, '<', static_cast<size_t>(end - p)));
        if (!lt)
            break;
        advance_to(lt);
        // The closing mark is looked for after the opening one: "<!-->" opens a comment, it
        // does not close one.
        if (at("<!--")) {
            advance_to(past(p + 4, "-->"));
        } else if (at("<![CDATA[")) {
            advance_to(past(p + 9, "]]>"));
        } else if (at("<?")) {
            advance_to(past(p + 2, "?>"));
        } else if (at("<!")) {
            // A document type declaration. Quoted literals, and the comments and processing
            // instructions of its internal subset, may hold brackets, quotes and '>'.
            bool subset = false;
            const char *q = p + 2;
            while (q < end) {
                const char c = *q;
                if (c == '"' || c == '\'') {
                    const char *close = static_cast<const char *>(std::memchr(q + 1, c, static_cast<size_t>(end - q - 1)));
                    q = close ? close + 1 : end;
                } else if (subset && end - q >= 4 && std::memcmp(q, "<!--", 4) == 0) {
                    q = past(q + 4, "-->");
                } else if (subset && end - q >= 2 && std::memcmp(q, "<?", 2) == 0) {
                    q = past(q + 2, "?>");
                } else if (c == '[' && !subset) {
                    subset = true;
                    ++q;
                } else if (c == ']' && subset) {
                    subset = false;
                    ++q;
                } else if (c == '>' && !subset) {
                    ++q;
                    break;
                } else {
                    ++q;
                }
            }
            advance_to(q);
        } else if (at("</")) {
            advance_to(past(p + 2, ">"));
            if (!bindings.empty()) {
                in_scope -= bindings.back();
                bindings.pop_back();
            }
        } else {
            // A start tag: attributes up to ">" or "/>", values quoted.
            const char *q = p + 1;
            int attributes = 0, declared = 0;
            bool empty = false;
            while (q < end && !is_ws(*q) && *q != '>' && *q != '/')
                ++q;
            for (;;) {
                while (q < end && is_ws(*q)) {
                    line += *q == '\n';
                    ++q;
                }
                if (q >= end)
                    break;
                if (*q == '>') {
                    ++q;
                    break;
                }
                if (*q == '/') {
                    empty = true;
                    ++q;
                    if (q < end && *q == '>')
                        ++q;
                    break;
                }
                const char *name = q;
                while (q < end && !is_ws(*q) && *q != '=' && *q != '>' && *q != '/')
                    ++q;
                const size_t name_len = static_cast<size_t>(q - name);
                if (name_len == 0) {
                    ++q;
                    continue;
                }
                if ((name_len == 5 && std::memcmp(name, "xmlns", 5) == 0)
                    || (name_len > 6 && std::memcmp(name, "xmlns:", 6) == 0))
                    ++declared;
                if (++attributes > MAX_ATTRIBUTES) {
                    p = q;
                    return refuse("più attributi in un elemento del massimo di ", MAX_ATTRIBUTES);
                }
                while (q < end && (is_ws(*q) || *q == '=')) {
                    line += *q == '\n';
                    ++q;
                }
                if (q < end && (*q == '"' || *q == '\'')) {
                    const char *close = static_cast<const char *>(std::memchr(q + 1, *q, static_cast<size_t>(end - q - 1)));
                    const char *stop = close ? close + 1 : end;
                    for (const char *s = q; s < stop; ++s)
                        line += *s == '\n';
                    q = stop;
                }
            }
            p = q;
            if (!empty) {
                if (static_cast<int>(bindings.size()) >= MAX_DEPTH)
                    return refuse("più elementi annidati del massimo di ", MAX_DEPTH);
                bindings.push_back(declared);
                in_scope += declared;
            }
            if (in_scope + (empty ? declared : 0) > MAX_NAMESPACES)
                return refuse("più dichiarazioni di namespace attive del massimo di ", MAX_NAMESPACES);
        }
    }
    return {};
}

void append_fixed6(QByteArray &out, double v)
{
    // Not printf: under it_IT the decimal separator would become a comma.
    const std::string text = qv::format_fixed(v, 6);
    out.append(text.data(), static_cast<qsizetype>(text.size()));
}

} // namespace

ReadResult parse(const QByteArray &data, Reader reader)
{
    ReadResult r;
    if (!valid_utf8(data)) {
        r.error = QStringLiteral("il file non è un testo UTF-8 valido.");
        return r;
    }
    // The full reader manages some 20 MB/s; a long recorded track would keep the window
    // frozen for a second. The quick scanner settles the plain files and leaves the rest,
    // errors included, to the full reader.
    if (reader == Reader::Auto
        && fast::scan(data.constData(), data.constData() + data.size(), r.points, &r.piece_starts)) {
        r.ok = true;
        return r;
    }
    r.points.clear();
    r.piece_starts.clear();
    r.error = beyond_limits(data);
    if (!r.error.isEmpty())
        return r;
    const QString text = QString::fromUtf8(data);

    QXmlStreamReader xml(text);
    bool have_root = false;
    QString root_ns;
    bool piece_opened = false;  // a trkseg or trk began since the last point taken
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        if (!have_root) {
            have_root = true;
            root_ns = xml.namespaceUri().toString();
            continue;
        }
        if (xml.name() != QLatin1String("trkpt") || xml.namespaceUri() != root_ns) {
            if ((xml.name() == QLatin1String("trkseg") || xml.name() == QLatin1String("trk"))
                && xml.namespaceUri() == root_ns)
                piece_opened = true;
            continue;
        }
        const QXmlStreamAttributes attrs = xml.attributes();
        LatLon p;
        if (!read_coordinate(attrs.value(QLatin1String("lat")), -90.0, 90.0, &p.lat)
            || !read_coordinate(attrs.value(QLatin1String("lon")), -180.0, 180.0, &p.lon)) {
            r.error = QStringLiteral("il punto %1 della traccia (riga %2) non ha coordinate "
                                     "lat/lon numeriche valide.")
                          .arg(r.points.size() + 1)
                          .arg(xml.lineNumber());
            r.points.clear();
            r.piece_starts.clear();
            return r;
        }
        if (piece_opened && !r.points.empty())
            r.piece_starts.push_back(r.points.size());
        piece_opened = false;
        r.points.push_back(p);
    }
    if (xml.hasError()) {
        r.points.clear();
        r.piece_starts.clear();
        r.error = QStringLiteral("XML non valido alla riga %1, colonna %2: %3")
                      .arg(xml.lineNumber())
                      .arg(xml.columnNumber())
                      .arg(xml.errorString());
        return r;
    }
    r.ok = true;
    return r;
}

ReadResult read_file(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        ReadResult r;
        r.error = QStringLiteral("il file non si può aprire (%1).").arg(f.errorString());
        return r;
    }
    return parse(f.readAll());
}

QByteArray to_gpx(const TrackStore &store, const QString &name)
{
    QByteArray out;
    out.reserve(static_cast<qsizetype>(store.size()) * 48 + 256);
    out += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    out += "<gpx version=\"1.1\" creator=\"Brantel\" xmlns=\"http://www.topografix.com/GPX/1/1\">";
    out += "<trk><name>";
    out += escape_text(name.isEmpty() ? QStringLiteral("traccia") : name);
    out += "</name><trkseg>";
    for (const auto &p : store) {
        out += "<trkpt lat=\"";
        append_fixed6(out, p->lat_trackpoint);
        out += "\" lon=\"";
        append_fixed6(out, p->lon_trackpoint);
        out += "\"/>";
    }
    out += "</trkseg></trk></gpx>";
    return out;
}

bool save_file(const QString &path, const TrackStore &store, const QString &name, QString *error)
{
    // A short track fits in the file's write buffer, so only the last flush meets a full disk:
    // AtomicFile checks it before the file is put in place.
    AtomicFile f(path);
    if (!f.open_for_writing(error))
        return false;
    f.write(to_gpx(store, name));
    return f.finish(error);
}

TrackStore make_store(const std::vector<LatLon> &points)
{
    TrackStore db;
    db.reserve(points.size());
    const size_t n = points.size();
    for (size_t k = 0; k < n; ++k) {
        auto p = std::make_shared<TrackPoint>();
        p->indice = static_cast<int>(k);
        p->lat_trackpoint = points[k].lat;
        p->lon_trackpoint = points[k].lon;
        if (k == 0)
            p->waypoint_nota = 1;
        else if (k == n - 1)
            p->waypoint_nota = 2;
        db.push_back(std::move(p));
    }
    return db;
}

} // namespace gpx
