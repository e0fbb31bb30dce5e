// The OpenRally reader: the format's example and the sample files of other editors, the choice
// of a waypoint's pass on a track that comes back, units, and the files it refuses.
#include "notes/metrics.h"
#include "notes/openrally_export.h"
#include "notes/openrally_import.h"
#include "notes/picture.h"
#include "notes/roadbook_file.h"
#include "support/track_fixtures.h"
#include "track/geo.h"
#include "track/gpx.h"
#include "track/store.h"

#include <QBuffer>
#include <QXmlStreamReader>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>

namespace {

QString openrally_dir() { return QStringLiteral(QV_OPENRALLY_DIR); }

QByteArray read_all(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

const Json &note_at(const Json &doc, int idx)
{
    static const Json none;
    for (const Json &n : doc["notes"])
        if (n["idx"] == idx)
            return n;
    return none;
}

// A GPX with the OpenRally namespace, `units`, `body` and a track.
QByteArray document(const QString &units, const QString &wpts, const QString &trk)
{
    return (QStringLiteral("<?xml version=\"1.0\"?>\n<gpx xmlns=\"http://www.topografix.com/GPX/1/1\" "
                           "xmlns:o=\"http://www.openrally.org/xmlschemas/GpxExtensions/v1.0.3\" version=\"1.1\">"
                           "<metadata><extensions><o:units>")
            + units + QStringLiteral("</o:units></extensions></metadata>") + wpts + trk + QStringLiteral("</gpx>"))
        .toUtf8();
}

QString wpt(double lat, double lon, const QString &distance)
{
    return QStringLiteral("<wpt lat=\"%1\" lon=\"%2\"><extensions><o:distance>%3</o:distance></extensions></wpt>")
        .arg(lat, 0, 'f', 6)
        .arg(lon, 0, 'f', 6)
        .arg(distance);
}

// North from 45.000 to 45.020 and back along the same meridian, a point every 0.001 degrees:
// point i lies at 45 + 0.001 * i on the way out (i <= 20) and 45 + 0.001 * (40 - i) on the way
// back, so the place at 45.015 is passed at points 15 and 25. A step is 0.11119 km
// (6371 km * 0.001 * pi / 180): point 15 is at km 1.668, point 25 at km 2.780 (1.727 miles).
QString out_and_back()
{
    QString t = QStringLiteral("<trk><trkseg>");
    for (int i = 0; i <= 40; ++i)
        t += QStringLiteral("<trkpt lat=\"%1\" lon=\"7.000000\"/>").arg(45.0 + 0.001 * (i <= 20 ? i : 40 - i), 0, 'f', 6);
    return t + QStringLiteral("</trkseg></trk>");
}

// The roadbooks of the round trip.
enum class Book {
    straight, branches, icon_transforms, stage_data, texts, cap_flags, twice_on_a_spot, no_start_note,
    kept_drawing, kept_drawing_drawn_over, both_drawings_kept
};

const char *const KEPT_PNG = "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAgAAAAICAIAAABLbSncAAAADElEQVR4nGNgGB4AAADIAAGtQHYiAAAAAElFTkSuQmCC";
const char *const KEPT_SVG = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"220\" height=\"159\"><text>]]> & \u00e8</text></svg>";

TrackStore book(Book which)
{
    TrackStore db = fixtures::track(9, {0, 2, 4, 6, 8}, [](int i) {
        static const double lat[] = {45.0, 45.001, 45.0015, 45.0012, 45.002, 45.0031, 45.004, 45.0052, 45.006};
        return gpx::LatLon{lat[i], 7.0 + i * 0.0007};
    });
    const auto icon = [](const char *name, double x, double y, double angle, bool flip) {
        return Json{{"file", std::string("/opt/icons/") + name}, {"pos", {x, y}}, {"angle", angle},
                    {"flipX", flip}, {"size", 28}, {"name", name}};
    };
    switch (which) {
    case Book::straight:
        db[2]->testo = QStringLiteral("Dritto");
        break;
    case Book::branches:
        db[2]->road_type_in = 3;
        db[2]->road_type_out = 4;
        db[2]->bivio = Json::array({Json{{"pivot", {0, 0}}, {"punta", {-40, -30}}, {"th", 4.0}},
                                    Json{{"pivot", {0, 20}}, {"punta", {45, 35}}, {"style", {{"color", "#ff0000"}}}}});
        db[4]->bivio = Json{{"pivot", {0, 0}}, {"punta", {30, -30}}, {"th", 1.5}};
        db[6]->road_type_out = "2";  // kept as it was stored
        break;
    case Book::icon_transforms:
        db[2]->icone = Json::array({icon("a03_danger_3.png", -90, -70, 0, true), icon("t01_sand.png", 20.5, 10.25, 35, false)});
        db[4]->icone = Json::array({icon("a01_danger_1.png", 30, -50, -120.5, true), Json{{"name", "senza file"}}});
        db[6]->icone = Json::array({icon("x.png", 0, 0, 359.999, false)});
        break;
    case Book::stage_data:
        db[0]->stage = Json{{"dss", Json::object()}, {"timecontrol", {{"allowed", 60}}}};
        db[2]->stage = Json{{"wps", {{"open", 800}, {"clear", 90}, {"name", "K & 9"}}}, {"danger", 3}, {"village", true}};
        db[4]->stage = Json{{"dz", Json::object()}, {"speed", 50}, {"reset", 12.5}, {"neutralization", 900}};
        db[8]->stage = Json{{"ass", Json::object()}, {"fuel", true}};
        break;
    case Book::texts:
        db[0]->testo = QStringLiteral("A & B < C ]]> D \u00e8 \u00f1 \u00ba \U0001F3CD fine");
        db[2]->testo = QStringLiteral("<![CDATA[ x ]]> \"q\" 'a'\n\u4e2d\u6587\x01\uFFFE");
        db[4]->testo = QStringLiteral("]]>]]>&amp;&lt;");
        break;
    case Book::cap_flags:
        db[0]->cap_hdr = 359.6;
        db[0]->cap_km = 1.25;
        db[2]->cap_hdr = 92.5;
        db[2]->hide_cap_btm = true;
        db[4]->cap_hdr = -10.0;
        db[4]->cap_km = "3,5";
        break;
    case Book::twice_on_a_spot: {
        // A stop: three points on one spot, the note on the last of them.
        auto copy = [&](int from) {
            auto p = std::make_shared<TrackPoint>();
            p->lat_trackpoint = db[size_t(from)]->lat_trackpoint;
            p->lon_trackpoint = db[size_t(from)]->lon_trackpoint;
            return p;
        };
        db.insert(db.begin() + 4, {copy(4), copy(4)});
        db[4]->waypoint_nota = nullptr;
        db[4]->waypoint = nullptr;
        db[6]->waypoint_nota = 3;
        db[6]->waypoint = 3;
        db[6]->testo = QStringLiteral("Sosta");
        store::reindex(db);
        break;
    }
    case Book::kept_drawing:
        db[2]->testo = QStringLiteral("Pista");
        db[2]->cap_hdr = 74;
        db[2]->picture = Json{{"tulip", KEPT_PNG}};
        break;
    case Book::kept_drawing_drawn_over:
        db[2]->picture = Json{{"tulip", KEPT_SVG}, {"notes", KEPT_PNG}};
        db[2]->icone = Json::array({icon("t01_sand.png", 20, 10, 35, true)});
        db[4]->picture = Json{{"notes", KEPT_SVG}};
        db[4]->bivio = Json{{"pivot", {0, 0}}, {"punta", {30, -30}}};
        break;
    case Book::both_drawings_kept:
        // Nothing of the note is left for the record: what the elements say is all there is.
        db[2]->testo = QStringLiteral("Duna");
        db[2]->stage = Json{{"wpm", {{"open", 800}, {"clear", 90}}}};
        db[2]->picture = Json{{"tulip", KEPT_PNG}, {"notes", KEPT_SVG}};
        break;
    case Book::no_start_note:
        for (int i : {0, 8}) {
            db[size_t(i)]->waypoint_nota = nullptr;
            db[size_t(i)]->waypoint = nullptr;
        }
        break;
    }
    return db;
}

QByteArray saved(const TrackStore &db, const QString &title)
{
    const QString km = metrics::format_km(geo::track_length_km(db));
    return QByteArray::fromStdString(
        roadbook::to_text(roadbook::build_document(db, metrics::compute_waypoint_metrics(db), title, km)));
}

QByteArray exported(const TrackStore &db, const QString &title)
{
    QByteArray out;
    QBuffer buf(&out);
    buf.open(QIODevice::WriteOnly);
    const auto image = [](const Json &) {
        QImage img(6, 4, QImage::Format_ARGB32);
        img.fill(Qt::red);
        return img;
    };
    openrally::OpenRallyWriter w(db, title, [](const Json &code) {
        const auto c = jsonutil::as_integer(code);
        return road_type_style(c && *c >= 0 && *c <= 4 ? int(*c) : 0);
    }, image);
    return w.write(&buf) ? out : QByteArray();
}

// xmllint against the format's strict wrapper schema, from its folder; empty when it validates.
QString validate(const QByteArray &bytes)
{
    QTemporaryDir tmp;
    QFile f(tmp.filePath(QStringLiteral("x.gpx")));
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
        return QStringLiteral("cannot write the file");
    f.close();
    QProcess p;
    p.setWorkingDirectory(openrally_dir() + QStringLiteral("/cross-country"));
    p.start(QStringLiteral("xmllint"), {QStringLiteral("--noout"), QStringLiteral("--schema"),
                                         QStringLiteral("test_wrapper.xsd"), f.fileName()});
    if (!p.waitForFinished(60000))
        return QStringLiteral("xmllint did not run: ") + p.errorString();
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return QString::fromUtf8(p.readAllStandardError());
    return {};
}

} // namespace

Q_DECLARE_METATYPE(Book)

class TestOpenRallyImport : public QObject {
    Q_OBJECT

private slots:
    // The format's own example: 21 waypoints (a comment names a 22nd), no track, every kind of
    // stage element.
    void example_keeps_its_stage_elements()
    {
        const openrally::ImportResult r = openrally::import_gpx(read_all(openrally_dir() + "/cross-country/example.gpx"));
        QVERIFY2(r.ok(), qPrintable(r.detail));
        QCOMPARE(r.waypoints, 21);
        // No track: the waypoints make it, one note on each.
        QCOMPARE(r.document["track"].size(), size_t(21));
        QCOMPARE(r.document["notes"].size(), size_t(21));
        QVERIFY(r.far.empty() && r.moved.empty());

        const auto stage_of = [&](int idx) { return jsonutil::dump(note_at(r.document, idx).value("stage", Json())); };
        QCOMPARE(stage_of(0), std::string("null"));
        QCOMPARE(stage_of(1), std::string("{\"dz\":{},\"speed\":65}"));
        QCOMPARE(stage_of(3), std::string("{\"wps\":{\"open\":800,\"clear\":90},\"danger\":3}"));
        QCOMPARE(stage_of(4), std::string("{\"stop\":3}"));
        QCOMPARE(stage_of(5), std::string("{\"neutralization\":900,\"fuel\":true}"));
        // The limit written as the text of dz.
        QCOMPARE(stage_of(7), std::string("{\"dz\":{},\"speed\":40,\"neutralization\":900,\"fuel\":true}"));
        QCOMPARE(stage_of(12), std::string("{\"wps\":{\"open\":1000,\"clear\":50,\"name\":\"2\"}}"));
        // All at once: the last timecontrol counts, empty stop and reset are 0.
        QCOMPARE(stage_of(20), std::string("{\"wpm\":{\"open\":800,\"clear\":200,\"name\":\"XYZ\"},"
                                           "\"wps\":{\"open\":800,\"clear\":20,\"name\":\"K99\"},\"wpe\":{\"clear\":200},"
                                           "\"wpc\":{\"clear\":20,\"name\":\"ABC\"},\"dss\":{},\"ass\":{},\"checkpoint\":{},"
                                           "\"reset\":0.0,\"stop\":0,\"timecontrol\":{\"allowed\":60},\"show_coordinates\":true}"));
        QCOMPARE(note_at(r.document, 20)["cap_hdr"], Json(360));

        // The drawings of another editor are kept as they came, without the blanks around them.
        const Json &png = note_at(r.document, 18)["picture"];
        QVERIFY(png["tulip"].get<std::string>().rfind("data:image/png;base64,iVBORw0KGgo", 0) == 0);
        QVERIFY(png["notes"].get<std::string>().rfind("<svg>", 0) == 0);
        const Json &svg = note_at(r.document, 19)["picture"];
        QVERIFY(svg["tulip"].get<std::string>().find("<circle") != std::string::npos);
        QVERIFY(svg["notes"].get<std::string>().find("<text>SVG Example</text>") != std::string::npos);
        QCOMPARE(svg["notes"].get<std::string>().back(), '>');

        // And the document reads as a roadbook.
        const roadbook::OpenedRoadbook opened = roadbook::read_document(r.document, QStringLiteral("example.gpx"));
        QCOMPARE(metrics::compute_waypoint_metrics(opened.store).size(), size_t(21));
        QCOMPARE(jsonutil::dump(opened.store[7]->stage), stage_of(7));
    }

