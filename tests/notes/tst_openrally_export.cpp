// The OpenRally GPX writer: the format's own schema, the values written, texts and drawings.
#include "diagram/icon_library.h"
#include "notes/export_pack.h"
#include "notes/openrally_export.h"
#include "support/files.h"
#include "support/hostile.h"
#include "support/track_fixtures.h"

#include <QBuffer>
#include <QDir>
#include <QPainter>
#include <QProcess>
#include <QSvgRenderer>
#include <QTemporaryDir>
#include <QXmlStreamReader>
#include <QtTest>

#include <cerrno>
#include <cmath>
#include <cstring>

// Tracks built in code go through OpenRallyWriter, and what comes out is read back in separate
// ways: parse for the GPX values, svg_parts and Qt's SVG renderer for the drawings, and xmllint
// for the format's schema. export_bytes is the usual way in and hands the writer two callbacks,
// style_of for road-type pens and program_icon for icon images. Schema checks are skipped where
// the schema folder is absent; in tests that also check values the skip comes last, so the values
// are checked either way. The metatype lets the CAP table hold Json headings.
Q_DECLARE_METATYPE(Json)

namespace {

// parse and stage_elements recognise the format's elements by this namespace and not by their
// prefix, which is free to change in XML.
const QString OR_NS = QStringLiteral("http://www.openrally.org/xmlschemas/GpxExtensions/v1.0.3");

// n points along the equator, 0.01 degrees apart: segment lengths are R * 0.01 * pi / 180.
TrackStore equator(int n, const std::vector<int> &wps)
{
    return fixtures::track(n, wps, [](int i) { return gpx::LatLon{0.0, i * 0.01}; });
}

Json style_of(const Json &code)
{
    // The range is tested before the cast, so a large number cannot wrap into a valid code. 4
    // keeps its own style; 5, -1 or a code that is no integer gets style 0.
    const auto c = jsonutil::as_integer(code);
    return road_type_style(c && *c >= 0 && *c <= 4 ? static_cast<int>(*c) : 0);
}

// Icons are looked for by name in the built program folder only.
QImage program_icon(const Json &icon)
{
    // The checks run from left to right, and each one makes the next possible: an array has no
    // keys to look up, and get<std::string> throws on a value that is not text.
    const QString file = icon.is_object() && icon.contains("file") && icon["file"].is_string()
                           ? QString::fromStdString(icon["file"].get<std::string>())
                           : QString();
    const auto path = resolve_icon_path(exportpack::ref_base_name(file), QStringLiteral(QV_PROGRAM_DIR), QString());
    // An icon that is not found becomes a null image and not an error.
    return path ? QImage(*path) : QImage();
}

Json icon(const char *name, double x, double y, double angle, bool flip)
{
    return Json{{"file", std::string(QV_PROGRAM_DIR "/Icons/") + name}, {"pos", {x, y}}, {"angle", angle},
                {"flipX", flip}, {"size", 28}, {"name", name}};
}

QByteArray export_bytes(const TrackStore &store, const QString &title, int *written = nullptr)
{
    // The buffer writes straight into this array, so the array is declared first and outlives it.
    QByteArray out;
    QBuffer buf(&out);
    buf.open(QIODevice::WriteOnly);
    openrally::OpenRallyWriter w(store, title, style_of, program_icon);
    // A failed write gives an empty array and leaves *written alone. Tests therefore check that
    // the bytes are not empty, or that they parse, before relying on them.
    if (!w.write(&buf))
        return {};
    if (written)
        *written = w.waypoints_written();
    return out;
}

// The roadbooks the schema is asked about.
enum class Book { no_notes, full, hostile_texts };

TrackStore book(Book which)
{
    switch (which) {
    case Book::no_notes:
        return equator(4, {});
    case Book::full: {
        // Point 3 is pulled back to the west: its longitude is 7.0 + 0.0021 - 0.002 = 7.0001,
        // behind point 2 at 7.0014, and point 4 goes on to 7.0028. The doubled-back stretch makes
        // the distance along the track longer than the straight line.
        TrackStore db = fixtures::track(7, {0, 2, 4, 6}, [](int i) {
            static const double lat[] = {45.0, 45.001, 45.0015, 45.0012, 45.002, 45.0031, 45.004};
            return gpx::LatLon{lat[i], 7.0 + i * 0.0007 - (i == 3 ? 0.002 : 0.0)};
        });
        // The headings are chosen for their rounding: 359.6 must come out as 360 and 92.5 as 92.
        db[0]->cap_hdr = 359.6;
        db[0]->cap_km = 1.25;
        db[2]->cap_hdr = 92.5;
        db[2]->road_type_in = 3;
        db[2]->road_type_out = 4;
        // The second branch has no "th", so the drawing must manage without a width of its own.
        db[2]->bivio = Json::array({Json{{"pivot", {0, 0}}, {"punta", {-40, -30}}, {"th", 4.0}},
                                    Json{{"pivot", {0, 20}}, {"punta", {45, 35}}}});
        db[2]->icone = Json::array({icon("a03_danger_3.png", -90, -70, 0, true),
                                    icon("t01_sand.png", 20, 10, 35, false)});
        // A single branch as a bare object, where point 2 has an array; both forms must be
        // accepted.
        db[4]->bivio = Json{{"pivot", {0, 0}}, {"punta", {30, -30}}, {"th", 1.5}};
        db[4]->icone = Json::array({icon("a01_danger_1.png", 30, -50, -120, true)});
        db[4]->cap_hdr = -10.0;  // a hand-made file
        db[6]->icone = Json::array({icon("a02_danger_2.png", 60, 20, 90, false)});
        db[6]->testo = QStringLiteral("Arrivo");
        return db;
    }
    case Book::hostile_texts: {
        TrackStore db = equator(3, {0, 2});
        // Holds the markup characters, the sequence that would end a CDATA section, a character
        // beyond 16 bits and a control character that XML 1.0 forbids.
        db[0]->testo = QStringLiteral("A & B < C ]]> D \u00e8 \u00f1 \u00ba \U0001F3CD\x01 fine");
        // Starts with a CDATA opening of its own, then has both kinds of quotes, a line break and
        // Chinese characters.
        db[2]->testo = QStringLiteral("<![CDATA[ x ]]> \"q\" 'a'\n\u4e2d\u6587");
        return db;
    }
    }
    // Each enumerator returns above; this is reached only by a value outside the enum.
    return {};
}

QString openrally_dir() { return QStringLiteral(QV_OPENRALLY_DIR); }

// xmllint against the format's own wrapper schema, run from its folder as the format says.
QString validate(const QString &file)
{
    QProcess p;
    // The schema is named relative to this folder, and so must be whatever it includes.
    p.setWorkingDirectory(openrally_dir() + QStringLiteral("/cross-country"));
    p.start(QStringLiteral("xmllint"), {QStringLiteral("--noout"), QStringLiteral("--schema"),
                                         QStringLiteral("test_wrapper.xsd"), file});
    // Also false when xmllint could not be started, so a machine without it gets a failure with a
    // reason and not a pass. An empty result from this function means the file is valid.
    if (!p.waitForFinished(60000))
        return QStringLiteral("xmllint did not run: ") + p.errorString();
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return QString::fromUtf8(p.readAllStandardError());
    return {};
}

struct Wpt {
    double lat = 0, lon = 0;
    QString name, desc;
    // Keyed by the local name without prefix; if an element came twice, the later text would
    // replace the earlier.
    std::map<QString, QString> ext;  // openrally element -> its text
};

struct Parsed {
    QString title, trk_name, units, total;
    std::vector<Wpt> wpts;
    std::vector<std::pair<double, double>> trkpts;
    // Stays false until the whole input has been read without an XML error.
    bool ok = false;
};

// Keeps the names of the open elements in a list and picks values by their full path, so that a
// name under metadata, trk or wpt is not taken for another. Anything at a path not listed is
// passed over.
Parsed parse(const QByteArray &bytes)
{
    Parsed r;
    QXmlStreamReader x(bytes);
    QStringList path;
    while (!x.atEnd()) {
        x.readNext();
        if (x.isStartElement()) {
            path << x.name().toString();
            const QString where = path.join(QLatin1Char('/'));
            const auto attrs = x.attributes();
            if (where == QLatin1String("gpx/wpt")) {
                r.wpts.push_back({attrs.value("lat").toDouble(), attrs.value("lon").toDouble(), {}, {}, {}});
            } else if (where == QLatin1String("gpx/trk/trkseg/trkpt")) {
                r.trkpts.emplace_back(attrs.value("lat").toDouble(), attrs.value("lon").toDouble());
            } else if (where == QLatin1String("gpx/metadata/name")) {
                r.title = x.readElementText();
                // readElementText also consumes the end tag, so the end branch below never sees
                // it. The name has to be taken off here, or each later path would be one level too
                // deep and match nothing.
                path.removeLast();
            } else if (where == QLatin1String("gpx/trk/name")) {
                r.trk_name = x.readElementText();
                path.removeLast();
            } else if (where == QLatin1String("gpx/metadata/extensions/units")) {
                r.units = x.readElementText();
                path.removeLast();
            } else if (where == QLatin1String("gpx/metadata/extensions/distance")) {
                r.total = x.readElementText();
                path.removeLast();
            } else if (where == QLatin1String("gpx/wpt/name")) {
                r.wpts.back().name = x.readElementText();
                path.removeLast();
            } else if (where == QLatin1String("gpx/wpt/desc")) {
                r.wpts.back().desc = x.readElementText();
                path.removeLast();
            } else if (path.size() == 4 && where.startsWith(QLatin1String("gpx/wpt/extensions/"))
                       && x.namespaceUri() == OR_NS) {
                // By default readElementText reports an error when it meets a child element. A
                // drawing must therefore stand in the file as text, not as nested SVG elements, or
                // the parse ends with ok false.
                r.wpts.back().ext[path.last()] = x.readElementText();
                path.removeLast();
            }
        } else if (x.isEndElement()) {
            path.removeLast();
        }
    }
    r.ok = !x.hasError();
    return r;
}

// Every text of an SVG's <text> elements, and every href it holds.
struct SvgParts {
    QStringList texts, hrefs;
    bool ok = false;
};
SvgParts svg_parts(const QString &svg)
{
    SvgParts s;
    QXmlStreamReader x(svg);
    while (!x.atEnd()) {
        x.readNext();
        if (!x.isStartElement())
            continue;
        // name() has no prefix, so xlink:href is caught as href. Values with url( are collected
        // too, which brings in references made from a fill or a style; the caller then holds them
        // to the same rule as images.
        for (const auto &a : x.attributes())
            if (a.name() == QLatin1String("href") || a.name().endsWith(QLatin1String("href"))
                || a.value().contains(QLatin1String("url(")))
                s.hrefs << a.value().toString();
        if (x.name() == QLatin1String("text"))
            s.texts << x.readElementText();
    }
    s.ok = !x.hasError() && !svg.isEmpty();
    return s;
}

// On the equator the great-circle distance is simply radius times angle. For 0.03 degrees that is
// 6371 * 0.03 * pi / 180 = 3.336 km, written as 3.34.
double equator_km(double degrees) { return 6371.0 * degrees * M_PI / 180.0; }

} // namespace

