// The OpenRally Enhanced GPX reader: waypoints read in any element order and namespace release,
// placed on the track by their distance and position, their stage data and drawings kept.
#include "notes/openrally_import.h"

#include "app/added_texts.h"
#include "notes/openrally_export.h"
#include "notes/stage.h"
#include "track/geo.h"
#include "track/gpx.h"

#include <QFile>
#include <QFileInfo>
#include <QXmlStreamReader>

#include <charconv>
#include <cmath>
#include <limits>
#include <optional>

namespace openrally {

namespace {

using jsonutil::sstr;

// A decimal number as XML Schema writes one: optional sign, digits, optional point and
// decimals, blanks around; never the locale's form.
std::optional<double> decimal_of(QStringView text)
{
    const QByteArray s = text.trimmed().toLatin1();
    if (s.isEmpty() || s.size() > 64)
        return std::nullopt;
    for (const char c : s)
        if (!((c >= '0' && c <= '9') || c == '.' || c == '-' || c == '+'))
            return std::nullopt;
    const char *b = s.constData() + (s[0] == '+' ? 1 : 0);
    double v = 0.0;
    const auto res = std::from_chars(b, s.constData() + s.size(), v);
    if (res.ec != std::errc() || res.ptr != s.constData() + s.size() || !std::isfinite(v))
        return std::nullopt;
    return v;
}

// A whole number at least `min`; "60.0" is none.
std::optional<long long> integer_of(QStringView text, long long min)
{
    const QByteArray s = text.trimmed().toLatin1();
    if (s.isEmpty() || s.size() > 19)
        return std::nullopt;
    const char *b = s.constData() + (s[0] == '+' ? 1 : 0);
    long long v = 0;
    const auto res = std::from_chars(b, s.constData() + s.size(), v);
    if (res.ec != std::errc() || res.ptr != s.constData() + s.size() || v < min)
        return std::nullopt;
    return v;
}

// One waypoint as the file gives it, before any placing.
struct Wpt {
    double lat = 0.0, lon = 0.0;
    std::optional<double> distance;  // in the file's units
    QString desc;
    std::optional<long long> cap;
    Json stage = Json::object();
    std::optional<double> reset;      // in the file's units
    std::optional<long long> dz_speed;  // a limit written as the text of dz
    QString tulip, notes;
    Json record;  // the note our own export keeps in the tulip, or null
    bool openrally = false;
};

// The record our export keeps in the tulip drawing's metadata, or null when the drawing is not
// ours (or not an SVG document at all).
Json note_record(const QString &svg)
{
    if (!svg.startsWith(QLatin1Char('<')) || !svg.contains(NOTE_RECORD_ID))
        return Json();
    QXmlStreamReader x(svg);
    int depth = 0;
    while (!x.atEnd()) {
        const auto t = x.readNext();
        if (t == QXmlStreamReader::EndElement) {
            --depth;
            continue;
        }
        if (t != QXmlStreamReader::StartElement)
            continue;
        if (++depth > gpx::MAX_DEPTH)
            return Json();
        if (x.name() != QLatin1String("metadata")
            || x.attributes().value(QLatin1String("id")) != NOTE_RECORD_ID)
            continue;
        const QByteArray text = x.readElementText(QXmlStreamReader::SkipChildElements).toUtf8();
        try {
            Json rec = jsonutil::parse_limited(text.constBegin(), text.constEnd());
            return rec.is_object() ? rec : Json();
        } catch (const std::exception &) {
            return Json();
        }
    }
    return Json();
}

// A drawing worth keeping: a data URL of an image, or SVG text.
bool is_drawing(const QString &text)
{
    return text.startsWith(QLatin1String("data:image/"), Qt::CaseInsensitive)
        || text.contains(QLatin1String("<svg"));
}

qsizetype utf8_size(const QString &s)
{
    // Every UTF-16 unit takes at most three bytes, and ASCII one: the count is needed only near
    // the limit.
    return s.size() * 3 <= MAX_DRAWING_BYTES ? s.size() : s.toUtf8().size();
}

// Distances in metres on a plane tangent at the waypoint: exact enough within a few km, where a
// waypoint meets its track.
struct Plane {
    double lat0, lon0, kx;
    Plane(double lat, double lon)
        : lat0(lat), lon0(lon), kx(std::cos(geo::deg2rad(lat)) * geo::EARTH_RADIUS_KM * 1000.0 * geo::DEG_TO_RAD)
    {
    }
    static constexpr double KY = geo::EARTH_RADIUS_KM * 1000.0 * geo::DEG_TO_RAD;
    double x(double lon) const
    {
        double d = lon - lon0;
        if (d > 180.0)
            d -= 360.0;
        else if (d < -180.0)
            d += 360.0;
        return d * kx;
    }
    double y(double lat) const { return (lat - lat0) * KY; }
};

double segment_distance(double ax, double ay, double bx, double by)
{
    const double dx = bx - ax, dy = by - ay;
    const double len2 = dx * dx + dy * dy;
    double t = len2 > 0.0 ? -(ax * dx + ay * dy) / len2 : 0.0;
    t = std::clamp(t, 0.0, 1.0);
    return std::hypot(ax + t * dx, ay + t * dy);
}

struct Spot {
    int idx = 0;
    double metres = 0.0;  // from the track (its nearest segment)
};

// The track point of a waypoint. The points near it (within FAR_FROM_TRACK_M of it, or ends of
// a segment that passes that near; for a waypoint off the track, as much farther as it is off)
// make runs, one for each pass of the track; the run whose km come closest to the waypoint's
// distance is its pass (the one nearest to it when it has none), and its point nearest to the
// waypoint is the one.
Spot place(const std::vector<gpx::LatLon> &pts, const std::vector<double> &km, double lat, double lon,
           std::optional<double> distance_km)
{
    const Plane pl(lat, lon);
    const size_t n = pts.size();
    std::vector<double> g(n), seg(n, std::numeric_limits<double>::infinity());
    double track_m = std::numeric_limits<double>::infinity();
    double px = 0.0, py = 0.0;
    for (size_t i = 0; i < n; ++i) {
        const double x = pl.x(pts[i].lon), y = pl.y(pts[i].lat);
        g[i] = std::hypot(x, y);
        if (i > 0)
            seg[i] = segment_distance(px, py, x, y);
        track_m = std::min({track_m, g[i], seg[i]});
        px = x;
        py = y;
    }
    const double radius = std::max(FAR_FROM_TRACK_M, track_m + FAR_FROM_TRACK_M);
    std::vector<char> near(n, 0);
    for (size_t i = 0; i < n; ++i) {
        if (g[i] <= radius)
            near[i] = 1;
        if (i > 0 && seg[i] <= radius)
            near[i] = near[i - 1] = 1;
    }

    Spot best{0, track_m};
    double best_score = std::numeric_limits<double>::infinity(), best_g = best_score;
    for (size_t a = 0; a < n;) {
        if (!near[a]) {
            ++a;
            continue;
        }
        size_t b = a, nearest = a;
        while (b + 1 < n && near[b + 1])
            ++b;
        for (size_t i = a; i <= b; ++i)
            if (g[i] < g[nearest])
                nearest = i;
        const double score = distance_km ? std::max({0.0, km[a] - *distance_km, *distance_km - km[b]}) : 0.0;
        if (score < best_score || (score == best_score && g[nearest] < best_g)) {
            best_score = score;
            best_g = g[nearest];
            best.idx = static_cast<int>(nearest);
        }
        a = b + 1;
    }
    return best;
}

// The stage element `name` of a waypoint, read to its end.
void read_stage_element(QXmlStreamReader &x, const QString &name, Wpt &w)
{
    const QXmlStreamAttributes attrs = x.attributes();
    const QString text = x.readElementText(QXmlStreamReader::IncludeChildElements);
    const std::string key = name.toStdString();
    const stage::Key *k = stage::find(key);
    if (!k) {
        // Elements this program does not know stay in the note as read; they are not written
        // back, as the stage data's other unknown keys.
        if (attrs.isEmpty() && text.trimmed().isEmpty()) {
            w.stage[key] = true;
        } else if (attrs.isEmpty()) {
            w.stage[key] = sstr(text.trimmed());
        } else {
            Json o = Json::object();
            for (const QXmlStreamAttribute &a : attrs)
                if (a.namespaceUri().isEmpty())
                    o[a.name().toString().toStdString()] = sstr(a.value().toString());
            w.stage[key] = std::move(o);
        }
        return;
    }
    switch (k->kind) {
    case stage::Kind::Waypoint: {
        Json o = Json::object();
        for (const char *radius : {"open", "clear"})
            if (const auto v = integer_of(attrs.value(QLatin1String(radius)), 1))
                o[radius] = *v;
        if (attrs.hasAttribute(QLatin1String("name")))
            o["name"] = sstr(attrs.value(QLatin1String("name")).toString());
        // Some editors write a speed zone's limit as its text.
        if (key == "dz")
            if (const auto v = integer_of(text, 1))
                w.dz_speed = *v;
        w.stage[key] = std::move(o);
        break;
    }
    case stage::Kind::Speed:
        if (const auto v = integer_of(text, 1))
            w.stage[key] = *v;
        break;
    case stage::Kind::Danger:
        if (const auto v = integer_of(text, 1); v && *v <= 3)
            w.stage[key] = *v;
        break;
    case stage::Kind::Reset:
        // The format's default is 0.
        if (text.trimmed().isEmpty())
            w.reset = 0.0;
        else if (const auto v = decimal_of(text); v && *v >= 0.0)
            w.reset = *v;
        if (w.reset)
            w.stage[key] = 0.0;  // its place; the value follows once the units are known
        break;
    case stage::Kind::Seconds:
        if (text.trimmed().isEmpty())
            w.stage[key] = 0;
        else if (const auto v = integer_of(text, 0))
            w.stage[key] = *v;
        break;
    case stage::Kind::TimeControl: {
        Json o = Json::object();
        if (const auto v = integer_of(attrs.value(QLatin1String("allowed")), 0))
            o["allowed"] = *v;
        w.stage[key] = std::move(o);
        break;
    }
    case stage::Kind::Marker:
        w.stage[key] = true;
        break;
    }
}

ImportResult refused(Refusal why, const QString &detail = QString())
{
    ImportResult r;
    r.refusal = why;
    r.detail = detail;
    return r;
}

// Bytes that do not start as markup (after blanks and a byte-order mark) are some other file.
bool looks_like_markup(const QByteArray &data)
{
    qsizetype i = data.startsWith("\xEF\xBB\xBF") ? 3 : 0;
    while (i < data.size() && (data[i] == ' ' || data[i] == '\t' || data[i] == '\n' || data[i] == '\r'))
        ++i;
    return i < data.size() && data[i] == '<';
}

} // namespace

ImportResult import_gpx(const QByteArray &data)
{
    if (!looks_like_markup(data))
        return refused(Refusal::NotGpx);
    // The track, and with it the checks of every GPX load: UTF-8, well-formed XML, the limits on
    // the document's shape, coordinates of every track point.
    const gpx::ReadResult track = gpx::parse(data);
    // The reader tells a document over its limits from a broken one by its words alone.
    if (!track.ok)
        return refused(track.error.startsWith(QLatin1String("il file supera i limiti")) ? Refusal::BeyondLimits
                                                                                      : Refusal::Malformed,
                       track.error);

    QXmlStreamReader x(QString::fromUtf8(data));
    QString root_ns, title, units;
    std::vector<Wpt> wpts;
    enum class In { Nothing, Metadata, Wpt } in = In::Nothing;
    int depth = 0;
    Wpt w;
    while (!x.atEnd()) {
        const auto t = x.readNext();
        if (t == QXmlStreamReader::EndElement) {
            if (depth == 2 && in == In::Wpt) {
                if (w.openrally)
                    wpts.push_back(std::move(w));
                w = Wpt();
            }
            if (depth == 2)
                in = In::Nothing;
            --depth;
            continue;
        }
        if (t != QXmlStreamReader::StartElement)
            continue;
        ++depth;
        const QStringView ns = x.namespaceUri();
        const QStringView name = x.name();
        if (depth == 1) {
            if (name != QLatin1String("gpx"))
                return refused(Refusal::NotGpx);
            root_ns = ns.toString();
            continue;
        }
        const bool ours = ns.startsWith(NS_PREFIX);
        if (depth == 2) {
            if (ns == root_ns && name == QLatin1String("wpt")) {
                in = In::Wpt;
                const QXmlStreamAttributes a = x.attributes();
                const auto lat = decimal_of(a.value(QLatin1String("lat")));
                const auto lon = decimal_of(a.value(QLatin1String("lon")));
                if (!lat || !lon || *lat < -90.0 || *lat > 90.0 || *lon < -180.0 || *lon > 180.0)
                    return refused(Refusal::Malformed,
                                   QStringLiteral("il waypoint alla riga %1 non ha coordinate lat/lon numeriche valide.")
                                       .arg(x.lineNumber()));
                w.lat = *lat;
                w.lon = *lon;
            } else if (ns == root_ns && name == QLatin1String("metadata")) {
                in = In::Metadata;
            }
            continue;
        }
        if (in == In::Metadata) {
            if (depth == 3 && ns == root_ns && name == QLatin1String("name")) {
                title = x.readElementText(QXmlStreamReader::IncludeChildElements).trimmed();
                --depth;
            } else if (ours && name == QLatin1String("units")) {
                units = x.readElementText(QXmlStreamReader::IncludeChildElements).trimmed();
                --depth;
            }
            continue;
        }
        if (in != In::Wpt)
            continue;
        if (depth == 3 && ns == root_ns && name == QLatin1String("desc")) {
            w.desc = x.readElementText(QXmlStreamReader::IncludeChildElements).trimmed();
            --depth;
            continue;
        }
        if (!ours)
            continue;
        w.openrally = true;
        const QString el = name.toString();
        if (el == QLatin1String("distance")) {
            w.distance = decimal_of(x.readElementText(QXmlStreamReader::IncludeChildElements));
        } else if (el == QLatin1String("cap")) {
            // A whole number of degrees; "74.0" from a lenient writer reads as 74.
            const auto v = decimal_of(x.readElementText(QXmlStreamReader::IncludeChildElements));
            if (v && *v >= 0.0 && *v <= 360.0)
                w.cap = std::llround(*v);
        } else if (el == QLatin1String("tulip") || el == QLatin1String("notes")) {
            const QString text = x.readElementText(QXmlStreamReader::IncludeChildElements).trimmed();
            if (utf8_size(text) > MAX_DRAWING_BYTES)
                return refused(Refusal::DrawingTooLarge, QString::number(wpts.size() + 1));
            (el == QLatin1String("tulip") ? w.tulip : w.notes) = text;
        } else {
            read_stage_element(x, el, w);
        }
        --depth;
    }
    if (x.hasError())
        return refused(Refusal::Malformed, QStringLiteral("XML non valido alla riga %1, colonna %2: %3")
                                               .arg(x.lineNumber())
                                               .arg(x.columnNumber())
                                               .arg(x.errorString()));
    if (wpts.empty())
        return refused(Refusal::NoWaypoint);

    // Miles in, km in the roadbook.
    const double to_km = units == QLatin1String("statue") || units == QLatin1String("statute") ? KM_PER_MILE : 1.0;

    // With no track, the waypoints are the track.
    std::vector<gpx::LatLon> pts = track.points;
    const bool own_track = pts.empty();
    if (own_track)
        for (const Wpt &v : wpts)
            pts.push_back({v.lat, v.lon});
    std::vector<double> km(pts.size(), 0.0);
    for (size_t i = 1; i < pts.size(); ++i)
        km[i] = km[i - 1] + geo::haversine_km(pts[i - 1].lat, pts[i - 1].lon, pts[i].lat, pts[i].lon);

    ImportResult r;
    r.title = title;
    r.waypoints = static_cast<int>(wpts.size());
    const int n = static_cast<int>(pts.size());
    std::vector<int> holder(pts.size(), -1);  // the waypoint on each point
    for (int k = 0; k < static_cast<int>(wpts.size()); ++k) {
        Wpt &v = wpts[static_cast<size_t>(k)];
        v.record = note_record(v.tulip);
        // A kept drawing exported as it came leaves the record to the other one.
        if (v.record.is_null())
            v.record = note_record(v.notes);
        Spot s;
        if (own_track) {
            s = {k, 0.0};
        } else {
            // Our own file says which point the note was on; the point must still be there.
            const auto idx = v.record.is_null() ? std::nullopt
                                                : jsonutil::as_integer_not_bool(v.record.value("idx", Json()));
            if (idx && *idx >= 0 && *idx < n && pts[static_cast<size_t>(*idx)].lat == v.lat
                && pts[static_cast<size_t>(*idx)].lon == v.lon)
                s = {static_cast<int>(*idx), 0.0};
            else
                s = place(pts, km, v.lat, v.lon,
                          v.distance ? std::optional<double>(*v.distance * to_km) : std::nullopt);
        }
        if (s.metres > FAR_FROM_TRACK_M)
            r.far.push_back({k + 1, s.idx, s.metres});
        if (holder[static_cast<size_t>(s.idx)] >= 0) {
            // The nearest free point, the one after first.
            int found = -1;
            for (int d = 1; d < n && found < 0; ++d) {
                if (s.idx + d < n && holder[static_cast<size_t>(s.idx + d)] < 0)
                    found = s.idx + d;
                else if (s.idx - d >= 0 && holder[static_cast<size_t>(s.idx - d)] < 0)
                    found = s.idx - d;
            }
            r.moved.push_back({k + 1, found, s.metres});
            if (found < 0)
                continue;
            s.idx = found;
        }
        holder[static_cast<size_t>(s.idx)] = k;
    }

    // The start and the finish are notes, as on every track this program loads; a file of our
    // own says itself where its notes are.
    bool own_file = false;
    for (const Wpt &v : wpts)
        own_file = own_file || v.record.is_object();
    Json notes = Json::array();
    int num = 0;
    for (int i = 0; i < n; ++i) {
        const int k = holder[static_cast<size_t>(i)];
        if (k < 0 && (own_file || (i != 0 && i != n - 1)))
            continue;
        Json o = Json::object();
        o["num"] = ++num;
        o["idx"] = i;
        if (k >= 0) {
            const Wpt &v = wpts[static_cast<size_t>(k)];
            if (v.record.is_object()) {
                for (auto it = v.record.begin(); it != v.record.end(); ++it)
                    if (it.key() != "num" && it.key() != "idx")
                        o[it.key()] = it.value();
                ++r.restored;
            } else {
                o["testo"] = sstr(v.desc);
                o["cap_hdr"] = v.cap ? Json(*v.cap) : Json();
                Json st = v.stage;
                if (v.reset)
                    st["reset"] = *v.reset * to_km;
                if (v.dz_speed && !st.contains("speed"))
                    st["speed"] = *v.dz_speed;
                if (!st.empty())
                    o["stage"] = stage::normalized(st);
                Json pic = Json::object();
                if (is_drawing(v.tulip))
                    pic["tulip"] = sstr(v.tulip);
                if (is_drawing(v.notes))
                    pic["notes"] = sstr(v.notes);
                if (!pic.empty())
                    o["picture"] = std::move(pic);
            }
        }
        notes.push_back(std::move(o));
    }

    Json tr = Json::array();
    tr.get_ref<Json::array_t &>().reserve(pts.size());
    for (const gpx::LatLon &p : pts)
        tr.push_back(Json{{"lat", p.lat}, {"lon", p.lon}});

    Json meta = Json::object();
    meta["titolo"] = sstr(title);
    r.document = Json::object();
    r.document["meta"] = std::move(meta);
    r.document["notes"] = std::move(notes);
    r.document["track"] = std::move(tr);
    return r;
}

ImportResult import_file(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return refused(Refusal::Unreadable, f.errorString());
    const QByteArray bytes = f.readAll();
    if (f.error() != QFileDevice::NoError)
        return refused(Refusal::Unreadable, f.errorString());
    ImportResult r = import_gpx(bytes);
    if (r.ok() && r.title.isEmpty()) {
        r.title = QFileInfo(path).completeBaseName();
        r.document["meta"]["titolo"] = sstr(r.title);
    }
    return r;
}

QString refusal_text(const ImportResult &r, const QString &file, const QString &lang)
{
    const QString name = QFileInfo(file).fileName();
    const auto say = [&](const char *key) {
        return i18n::added(lang, QString::fromLatin1(key),
                           {{QStringLiteral("file"), name}, {QStringLiteral("err"), r.detail},
                            {QStringLiteral("n"), r.detail}, {QStringLiteral("mb"), int(MAX_DRAWING_BYTES >> 20)}});
    };
    switch (r.refusal) {
    case Refusal::None:
        return {};
    case Refusal::Unreadable:
        return say("import.unreadable");
    case Refusal::NotGpx:
        return say("import.not_gpx");
    case Refusal::Malformed:
        return say("import.malformed");
    case Refusal::BeyondLimits:
        return say("import.beyond_limits");
    case Refusal::NoWaypoint:
        return say("import.no_waypoint");
    case Refusal::DrawingTooLarge:
        return say("import.drawing_too_large");
    }
    return {};
}

QStringList report_texts(const ImportResult &r, const QString &lang)
{
    QStringList out;
    for (const Placement &p : r.far)
        out << i18n::added(lang, QStringLiteral("import.far"),
                           {{QStringLiteral("n"), p.waypoint},
                            {QStringLiteral("m"), static_cast<int>(std::lround(p.metres))}});
    for (const Placement &p : r.moved)
        out << i18n::added(lang, p.idx < 0 ? QStringLiteral("import.lost") : QStringLiteral("import.moved"),
                           {{QStringLiteral("n"), p.waypoint}});
    return out;
}

bool import_roadbook(const QString &path, const QString &lang, const roadbook::IconResolver &resolve,
                     roadbook::OpenedRoadbook *out, ImportResult *result, QString *message)
{
    *result = import_file(path);
    if (!result->ok()) {
        *message = refusal_text(*result, path, lang);
        return false;
    }
    try {
        *out = roadbook::read_document(result->document, path, resolve);
    } catch (const std::exception &e) {
        // Only a record of our own export, altered by hand, can hold a value the reader refuses.
        ImportResult bad;
        bad.refusal = Refusal::Malformed;
        bad.detail = QString::fromUtf8(e.what());
        *message = refusal_text(bad, path, lang);
        return false;
    }
    return true;
}

} // namespace openrally