    // Written from the files by hand: each waypoint lies on a track point, and that point's km
    // is the waypoint's distance to the file's last decimal.
    void samples_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QList<int>>("idx");
        QTest::addColumn<QList<double>>("km");
        QTest::addColumn<double>("half_unit");
        QTest::addColumn<QStringList>("texts");
        QTest::addColumn<QStringList>("stages");
        QTest::addColumn<QStringList>("tulips");  // the start of each kept tulip
        QTest::newRow("png tulips, blanks around CDATA")
            << "png-tulips-metric.gpx" << "Merzouga loop & dunes" << QList<int>{0, 80, 170, 260, 330, 420, 599}
            << QList<double>{0.0, 1.47, 2.57, 3.58, 4.68, 6.59, 9.67} << 0.005
            << QStringList{"Partenza settore", "Pista a dx & cap 74", "", "Fine zona \u2014 attenzione buca",
                           "Duna alta !!!", "Rifornimento", "Arrivo"}
            << QStringList{"{\"dss\":{}}", "{\"wpm\":{\"open\":800,\"clear\":90}}", "{\"dz\":{},\"speed\":50}",
                           "{\"fz\":{},\"danger\":2}", "{\"wps\":{\"open\":800,\"clear\":90},\"danger\":3}",
                           "{\"reset\":0.0,\"fuel\":true}", "{\"ass\":{}}"}
            << QStringList(7, "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAB4AAAAU");
        QTest::newRow("draft namespace, three decimals, no texts")
            << "draft-namespace.gpx" << "draft-namespace" << QList<int>{0, 70, 140, 199}
            << QList<double>{0.0, 3.156, 7.023, 10.263} << 0.0005 << QStringList(4, "") << QStringList(4, "null")
            << QStringList(4, "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAgAAAAI");
        // No track: the waypoints are the track, so the km are the straight legs between them
        // (haversine by hand: 2.557, 2.807 and 3.106 km), each shorter than the miles say.
        QTest::newRow("statute units, no track")
            << "statute-units-no-track.gpx" << "statute-units-no-track" << QList<int>{0, 1, 2, 3}
            << QList<double>{0.0, 2.557, 5.364, 8.470} << 0.005
            << QStringList{"Note 1", "Note 2", "Note 3", "Note 4"}
            << QStringList{"null", "{\"fuel\":true}", "{\"wpv\":{\"open\":500,\"clear\":50}}", "null"}
            << QStringList(4, "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"220\" height=\"159\"><line");
    }