class TestOpenRallyExport : public QObject {
    Q_OBJECT

private slots:
    void schema_data()
    {
        QTest::addColumn<QString>("source");  // "example" or a roadbook
        QTest::addColumn<int>("which");
        // The format's own example goes through the same validator. If this row fails, the setup
        // is at fault and the other rows say nothing about the writer.
        QTest::newRow("the format's example") << "example" << 0;
        QTest::newRow("no notes") << "book" << int(Book::no_notes);
        QTest::newRow("CAP, branches, icons, danger") << "book" << int(Book::full);
        QTest::newRow("title and texts with & < ]]> and non-ASCII") << "book" << int(Book::hostile_texts);
    }
    void schema()
    {
        // Looks for the very schema file that validate names, so a folder without it counts as no
        // schemas.
        if (!QFileInfo(openrally_dir() + QStringLiteral("/cross-country/test_wrapper.xsd")).isFile())
            QSKIP(qPrintable(QStringLiteral("OpenRally schemas not found in ") + openrally_dir()
                             + QStringLiteral(": validation skipped")));
        QFETCH(QString, source);
        QFETCH(int, which);
        QTemporaryDir tmp;
        QString file = openrally_dir() + QStringLiteral("/cross-country/example.gpx");
        if (source == QLatin1String("book")) {
            file = tmp.filePath(QStringLiteral("out.gpx"));
            put(file, export_bytes(book(Book(which)), QStringLiteral("Giro & <Lago> ]]> Citt\u00e0 \u00d1")));
            // export_bytes gives nothing on failure; this separates a failed export from one the
            // schema rejects.
            QVERIFY(QFileInfo(file).size() > 0);
        }
        const QString err = validate(file);
        QVERIFY2(err.isEmpty(), qPrintable(err));
    }

