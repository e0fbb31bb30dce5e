// GPX reading and writing, the start store of a load, the map payload and the distance formula.
#include "track/geo.h"
#include "track/gpx.h"
#include "track/map_bridge.h"

#include <QTemporaryDir>
#include <QtTest>

#include <cmath>

static QString fixture(const char *name)
{
    return QStringLiteral(QV_TEST_DATA_DIR "/gpx/") + QLatin1String(name);
}

class TestGpx : public QObject {
    Q_OBJECT

private slots:
    void read_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<int>("count");
        QTest::addColumn<double>("first_lat");
        QTest::addColumn<double>("first_lon");
        QTest::addColumn<double>("last_lat");
        QTest::addColumn<double>("last_lon");

        // Waypoints, routes and foreign-namespace elements are not track points.
        QTest::newRow("gpx 1.1") << fixture("gpx11.gpx") << 3 << 45.1234567 << 7.654321 << -33.5 << -70.25;
        QTest::newRow("gpx 1.0") << fixture("gpx10.gpx") << 2 << 31.5 << -4.25 << 31.6 << -4.3;
        QTest::newRow("no namespace") << fixture("no_namespace.gpx") << 2 << 1.5 << 2.5 << 1.6 << 2.6;
        QTest::newRow("foreign namespace skipped") << fixture("foreign_namespace.gpx") << 2 << 20.0 << 30.0 << 20.5 << 30.5;
        QTest::newRow("plain root skips namespaced") << fixture("no_namespace_root_ignores_namespaced.gpx") << 1 << 6.0 << 6.0 << 6.0 << 6.0;
        QTest::newRow("tracks and segments joined") << fixture("two_segments.gpx") << 5 << 24.0 << 12.0 << 24.004 << 12.004;
        QTest::newRow("one point") << fixture("one_point.gpx") << 1 << 23.5 << 5.5 << 23.5 << 5.5;
        QTest::newRow("byte order mark") << fixture("bom.gpx") << 2 << 3.0 << 4.0 << 3.5 << 4.5;
        QTest::newRow("no track points") << fixture("no_points.gpx") << 0 << 0.0 << 0.0 << 0.0 << 0.0;
    }

    void read()
    {
        QFETCH(QString, file);
        QFETCH(int, count);
        const gpx::ReadResult r = gpx::read_file(file);
        QVERIFY2(r.ok, qPrintable(r.error));
        QCOMPARE(int(r.points.size()), count);
        if (count == 0)
            return;
        QFETCH(double, first_lat);
        QFETCH(double, first_lon);
        QFETCH(double, last_lat);
        QFETCH(double, last_lon);
        QCOMPARE(r.points.front().lat, first_lat);
        QCOMPARE(r.points.front().lon, first_lon);
        QCOMPARE(r.points.back().lat, last_lat);
        QCOMPARE(r.points.back().lon, last_lon);
    }

    void refused_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("reason");

        QTest::newRow("missing file") << fixture("does_not_exist.gpx") << QStringLiteral("non si può aprire");
        QTest::newRow("not utf-8") << fixture("latin1.gpx") << QStringLiteral("UTF-8");
        QTest::newRow("broken xml") << fixture("broken.gpx") << QStringLiteral("XML non valido alla riga 5, colonna");
        QTest::newRow("lat not a number") << fixture("bad_lat.gpx") << QStringLiteral("il punto 2 della traccia (riga 5)");
        QTest::newRow("lon missing") << fixture("missing_lon.gpx") << QStringLiteral("il punto 1 della traccia (riga 4)");
        QTest::newRow("lat out of range") << fixture("out_of_range.gpx") << QStringLiteral("il punto 2 della traccia");
    }

    void refused()
    {
        QFETCH(QString, file);
        QFETCH(QString, reason);
        const gpx::ReadResult r = gpx::read_file(file);
        QVERIFY(!r.ok);
        QVERIFY(r.points.empty());
        QVERIFY2(r.error.contains(reason), qPrintable(r.error));
    }

    void refused_bytes_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("infinite lat") << QByteArray("<gpx><trk><trkseg><trkpt lat=\"inf\" lon=\"1\"/></trkseg></trk></gpx>");
        QTest::newRow("nan lon") << QByteArray("<gpx><trk><trkseg><trkpt lat=\"1\" lon=\"nan\"/></trkseg></trk></gpx>");
        QTest::newRow("comma decimal") << QByteArray("<gpx><trk><trkseg><trkpt lat=\"45,5\" lon=\"7\"/></trkseg></trk></gpx>");
        QTest::newRow("undeclared prefix") << QByteArray("<gpx><x:trkpt lat=\"1\" lon=\"1\"/></gpx>");
        QTest::newRow("two roots") << QByteArray("<gpx/><gpx/>");
    }

    void refused_bytes()
    {
        QFETCH(QByteArray, bytes);
        const gpx::ReadResult r = gpx::parse(bytes);
        QVERIFY(!r.ok);
        QVERIFY(r.points.empty());
        QVERIFY(!r.error.isEmpty());
    }

    void start_store_numbers_the_ends()
    {
        TrackStore db = gpx::make_store({{1, 2}, {3, 4}, {5, 6}});
        QCOMPARE(db.size(), size_t(3));
        QCOMPARE(db[0]->waypoint_nota, Json(1));
        QVERIFY(db[1]->waypoint_nota.is_null());
        QCOMPARE(db[2]->waypoint_nota, Json(2));
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(db[i]->indice, i);
            QVERIFY(db[i]->waypoint.is_null());
            QCOMPARE(db[i]->road_type_in, Json(0));
            QCOMPARE(db[i]->road_type_out, Json(0));
        }
        QCOMPARE(db[2]->lat_trackpoint, 5.0);
        QCOMPARE(db[2]->lon_trackpoint, 6.0);

        TrackStore one = gpx::make_store({{1, 2}});
        QCOMPARE(one.size(), size_t(1));
        QCOMPARE(one[0]->waypoint_nota, Json(1));
    }

    void written_text()
    {
        TrackStore db = gpx::make_store({{45.1234567, 7.0}, {-33.0000004, -70.9999996}});
        const QByteArray text = gpx::to_gpx(db, QStringLiteral("Erg & <Dune>"));
        QCOMPARE(text, QByteArray(
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            "<gpx version=\"1.1\" creator=\"Brantel\" xmlns=\"http://www.topografix.com/GPX/1/1\">"
            "<trk><name>Erg &amp; &lt;Dune&gt;</name><trkseg>"
            "<trkpt lat=\"45.123457\" lon=\"7.000000\"/>"
            "<trkpt lat=\"-33.000000\" lon=\"-71.000000\"/>"
            "</trkseg></trk></gpx>\n"));
        QVERIFY(gpx::to_gpx(db, QString()).contains("<name>traccia</name>"));
    }

    void written_file_reads_back()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("out.gpx"));
        // A longer file is already there: the save must replace it whole.
        {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(QByteArray(10000, 'x'));
        }
        TrackStore db = gpx::make_store({{24.5, 12.25}, {24.6, 12.35}, {24.7, 12.45}});
        QString error;
        QVERIFY2(gpx::save_file(path, db, QStringLiteral("Dune àé"), &error), qPrintable(error));
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray bytes = f.readAll();
        QCOMPARE(bytes, gpx::to_gpx(db, QStringLiteral("Dune àé")));
        const gpx::ReadResult r = gpx::parse(bytes);
        QVERIFY(r.ok);
        QCOMPARE(r.points.size(), size_t(3));
        QCOMPARE(r.points[2].lat, 24.7);
        QCOMPARE(r.points[2].lon, 12.45);
    }

    void write_failure_is_reported()
    {
        QTemporaryDir dir;
        TrackStore db = gpx::make_store({{1, 2}, {3, 4}});
        QString error;
        QVERIFY(!gpx::save_file(dir.filePath(QStringLiteral("missing/folder/out.gpx")), db, {}, &error));
        QVERIFY(!error.isEmpty());
    }

    void haversine_figures()
    {
        QVERIFY(std::abs(geo::haversine_km(0, 0, 0, 1) - 111.19492664455873) < 1e-9);
        QVERIFY(std::abs(geo::haversine_km(0, 0, 1, 0) - 111.19492664455873) < 1e-9);
        QCOMPARE(geo::haversine_km(45, 7, 45, 7), 0.0);
        TrackStore db = gpx::make_store({{0, 0}, {0, 1}, {0, 2}});
        QVERIFY(std::abs(geo::track_length_km(db) - 2 * 111.19492664455873) < 1e-9);
        QCOMPARE(geo::track_length_km(gpx::make_store({{0, 0}})), 0.0);
    }

    void map_payload()
    {
        TrackStore db = gpx::make_store({{45.1234567, 7.0}, {45.2, 7.1}, {45.3, 7.2}, {45.4, 7.3}});
        db[1]->waypoint_nota = 0;      // being marked: not a waypoint yet for the page
        db[2]->waypoint_nota = "7";    // as a roadbook may hold it
        QCOMPARE(QString::fromStdString(mapbridge::load_track_payload(db)),
                 QStringLiteral("[{\"lat\":45.1234567,\"lon\":7.0,\"flag\":true},"
                                "{\"lat\":45.2,\"lon\":7.1,\"flag\":false},"
                                "{\"lat\":45.3,\"lon\":7.2,\"flag\":true},"
                                "{\"lat\":45.4,\"lon\":7.3,\"flag\":true}]"));
        QVERIFY(mapbridge::load_track_script(db).startsWith(QLatin1String("window.loadTrack([{")));
        QVERIFY(mapbridge::load_track_script(db).endsWith(QLatin1String("}])")));
        // Full double precision, read back exactly.
        db[0]->lat_trackpoint = 0.1 + 0.2;
        const Json back = Json::parse(mapbridge::load_track_payload(db));
        QCOMPARE(back[0]["lat"].get<double>(), 0.1 + 0.2);
    }

    void selection_reply_data()
    {
        QTest::addColumn<QVariant>("reply");
        QTest::addColumn<bool>("has");
        QTest::addColumn<double>("value");
        QTest::newRow("double") << QVariant(3.0) << true << 3.0;
        QTest::newRow("int") << QVariant(12) << true << 12.0;
        QTest::newRow("fraction") << QVariant(2.5) << true << 2.5;
        QTest::newRow("none") << QVariant() << false << 0.0;
        QTest::newRow("text") << QVariant(QStringLiteral("3")) << false << 0.0;
        QTest::newRow("nan") << QVariant(std::nan("")) << false << 0.0;
        QTest::newRow("bool") << QVariant(true) << false << 0.0;
    }

    void selection_reply()
    {
        QFETCH(QVariant, reply);
        QFETCH(bool, has);
        QFETCH(double, value);
        const auto v = mapbridge::selection_from_reply(reply);
        QCOMPARE(bool(v), has);
        if (has)
            QCOMPARE(*v, value);
    }

    void lnglat_reply_data()
    {
        QTest::addColumn<QVariant>("reply");
        QTest::addColumn<bool>("has");
        QTest::newRow("array") << QVariant(QStringLiteral("[7.5,45.25]")) << true;
        QTest::newRow("integers") << QVariant(QStringLiteral("[7, 45]")) << true;
        QTest::newRow("null") << QVariant(QStringLiteral("null")) << false;
        QTest::newRow("no value") << QVariant() << false;
        QTest::newRow("empty") << QVariant(QString()) << false;
        QTest::newRow("three numbers") << QVariant(QStringLiteral("[1,2,3]")) << false;
        QTest::newRow("one number") << QVariant(QStringLiteral("[1]")) << false;
        QTest::newRow("text inside") << QVariant(QStringLiteral("[\"7\",45]")) << false;
        QTest::newRow("object") << QVariant(QStringLiteral("{\"lng\":7,\"lat\":45}")) << false;
        QTest::newRow("garbage") << QVariant(QStringLiteral("[7.5,")) << false;
        QTest::newRow("not text") << QVariant(QVariantList{7.5, 45.25}) << false;
    }

    void lnglat_reply()
    {
        QFETCH(QVariant, reply);
        QFETCH(bool, has);
        QCOMPARE(bool(mapbridge::lnglat_from_reply(reply)), has);
    }
};

QTEST_MAIN(TestGpx)
#include "tst_gpx.moc"