    void samples()
    {
        QFETCH(QString, file);
        QFETCH(QString, title);
        QFETCH(QList<int>, idx);
        QFETCH(QList<double>, km);
        QFETCH(double, half_unit);
        QFETCH(QStringList, texts);
        QFETCH(QStringList, stages);
        QFETCH(QStringList, tulips);
        const openrally::ImportResult r = openrally::import_file(openrally_dir() + "/samples/" + file);
        QVERIFY2(r.ok(), qPrintable(r.detail));
        QCOMPARE(r.title, title);
        QVERIFY(r.far.empty() && r.moved.empty());
        const roadbook::OpenedRoadbook opened = roadbook::read_document(r.document, file);
        const std::vector<NoteMetrics> m = metrics::compute_waypoint_metrics(opened.store);
        QCOMPARE(int(m.size()), idx.size());
        for (int k = 0; k < idx.size(); ++k) {
            QCOMPARE(m[size_t(k)].idx, idx[k]);
            QVERIFY2(std::abs(m[size_t(k)].km_prog - km[k]) <= half_unit,
                     qPrintable(QStringLiteral("note %1 at km %2").arg(k + 1).arg(m[size_t(k)].km_prog)));
            const TrackPoint &p = *opened.store[size_t(idx[k])];
            QCOMPARE(p.testo, texts[k]);
            QCOMPARE(QString::fromStdString(jsonutil::dump(p.stage)), stages[k]);
            const Json &pic = note_at(r.document, idx[k])["picture"];
            QVERIFY(QString::fromStdString(pic["tulip"].get<std::string>()).startsWith(tulips[k]));
        }
    }