    // The validator must refuse what the format does not allow, or the table above proves
    // nothing.
    void schema_refuses_a_broken_file()
    {
        if (!QFileInfo(openrally_dir() + QStringLiteral("/cross-country/test_wrapper.xsd")).isFile())
            QSKIP("OpenRally schemas not found: validation skipped");
        QTemporaryDir tmp;
        QByteArray bytes = export_bytes(book(Book::full), QStringLiteral("x"));
        // The first note's heading of 359.6 is written as 360, the largest value allowed, so 361
        // is wrong by the smallest step.
        bytes.replace("<openrally:cap>360</openrally:cap>", "<openrally:cap>361</openrally:cap>");
        // Had the replacement found nothing, the file would still be valid and the refusal would
        // not be tested.
        QVERIFY(bytes.contains("<openrally:cap>361"));
        put(tmp.filePath(QStringLiteral("bad.gpx")), bytes);
        QVERIFY(!validate(tmp.filePath(QStringLiteral("bad.gpx"))).isEmpty());
    }

    // Each kind of stage value as its element in the waypoint's extensions, in the order of the
    // keys, beside the danger the icons give (a danger of its own replaces that one); keys of no
    // element stay out. Every file still passes the format's schema.
    void stage_elements_data()
    {
        // Expected entries read name[attributes]:text, with the parts that are empty left out. The
        // "danger:3" in most rows comes from the a03_danger_3 icon that the test puts on the note.
        QTest::addColumn<QByteArray>("stage");
        QTest::addColumn<QStringList>("elements");
        // The test sorts the attributes before comparing, so clear comes before name and open
        // whatever order the writer uses.
        QTest::newRow("waypoint with radii and name")
            << QByteArray(R"({"wpm": {"name": "1", "open": 1000, "clear": 50}})")
            << QStringList{"danger:3", "wpm[clear=50,name=1,open=1000]"};
        // An empty object still gives its element, just without attributes.
        QTest::newRow("every waypoint element")
            << QByteArray(R"({"wpm": {}, "wps": {}, "wpe": {}, "wpv": {}, "wpc": {}, "wpp": {}, "wpn": {}, "dss": {},
                              "ass": {}, "dz": {}, "fz": {}, "dt": {}, "ft": {}, "fn": {}, "checkpoint": {"clear": 30}})")
            << QStringList{"danger:3", "wpm", "wps", "wpe", "wpv", "wpc", "wpp", "wpn", "dss", "ass",
                           "dz", "fz", "dt", "ft", "fn", "checkpoint[clear=30]"};
        // speed is given first and expected last: the order comes from the format, not from how
        // the value was typed.
        QTest::newRow("speed zone start") << QByteArray(R"({"speed": 50, "dz": {"open": 200}})")
                                          << QStringList{"danger:3", "dz[open=200]", "speed:50"};
        QTest::newRow("danger of its own wins over the icons") << QByteArray(R"({"danger": 1})")
                                                               << QStringList{"danger:1"};
        QTest::newRow("reset with a fraction") << QByteArray(R"({"reset": 12.25})") << QStringList{"danger:3", "reset:12.25"};
        QTest::newRow("reset whole") << QByteArray(R"({"reset": 3})") << QStringList{"danger:3", "reset:3"};
        // The shortest form of this number has an exponent, which the schema's decimal type
        // forbids, so three fixed decimals are expected and the value reads as zero.
        QTest::newRow("reset too small for plain digits") << QByteArray(R"({"reset": 1e-7})")
                                                          << QStringList{"danger:3", "reset:0.000"};
        // Zero seconds is a value like any other: stop is written as 0 and not taken for missing.
        QTest::newRow("seconds") << QByteArray(R"({"neutralization": 900, "stop": 0})")
                                 << QStringList{"danger:3", "stop:0", "neutralization:900"};
        QTest::newRow("time control") << QByteArray(R"({"timecontrol": {"allowed": 45}})")
                                      << QStringList{"danger:3", "timecontrol[allowed=45]"};
        QTest::newRow("every marker")
            << QByteArray(R"({"fuel": true, "show_coordinates": true, "medical": true, "helicopter": true,
                              "police": true, "fire": true, "spectators": true, "media": true})")
            << QStringList{"danger:3", "fuel", "show_coordinates", "medical", "helicopter", "police", "fire",
                           "spectators", "media"};
        // Unknown names are dropped at both levels: the whole x-org key, and the extra attribute
        // inside wps, whose open value is still written.
        QTest::newRow("keys of no element left out")
            << QByteArray(R"({"x-org": {"a": 1}, "wps": {"open": 800, "extra": 5}})")
            << QStringList{"danger:3", "wps[open=800]"};
        // The doubled backslashes leave JSON escapes in the bytes, so the control character and
        // the accented letter appear only once the JSON is parsed. The first is dropped and the
        // second kept.
        QTest::newRow("name with & < > and a control character")
            << QByteArray("{\"wpc\": {\"name\": \"A & <B> \\u0001\\u00e8\"}}")
            << QStringList{"danger:3", QStringLiteral("wpc[name=A & <B> \u00e8]")};
        // The keys are given in reverse and expected in the format's order. The danger of 2 stands
        // in its usual place and replaces the icon's 3.
        QTest::newRow("every key at once")
            << QByteArray(R"({"media": true, "spectators": true, "fire": true, "police": true, "helicopter": true,
                              "medical": true, "show_coordinates": true, "fuel": true, "timecontrol": {"allowed": 0},
                              "neutralization": 60, "stop": 5, "reset": 0.5, "danger": 2, "speed": 30,
                              "checkpoint": {}, "fn": {}, "ft": {}, "dt": {}, "fz": {}, "dz": {}, "ass": {}, "dss": {},
                              "wpn": {}, "wpp": {}, "wpc": {}, "wpv": {}, "wpe": {}, "wps": {"open": 800, "clear": 90},
                              "wpm": {"name": "M"}})")
            << QStringList{"wpm[name=M]", "wps[clear=90,open=800]", "wpe", "wpv", "wpc", "wpp", "wpn", "dss", "ass",
                           "dz", "fz", "dt", "ft", "fn", "checkpoint", "speed:30", "danger:2", "reset:0.5", "stop:5",
                           "neutralization:60", "timecontrol[allowed=0]", "fuel", "show_coordinates", "medical",
                           "helicopter", "police", "fire", "spectators", "media"};
    }
    void stage_elements()
    {
        QFETCH(QByteArray, stage);
        QFETCH(QStringList, elements);
        // All three points are notes but only the middle one gets a stage, so an element that
        // strayed to a neighbour would show.
        TrackStore db = equator(3, {0, 1, 2});
        db[1]->icone = Json::array({icon("a03_danger_3.png", 0, 0, 0, false)});
        db[1]->stage = Json::parse(stage.constData());
        const QByteArray bytes = export_bytes(db, QStringLiteral("Tappa"));
        QVERIFY(!bytes.isEmpty());

        // The elements of each waypoint's extensions but those every note has.
        std::vector<QStringList> got;
        QXmlStreamReader x(bytes);
        // depth counts the open elements: gpx 1, wpt 2, extensions 3 and the wanted elements 4.
        // The extensions of metadata also lie at depth 3 but come before the first wpt, while got
        // is still empty, and are left out for that reason. ext_depth is -1 outside a waypoint's
        // extensions.
        int depth = 0, ext_depth = -1;
        while (!x.atEnd()) {
            x.readNext();
            if (x.isStartElement()) {
                ++depth;
                if (x.name() == QLatin1String("wpt"))
                    got.emplace_back();
                else if (x.name() == QLatin1String("extensions") && !got.empty() && depth == 3)
                    ext_depth = depth;
                else if (ext_depth > 0 && depth == ext_depth + 1 && x.namespaceUri() == OR_NS) {
                    const QString name = x.name().toString();
                    QStringList attrs;
                    for (const auto &a : x.attributes())
                        attrs << a.name().toString() + QLatin1Char('=') + a.value().toString();
                    attrs.sort();
                    // Takes the end tag along, hence the --depth on the next line. Child elements
                    // are folded into the text here, so an unexpected one shows in the comparison.
                    const QString text = x.readElementText(QXmlStreamReader::IncludeChildElements);
                    --depth;
                    // These three stand on each note. cap is not filtered, because the notes of
                    // this track have no heading and must not get one.
                    if (name == QLatin1String("distance") || name == QLatin1String("tulip") || name == QLatin1String("notes"))
                        continue;
                    got.back() << name + (attrs.isEmpty() ? QString() : QLatin1Char('[') + attrs.join(QLatin1Char(',')) + QLatin1Char(']'))
                                          + (text.isEmpty() ? QString() : QLatin1Char(':') + text);
                }
            } else if (x.isEndElement()) {
                if (depth == ext_depth)
                    ext_depth = -1;
                --depth;
            }
        }
        QVERIFY2(!x.hasError(), qPrintable(x.errorString()));
        QCOMPARE(int(got.size()), 3);
        // Checks the neighbours as well, so values held over from one waypoint to the next would
        // be noticed.
        QCOMPARE(got[0], QStringList());
        QCOMPARE(got[1], elements);
        QCOMPARE(got[2], QStringList());

        if (!QFileInfo(openrally_dir() + QStringLiteral("/cross-country/test_wrapper.xsd")).isFile())
            QSKIP("OpenRally schemas not found: validation skipped");
        QTemporaryDir tmp;
        put(tmp.filePath(QStringLiteral("stage.gpx")), bytes);
        const QString err = validate(tmp.filePath(QStringLiteral("stage.gpx")));
        QVERIFY2(err.isEmpty(), qPrintable(err));
    }

    void values_of_the_full_roadbook()
    {
        const TrackStore db = book(Book::full);
        int written = -1;
        // The blanks around the title must be gone from both the metadata and the track name.
        const Parsed r = parse(export_bytes(db, QStringLiteral("  Giro  "), &written));
        QVERIFY(r.ok);
        QCOMPARE(r.title, QStringLiteral("Giro"));
        QCOMPARE(r.trk_name, QStringLiteral("Giro"));
        QCOMPARE(r.units, QStringLiteral("metric"));
        QCOMPARE(written, 4);
        QCOMPARE(int(r.wpts.size()), 4);

        // Distances from a haversine of the test's own.
        const auto hav = [](const TrackPoint &a, const TrackPoint &b) {
            const double r1 = a.lat_trackpoint * M_PI / 180, r2 = b.lat_trackpoint * M_PI / 180;
            const double dl = (b.lon_trackpoint - a.lon_trackpoint) * M_PI / 180;
            const double s = std::pow(std::sin((r2 - r1) / 2), 2) + std::cos(r1) * std::cos(r2) * std::pow(std::sin(dl / 2), 2);
            return 2 * 6371.0 * std::asin(std::sqrt(s));
        };
        std::vector<double> cum{0.0};
        // cum[i] is the distance from the start to point i over each point between, plain ones
        // included. A note's distance follows the track and not the line from note to note.
        for (size_t i = 1; i < db.size(); ++i)
            cum.push_back(cum.back() + hav(*db[i - 1], *db[i]));
        QCOMPARE(r.total, QString::number(cum.back(), 'f', 2));

        const int idx[] = {0, 2, 4, 6};
        // The stored headings 359.6, 92.5 and -10 become 360, 92 and 350. The last note has none,
        // and nullptr turns into an empty string, which equals the empty string used below for a
        // missing element.
        const char *cap[] = {"360", "92", "350", nullptr};
        // From the icons: none on the first note, then danger 3, 1 and 2. The sand icon beside
        // danger 3 on the second note has no level and must not disturb it.
        const char *danger[] = {nullptr, "3", "1", "2"};
        for (int k = 0; k < 4; ++k) {
            const Wpt &w = r.wpts[size_t(k)];
            // Waypoints are numbered 1 to 4 by note, not by the track points 0, 2, 4 and 6 they
            // stand on.
            QCOMPARE(w.name, QString::number(k + 1));
            QCOMPARE(w.lat, db[size_t(idx[k])]->lat_trackpoint);  // read back to the same double
            QCOMPARE(w.lon, db[size_t(idx[k])]->lon_trackpoint);
            QCOMPARE(w.ext.at(QStringLiteral("distance")), QString::number(cum[size_t(idx[k])], 'f', 2));
            QCOMPARE(w.ext.count(QStringLiteral("cap")) ? w.ext.at(QStringLiteral("cap")) : QString(),
                     QString::fromLatin1(cap[k]));
            QCOMPARE(w.ext.count(QStringLiteral("danger")) ? w.ext.at(QStringLiteral("danger")) : QString(),
                     QString::fromLatin1(danger[k]));
            QVERIFY(w.ext.count(QStringLiteral("tulip")) && w.ext.count(QStringLiteral("notes")));
        }
        QCOMPARE(r.wpts[3].desc, QStringLiteral("Arrivo"));
        QVERIFY(r.wpts[0].desc.isEmpty());

        // The track holds each point, while the waypoints are the notes alone.
        QCOMPARE(int(r.trkpts.size()), int(db.size()));
        for (size_t i = 0; i < db.size(); ++i) {
            QCOMPARE(r.trkpts[i].first, db[i]->lat_trackpoint);
            QCOMPARE(r.trkpts[i].second, db[i]->lon_trackpoint);
        }
    }

    void drawings_hold_only_embedded_png()
    {
        const Parsed r = parse(export_bytes(book(Book::full), QString()));
        int images = 0;
        for (const Wpt &w : r.wpts)
            for (const char *which : {"tulip", "notes"}) {
                // at() throws if the element is missing, so a note without one of its drawings
                // ends the test.
                const SvgParts s = svg_parts(w.ext.at(QString::fromLatin1(which)));
                QVERIFY2(s.ok, which);
                for (const QString &h : s.hrefs) {
                    QVERIFY2(h.startsWith(QLatin1String("data:image/png;base64,")), qPrintable(h.left(60)));
                    QImage img;
                    // The prefix checked above is 22 characters long. The rest must decode to a
                    // real PNG; a well-formed link to damaged data would fail here.
                    QVERIFY(img.loadFromData(QByteArray::fromBase64(h.mid(22).toLatin1()), "PNG"));
                    ++images;
                }
            }
        // Every placed icon that resolves appears once on its tulip and once in its notes.
        QCOMPARE(images, 2 * 4);
    }

    void texts_survive_escaping()
    {
        const TrackStore db = book(Book::hostile_texts);
        const QString title = QStringLiteral("Giro & <Lago> ]]> Citt\u00e0");
        const Parsed r = parse(export_bytes(db, title));
        QVERIFY(r.ok);
        QCOMPARE(r.title, title);
        QCOMPARE(int(r.wpts.size()), 2);
        // The control character cannot stand in XML and is the only thing dropped.
        const QString first = QString(db[0]->testo).remove(QChar(1));
        // The description keeps the line as typed. Only the drawing's words are compared loosely,
        // since it may break the lines elsewhere.
        QCOMPARE(r.wpts[0].desc, first);
        QCOMPARE(r.wpts[1].desc, db[2]->testo);
        // The drawing wraps the text onto lines: its words, in order, are the note's.
        const auto words = [](const QStringList &lines) {
            return lines.join(QLatin1Char(' ')).split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
        };
        // Both sides are cut at any white space, so neither the places where the drawing wraps nor
        // the note's own line break matter, while a lost or swapped word does.
        QCOMPARE(words(svg_parts(r.wpts[0].ext.at(QStringLiteral("notes"))).texts), words({first}));
        QCOMPARE(words(svg_parts(r.wpts[1].ext.at(QStringLiteral("notes"))).texts), words({db[2]->testo}));
    }

    // The note column's drawing holds the whole text, wrapped onto two lines as the row wraps
    // it: rendered by Qt's SVG reader on a canvas three times the drawing's size, no ink falls
    // outside the drawing's frame, and the text's ink lies on two separate lines.
    void notes_text_inside_the_drawing_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("cap");
        QTest::newRow("40 characters") << QStringLiteral("Al bivio a destra, poi dritto sul ponte.") << false;
        QTest::newRow("50 characters") << QStringLiteral("Al bivio tenere la destra e seguire la pista larga") << false;
        QTest::newRow("50 characters and the CAP header")
            << QStringLiteral("Al bivio tenere la destra e seguire la pista larga") << true;
        QTest::newRow("50 capitals") << QStringLiteral("ATTENZIONE MOLTO PERICOLOSO WADI PROFONDO MMMWWWOO") << true;
        // With no space to break at, the word itself has to be divided to stay inside the frame.
        QTest::newRow("one word of 50 characters") << QString(50, QLatin1Char('m')) << false;
    }
    void notes_text_inside_the_drawing()
    {
        QFETCH(QString, text);
        QFETCH(bool, cap);
        // Keeps new rows within the lengths for which two lines are expected.
        QVERIFY(text.size() >= 40 && text.size() <= 50);
        // No icons are given, so the image callback can stay empty.
        const QString svg = openrally::notes_svg(text, cap ? std::optional<QString>(QStringLiteral("CAP 360\u00ba  km 12.34"))
                                                           : std::nullopt,
                                                 Json::array(), {});
        QSvgRenderer renderer(svg.toUtf8());
        QVERIFY(renderer.isValid());
        const QSize d = openrally::DRAWING_SIZE;
        QCOMPARE(renderer.viewBox(), QRect(QPoint(0, 0), d));
        // A view three times as large, with the drawing in its middle.
        renderer.setViewBox(QRect(-d.width(), -d.height(), 3 * d.width(), 3 * d.height()));
        // The image grows by the same factor as the view, so one drawing unit is still one pixel
        // and the drawing starts at (width, height). Text that runs over an edge lands in the
        // margin, where it can be counted, and is not clipped away.
        QImage img(3 * d.width(), 3 * d.height(), QImage::Format_RGB32);
        img.fill(Qt::white);
        {
            // The painter lives in a block of its own so that it has finished before the pixels
            // are read.
            QPainter p(&img);
            renderer.render(&p);
        }
        const QRect frame(QPoint(d.width(), d.height()), d);
        const auto ink = [](QRgb c) { return qGray(c) < 200; };
        // Red pixels count as ink against the frame but not towards the lines of text, so the red
        // CAP header does not make a third line.
        const auto red = [](QRgb c) { return qRed(c) > qGreen(c) + 60; };
        int outside = 0;
        std::vector<int> text_rows(size_t(img.height()), 0);
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x) {
                const QRgb c = img.pixel(x, y);
                if (!ink(c) && !red(c))
                    continue;
                if (!frame.contains(x, y))
                    ++outside;
                else if (!red(c))
                    ++text_rows[size_t(y)];
            }
        QCOMPARE(outside, 0);
        // Lines of text: runs of pixel rows holding text ink, apart by at least one clear row.
        int lines = 0;
        // A line begins at a row with ink whose upper neighbour has none. Ink in rows 170 to 180
        // and 186 to 196 would make two lines.
        for (int y = 0; y < img.height(); ++y)
            if (text_rows[size_t(y)] > 0 && (y == 0 || text_rows[size_t(y) - 1] == 0))
                ++lines;
        QCOMPARE(lines, 2);
    }

    // Coordinates in a form every schema reader takes: xs:decimal without exponent and within
    // the digits a validator holds (at most 15 decimals), for the ends of the ranges and for
    // values so small that their shortest fixed form has 25 or more decimals. Positions with
    // 15 decimals or fewer are written as before, shortest.
    void coordinates_every_validator_takes_data()
    {
        QTest::addColumn<double>("lat");
        QTest::addColumn<double>("lon");
        QTest::addColumn<QString>("lat_text");
        QTest::addColumn<QString>("lon_text");
        QTest::newRow("smallest") << -90.0 << -180.0 << "-90" << "-180";
        // The double just below 180 has 14 decimals in its shortest form, so it is written whole
        // and must not be rounded up to 180.
        QTest::newRow("largest") << 90.0 << std::nextafter(180.0, 0.0) << "90" << "179.99999999999997";
        // GPX longitudes stop short of 180; the same meridian is written from the other side.
        QTest::newRow("180 is -180") << 0.5 << 180.0 << "0.5" << "-180";
        // The value is 0.00000000123456789...; the fifteenth decimal is the 7, which the digits
        // after it round up to 8.
        QTest::newRow("a nanometre and less") << 1.2345678901234566e-9 << -1.2345678901234566e-9
                                              << "0.000000001234568" << "-0.000000001234568";
        // 4.9e-16 is under half of the last decimal kept, so both signs become zero, and the
        // negative one must not be written as "-0".
        QTest::newRow("rounded away") << 4.9e-16 << -4.9e-16 << "0" << "0";
        QTest::newRow("sub-normal") << std::numeric_limits<double>::denorm_min()
                                    << -std::numeric_limits<double>::denorm_min() << "0" << "0";
        QTest::newRow("smallest normal") << std::numeric_limits<double>::min() << 1e-300 << "0" << "0";
        QTest::newRow("15 decimals kept") << 45.123456789012344 << 7.000000000000001
                                          << "45.123456789012344" << "7.000000000000001";
        // One decimal too many: ...3456 rounds to ...346, and -1.2e-15 keeps only its leading 1 in
        // the fifteenth place.
        QTest::newRow("16 decimals cut") << 0.1234567890123456 << -0.0000000000000012
                                         << "0.123456789012346" << "-0.000000000000001";
    }
    void coordinates_every_validator_takes()
    {
        QFETCH(double, lat);
        QFETCH(double, lon);
        QFETCH(QString, lat_text);
        QFETCH(QString, lon_text);
        // The tested position is the last point and a note, so its coordinates have to appear in
        // two elements. The points before it are ordinary ones.
        TrackStore db = fixtures::track(3, {0, 2}, [&](int i) {
            return i == 2 ? gpx::LatLon{lat, lon} : gpx::LatLon{45.0, 7.0 + i * 0.001};
        });
        const QByteArray bytes = export_bytes(db, QStringLiteral("x"));
        QVERIFY(!bytes.isEmpty());
        // Compared as text, not as numbers, because the written form is what matters here; a
        // parsed number would hide an exponent.
        const QByteArray attrs = "lat=\"" + lat_text.toLatin1() + "\" lon=\"" + lon_text.toLatin1() + "\"";
        QCOMPARE(bytes.count(attrs), 2);  // the note's wpt and its trkpt
        if (!QFileInfo(openrally_dir() + QStringLiteral("/cross-country/test_wrapper.xsd")).isFile())
            QSKIP("OpenRally schemas not found: validation skipped");
        QTemporaryDir tmp;
        const QString file = tmp.filePath(QStringLiteral("coords.gpx"));
        put(file, bytes);
        const QString err = validate(file);
        QVERIFY2(err.isEmpty(), qPrintable(err));
    }

    // Branch ends, widths, icon anchors and angles of 1e300 (a hand-made file): the drawings
    // carry no number beyond the drawable range (a million pixels; the widest pen 1024), the
    // CAP is the heading the value names, and the file stays valid.
    void huge_numbers_drawn_clamped()
    {
        TrackStore db = equator(4, {1, 2});
        db[1]->cap_hdr = 1e300;
        // The ends of the first branch can still be subtracted, but squaring their difference
        // overflows. In the second even the difference does: 1.7e308 + 1.7e308 is beyond a double
        // and gives infinity. Clamping only the final result would be too late for either if a NaN
        // had formed by then.
        db[1]->bivio = Json::array({Json{{"pivot", {1e300, -1e300}}, {"punta", {-1e300, 1e300}}, {"th", 1e300}},
                                    Json{{"pivot", {1.7e308, -1.7e308}}, {"punta", {-1.7e308, 1.7e308}}}});
        db[1]->icone = Json::array({icon("t01_sand.png", 1e300, -1e300, 1e300, true)});
        db[2]->cap_hdr = -1e300;
        const QByteArray bytes = export_bytes(db, QStringLiteral("x"));
        const Parsed r = parse(bytes);
        QVERIFY(r.ok);
        QCOMPARE(int(r.wpts.size()), 2);
        // The remainder of so large a number is not one to work out by hand, so the shared helper
        // gives it.
        QCOMPARE(r.wpts[0].ext.at(QStringLiteral("cap")), QString::number(whole_mod_360(1e300)));
        QCOMPARE(r.wpts[1].ext.at(QStringLiteral("cap")), QString::number(whole_mod_360(-1e300)));
        const QString tulip = r.wpts[0].ext.at(QStringLiteral("tulip"));
        QVERIFY(tulip.contains(QStringLiteral("data:image/png")));  // the icon is drawn
        QXmlStreamReader x(tulip);
        // The exponent belongs to the pattern, so that 1e300 is read as one number and not as a
        // harmless 1 and 300.
        static const QRegularExpression number(QStringLiteral("-?[0-9.]+(e[-+]?[0-9]+)?"));
        int numbers = 0;
        while (!x.atEnd()) {
            x.readNext();
            if (!x.isStartElement())
                continue;
            for (const auto &a : x.attributes()) {
                // Base64 data and hex colours contain digits that are no measurements and would be
                // picked up as numbers.
                if (a.name().endsWith(QLatin1String("href")) || a.value().startsWith(QLatin1Char('#')))
                    continue;  // images and colours
                const double limit = a.name() == QLatin1String("stroke-width") ? 1024.0 : 1048576.0 + 220.0;
                for (auto it = number.globalMatch(a.value()); it.hasNext();) {
                    const QString n = it.next().captured();
                    const double v = n.toDouble();
                    ++numbers;
                    // The icon's angle stays at 1e300, so this transform cannot be held to the
                    // limit; its two anchor values are checked by themselves.
                    if (a.name() == QLatin1String("transform") && x.name() == QLatin1String("image"))
                        continue;  // checked below
                    QVERIFY2(std::isfinite(v) && std::fabs(v) <= limit,
                             qPrintable(QStringLiteral("%1=\"%2\"").arg(a.name().toString(), a.value().toString())));
                }
            }
            if (x.name() == QLatin1String("image")) {
                // translate(x y) rotate(a) scale(-1 1): the anchor is clamped, the angle kept.
                const QStringList parts = x.attributes().value(QStringLiteral("transform")).toString().split(
                    QRegularExpression(QStringLiteral("[() ]+")), Qt::SkipEmptyParts);
                // Splitting at brackets and blanks puts the word translate at 0, x at 1 and y at
                // 2. value() gives an empty string for a missing part, so a short transform fails
                // the comparison and does not read past the list.
                QCOMPARE(parts.value(0), QStringLiteral("translate"));
                QCOMPARE(parts.value(1).toDouble(), 1048576.0);
                QCOMPARE(parts.value(2).toDouble(), -1048576.0);
            }
        }
        QVERIFY(x.error() == QXmlStreamReader::NoError);
        // Guards the loop itself: with no numbers found, each check in it would have passed
        // unseen.
        QVERIFY(numbers > 20);
        if (!QFileInfo(openrally_dir() + QStringLiteral("/cross-country/test_wrapper.xsd")).isFile())
            QSKIP("OpenRally schemas not found: validation skipped");
        QTemporaryDir tmp;
        put(tmp.filePath(QStringLiteral("huge.gpx")), bytes);
        const QString err = validate(tmp.filePath(QStringLiteral("huge.gpx")));
        QVERIFY2(err.isEmpty(), qPrintable(err));
    }

    void xml_safe_data()
    {
        QTest::addColumn<QString>("in");
        QTest::addColumn<QString>("out");
        // Tab, carriage return and line feed are the control characters XML allows, and a
        // surrogate pair is one whole character, so all of them stay.
        QTest::newRow("plain and non-ASCII") << QStringLiteral("a\u00e8\U0001F3CD\tb\r\n") << QStringLiteral("a\u00e8\U0001F3CD\tb\r\n");
        // The literal is split because a hex escape takes in as many hex digits as follow: "\x1fb"
        // would be read as a single character.
        QTest::newRow("controls") << QStringLiteral("a\x01\x1f" "b") << QStringLiteral("ab");
        // Put together from QChar, since half a pair cannot be written in a string literal. Each
        // half is removed by itself and the letters around it stay.
        QTest::newRow("lone surrogates") << (QStringLiteral("a") + QChar(0xD800) + QStringLiteral("b") + QChar(0xDC00))
                                         << QStringLiteral("ab");
        QTest::newRow("non-characters") << (QStringLiteral("x") + QChar(0xFFFE) + QChar(0xFFFF)) << QStringLiteral("x");
    }
    void xml_safe()
    {
        QFETCH(QString, in);
        QFETCH(QString, out);
        QCOMPARE(openrally::xml_safe(in), out);
    }

    void cap_data()
    {
        QTest::addColumn<Json>("hdr");
        QTest::addColumn<int>("want");  // -1: no cap
        QTest::newRow("no header") << Json() << -1;
        // Rounding halves upwards would give 93. The numeric text further down, 45.5, goes up to
        // 46 by the same rule.
        QTest::newRow("half to even") << Json(92.5) << 92;
        // Rounding comes after the heading is brought into one turn, so 360 is left as it is and
        // not turned into 0.
        QTest::newRow("359.6 shows 360") << Json(359.6) << 360;
        QTest::newRow("numeric text") << Json("45.5") << 46;
        // -10 + 360 = 350; the 725 in the next row loses two full turns and leaves 5.
        QTest::newRow("negative, from a hand-made file") << Json(-10.0) << 350;
        QTest::newRow("beyond a turn") << Json(725.0) << 5;
        QTest::newRow("not a number") << Json("north") << -1;
    }
    void cap()
    {
        QFETCH(Json, hdr);
        QFETCH(int, want);
        TrackPoint p;
        p.cap_hdr = hdr;
        const auto got = openrally::note_cap(p);
        // -1 stands for no heading in the table; a real one is never negative, so the two cannot
        // be confused.
        QCOMPARE(got ? *got : -1, want);
    }

    // The danger table names the library's own danger icons, and only those.
    void danger_table_matches_the_library()
    {
        const QDir icons(QStringLiteral(QV_PROGRAM_DIR "/Icons"));
        const QStringList alerts = icons.entryList({QStringLiteral("a*.png")}, QDir::Files);
        // Three of these are danger icons, as counted below, so with four or more at least one
        // must be refused.
        QVERIFY(alerts.size() >= 4);
        int dangers = 0;
        for (const QString &name : alerts) {
            const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("danger_(\\d)\\.png$")).match(name);
            const auto level = danger_level(name);
            // Holds in both directions: a danger file the table lacks fails, and so does a level
            // given to another icon.
            QCOMPARE(level.has_value(), m.hasMatch());
            if (m.hasMatch()) {
                QCOMPARE(*level, m.captured(1).toInt());
                // The lookup ignores case, so a file name in capitals has the same level.
                QCOMPARE(danger_level(name.toUpper()), level);
                ++dangers;
            }
        }
        QCOMPARE(dangers, 3);
        // The ending alone is not enough: the same words after another prefix give no level.
        QVERIFY(!danger_level(QStringLiteral("t01_danger_1.png")));
    }

    void failed_save_leaves_nothing()
    {
        QTemporaryDir tmp;
        put(tmp.filePath(QStringLiteral("afile")), "x");
        const TrackStore db = book(Book::full);
        openrally::OpenRallyWriter w(db, QStringLiteral("t"), style_of, program_icon);
        // The target's folder is an ordinary file, so the save cannot even open its output.
        QVERIFY(!w.save(tmp.filePath(QStringLiteral("afile/out.gpx"))));
        QVERIFY(!w.errorString().isEmpty());
        QCOMPARE(read_all(tmp.filePath(QStringLiteral("afile"))), QByteArray("x"));
        QCOMPARE(QDir(tmp.path()).entryList(QDir::Files | QDir::NoDotAndDotDot), QStringList{QStringLiteral("afile")});

        // A good save replaces an old file whole.
        put(tmp.filePath(QStringLiteral("old.gpx")), QByteArray(100000, 'z'));
        // The same writer is used after its failed save, so it must start afresh and carry nothing
        // over.
        QVERIFY(w.save(tmp.filePath(QStringLiteral("old.gpx"))));
        // Comparing the whole file would show any z left from the old content. It also needs two
        // exports of one track to give the same bytes.
        QCOMPARE(read_all(tmp.filePath(QStringLiteral("old.gpx"))), export_bytes(db, QStringLiteral("t")));
    }

    // A full disk (the file-size limit stands in for it) leaves the old file as it was, no
    // temporary beside it, and a message in the system's words, not "Unknown error".
    void full_disk_keeps_the_old_file_and_says_why()
    {
        QTemporaryDir tmp;
        const QString path = tmp.filePath(QStringLiteral("old.gpx"));
        put(path, "the old export");
        const TrackStore db = book(Book::full);
        // The export must be well above the limit of 4096 set below, or the save would succeed and
        // test nothing.
        QVERIFY(export_bytes(db, QStringLiteral("t")).size() > 8192);
        openrally::OpenRallyWriter w(db, QStringLiteral("t"), style_of, program_icon);
        bool saved = true;
        {
            // The limit is in force only inside this block, so that the checks and the test's own
            // output are not cut short by it.
            FileSizeLimit limit(4096);
            saved = w.save(path);
        }
        QVERIFY(!saved);
        // EFBIG is the error the system gives for a write past the file-size limit.
        QCOMPARE(w.errorString(), QString::fromLocal8Bit(std::strerror(EFBIG)));
        QCOMPARE(read_all(path), QByteArray("the old export"));
        // Hidden files are listed too, since a temporary file may have a name that starts with a
        // dot.
        QCOMPARE(QDir(tmp.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("old.gpx")});
    }

    void distances_along_the_equator()
    {
        // Notes at points 0, 3 and 5: the second lies 0.03 degrees from the start, and the total
        // runs to the last point at 0.05 degrees, 5.56 km.
        const Parsed r = parse(export_bytes(equator(6, {0, 3, 5}), QString()));
        QCOMPARE(r.total, QString::number(equator_km(0.05), 'f', 2));
        QCOMPARE(r.wpts[1].ext.at(QStringLiteral("distance")), QString::number(equator_km(0.03), 'f', 2));
        QVERIFY(r.title.isEmpty());
    }
};

QTEST_MAIN(TestOpenRallyExport)
#include "tst_openrally_export.moc"