    // Which pass of a track that comes back a waypoint goes to: its distance decides, read in
    // the file's units; with no distance, the nearer pass, the first of equals.
    void placement_data()
    {
        QTest::addColumn<QString>("units");
        QTest::addColumn<double>("lon");
        QTest::addColumn<QString>("distance");
        QTest::addColumn<int>("idx");
        QTest::addColumn<int>("far_m");  // reported distance from the track, 0: not reported
        QTest::newRow("out") << "metric" << 7.0 << "1.67" << 15 << 0;
        QTest::newRow("back") << "metric" << 7.0 << "2.78" << 25 << 0;
        // 1.73 read as km is the way out; as miles (2.784 km) the way back.
        QTest::newRow("miles, as the schema spells them") << "statue" << 7.0 << "1.73" << 25 << 0;
        QTest::newRow("miles, as they are spelt") << "statute" << 7.0 << "1.73" << 25 << 0;
        QTest::newRow("km") << "metric" << 7.0 << "1.73" << 15 << 0;
        // 0.001 degrees of longitude at 45.015 north: 6371 km * 0.001 * pi / 180 * cos 45.015 = 78.6 m.
        QTest::newRow("off the track, back") << "metric" << 7.001 << "2.78" << 25 << 79;
        QTest::newRow("off the track, out") << "metric" << 7.001 << "0.3" << 15 << 79;
        QTest::newRow("no distance") << "metric" << 7.0 << "" << 15 << 0;
    }

    void placement()
    {
        QFETCH(QString, units);
        QFETCH(double, lon);
        QFETCH(QString, distance);
        QFETCH(int, idx);
        QFETCH(int, far_m);
        QString w = wpt(45.015, lon, distance);
        if (distance.isEmpty())
            w.replace(QStringLiteral("<o:distance></o:distance>"), QStringLiteral("<o:fuel/>"));
        const openrally::ImportResult r = openrally::import_gpx(document(units, w, out_and_back()));
        QVERIFY2(r.ok(), qPrintable(r.detail));
        // Start, finish and the waypoint.
        QCOMPARE(r.document["notes"].size(), size_t(3));
        QCOMPARE(r.document["notes"][1]["idx"], Json(idx));
        QCOMPARE(r.far.size(), size_t(far_m ? 1 : 0));
        if (far_m) {
            QCOMPARE(int(std::lround(r.far[0].metres)), far_m);
            QVERIFY(openrally::report_texts(r, QStringLiteral("en")).front().contains(QStringLiteral("79 m")));
        }
    }

    // A reset is a distance too: in miles in a statute file, in km in the roadbook.
    void reset_in_the_file_units_data()
    {
        QTest::addColumn<QString>("units");
        QTest::addColumn<QString>("reset");
        QTest::addColumn<double>("km");
        QTest::newRow("metric") << "metric" << "2.5" << 2.5;
        QTest::newRow("statute") << "statue" << "2.5" << 4.02336;  // 2.5 * 1.609344
        QTest::newRow("empty is 0") << "statue" << "" << 0.0;
    }
    void reset_in_the_file_units()
    {
        QFETCH(QString, units);
        QFETCH(QString, reset);
        QFETCH(double, km);
        const QString w = QStringLiteral("<wpt lat=\"45\" lon=\"7\"><extensions><o:reset>%1</o:reset></extensions></wpt>").arg(reset);
        const openrally::ImportResult r = openrally::import_gpx(document(units, w, ""));
        QVERIFY2(r.ok(), qPrintable(r.detail));
        QCOMPARE(r.document["notes"][0]["stage"]["reset"].get<double>(), km);
    }

    // Two waypoints on one point: the second goes to the nearest free one, and the user is told.
    void second_waypoint_on_a_taken_point()
    {
        const openrally::ImportResult r = openrally::import_gpx(
            document("metric", wpt(45.015, 7.0, "1.67") + wpt(45.015, 7.0, "1.67"), out_and_back()));
        QVERIFY(r.ok());
        QCOMPARE(r.document["notes"][1]["idx"], Json(15));
        QCOMPARE(r.document["notes"][2]["idx"], Json(16));
        QCOMPARE(r.moved.size(), size_t(1));
        QCOMPARE(r.moved[0].waypoint, 2);
    }

    void refusals_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("refusal");
        QTest::addColumn<QString>("says");  // in the English message, besides the file's name
        const QByteArray ok_wpt = wpt(45.0, 7.0, "0").toUtf8();
        QTest::newRow("a roadbook") << QByteArray("{\"meta\":{},\"track\":[]}") << int(openrally::Refusal::NotGpx)
                                    << "is not a GPX file";
        QTest::newRow("another XML") << QByteArray("<kml xmlns=\"http://www.opengis.net/kml/2.2\"><Document/></kml>")
                                     << int(openrally::Refusal::NotGpx) << "is not a GPX file";
        QTest::newRow("not well-formed") << document("metric", ok_wpt, "").left(300) << int(openrally::Refusal::Malformed)
                                         << "is not a readable GPX";
        QTest::newRow("waypoint without lat")
            << document("metric", "<wpt lon=\"7\"><extensions><o:fuel/></extensions></wpt>", "")
            << int(openrally::Refusal::Malformed) << "lat/lon";
        QTest::newRow("a plain track") << document("metric", "", out_and_back()) << int(openrally::Refusal::NoWaypoint)
                                       << "holds no OpenRally waypoint";
        QTest::newRow("plain waypoints") << document("metric", "<wpt lat=\"45\" lon=\"7\"><name>A</name></wpt>", "")
                                         << int(openrally::Refusal::NoWaypoint) << "holds no OpenRally waypoint";
        const QString big = QStringLiteral("data:image/png;base64,") + QString(openrally::MAX_DRAWING_BYTES, 'A');
        QTest::newRow("a drawing over 2 MB")
            << document("metric", ok_wpt + "<wpt lat=\"45\" lon=\"7\"><extensions><o:tulip>" + big + "</o:tulip></extensions></wpt>", "")
            << int(openrally::Refusal::DrawingTooLarge) << "waypoint 2 is over 2 MB";
        QTest::newRow("nested past the GPX limit")
            << document("metric", ok_wpt + QString("<x>").repeated(300) + QString("</x>").repeated(300), "")
            << int(openrally::Refusal::BeyondLimits) << "256";
    }

    void refusals()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(int, refusal);
        QFETCH(QString, says);
        const openrally::ImportResult r = openrally::import_gpx(bytes);
        QCOMPARE(int(r.refusal), refusal);
        QVERIFY(r.document.is_null());
        const QString text = openrally::refusal_text(r, QStringLiteral("/tmp/in/stage 3.gpx"), QStringLiteral("en"));
        QVERIFY2(text.startsWith(QStringLiteral("stage 3.gpx")), qPrintable(text));
        QVERIFY2(text.contains(says), qPrintable(text));
    }

    // Export, import, save: the bytes of saving the original.
    void round_trip_data()
    {
        QTest::addColumn<Book>("which");
        QTest::addColumn<QString>("title");
        QTest::newRow("straight notes") << Book::straight << "Giro del lago";
        QTest::newRow("branches and road types") << Book::branches << "Bivi";
        QTest::newRow("every icon transform") << Book::icon_transforms << "Icone";
        QTest::newRow("stage data") << Book::stage_data << "Tappa 3";
        QTest::newRow("texts with & < ]]> and non-ASCII") << Book::texts << "Dune & <sabbia> ]]> \u00e8";
        QTest::newRow("CAP flags") << Book::cap_flags << "Cap";
        QTest::newRow("a note on the last point of a stop") << Book::twice_on_a_spot << "Sosta";
        QTest::newRow("no note at start and finish") << Book::no_start_note << "Senza partenza";
        QTest::newRow("a kept drawing nobody drew over") << Book::kept_drawing << "Disegni";
        QTest::newRow("kept drawings drawn over") << Book::kept_drawing_drawn_over << "Disegni";
        QTest::newRow("both drawings kept") << Book::both_drawings_kept << "Disegni";
    }

    void round_trip()
    {
        QFETCH(Book, which);
        QFETCH(QString, title);
        const TrackStore db = book(which);
        const QByteArray gpx_bytes = exported(db, title);
        QVERIFY(!gpx_bytes.isEmpty());
        const openrally::ImportResult r = openrally::import_gpx(gpx_bytes);
        QVERIFY2(r.ok(), qPrintable(r.detail));
        int own = 0;  // notes with a drawing of the program's own, where the record goes
        for (const NoteMetrics &m : metrics::compute_waypoint_metrics(db))
            own += picture::member(db[size_t(m.idx)]->picture, "tulip").empty()
                || picture::member(db[size_t(m.idx)]->picture, "notes").empty()
                || openrally::drawn_over(*db[size_t(m.idx)]);
        QCOMPARE(r.restored, own);
        const roadbook::OpenedRoadbook opened = roadbook::read_document(r.document, QStringLiteral("x.gpx"));
        QCOMPARE(opened.title, title);
        const QByteArray before = saved(db, title), after = saved(opened.store, opened.title);
        if (before != after) {
            qInfo().noquote() << before;
            qInfo().noquote() << after;
        }
        QVERIFY(before == after);
        for (size_t i = 0; i < db.size(); ++i)
            QCOMPARE(opened.store[i]->picture, picture::normalized(db[i]->picture));
    }

    // What the export writes of a kept drawing: the drawing as it came when nobody drew over it,
    // else the program's own drawing over it (an SVG as an image of its own).
    void export_of_kept_drawings()
    {
        TrackStore db = book(Book::kept_drawing_drawn_over);
        db[6]->picture = Json{{"tulip", KEPT_SVG}};
        const QByteArray bytes = exported(db, QStringLiteral("x"));
        QXmlStreamReader x(bytes);
        QStringList tulips, notes;
        while (!x.atEnd())
            if (x.readNext() == QXmlStreamReader::StartElement && (x.name() == QLatin1String("tulip") || x.name() == QLatin1String("notes")))
                (x.name() == QLatin1String("tulip") ? tulips : notes) << x.readElementText();
        QCOMPARE(tulips.size(), 5);
        // Note 4 (point 6): as it came, the record in the notes drawing.
        QCOMPARE(tulips[3], QString::fromUtf8(KEPT_SVG));
        QVERIFY(notes[3].contains(QStringLiteral("id=\"quorvel-note\"")));
        // Note 2 (point 2), drawn over: the kept SVG beneath, as an SVG image; the notes PNG beneath.
        const QString svg64 = QString::fromLatin1(QByteArray(KEPT_SVG).toBase64());
        QVERIFY(tulips[1].contains(QStringLiteral("xlink:href=\"data:image/svg+xml;base64,") + svg64 + "\""));
        QVERIFY(tulips[1].contains(QStringLiteral("id=\"quorvel-note\"")));
        QVERIFY(notes[1].contains(QStringLiteral("xlink:href=\"") + KEPT_PNG + "\""));
        QVERIFY(!notes[1].contains(QStringLiteral("quorvel-note")));
        // The kept drawings, "]]>" inside them and the records stay within the strict schema.
        const QString err = validate(bytes);
        QVERIFY2(err.isEmpty(), qPrintable(err));
    }

    // A drawing of exactly 2 MB is still a drawing.
    void drawing_at_the_limit_is_kept()
    {
        const QString big = QStringLiteral("data:image/png;base64,");
        const QString drawing = big + QString(openrally::MAX_DRAWING_BYTES - big.size(), 'A');
        const openrally::ImportResult r = openrally::import_gpx(document(
            "metric", "<wpt lat=\"45\" lon=\"7\"><extensions><o:tulip>\n " + drawing + " \n</o:tulip></extensions></wpt>", ""));
        QVERIFY2(r.ok(), qPrintable(r.detail));
        QCOMPARE(r.document["notes"][0]["picture"]["tulip"].get<std::string>().size(), size_t(openrally::MAX_DRAWING_BYTES));
    }
};

QTEST_GUILESS_MAIN(TestOpenRallyImport)
#include "tst_openrally_import.moc"
