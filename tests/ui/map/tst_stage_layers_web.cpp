// The stage layers in the real map page: the document's circles, zones and note numbers reach
// sources and layers of their own, the track's sources hold what they hold without them, and
// an undone stage edit takes its drawing away.
#include "notes/stage.h"
#include "support/documents.h"
#include "support/track_fixtures.h"
#include "support/web_page.h"
#include "track/geo.h"

#include <QtTest>

#include <cmath>
#include <set>

namespace {

gpx::LatLon at_of(int i) { return {45.0 + 0.001 * i, 7.0 + 0.0015 * i}; }

// Ten points, notes 1..5 at 0, 3, 5, 8 and 9: a WPM at 3, a 50 km/h zone from 5 to 8.
TrackStore stage_track()
{
    TrackStore db = fixtures::track(10, {0, 3, 5, 8, 9}, at_of);
    db[3]->stage = Json::parse(R"({"wpm":{"open":800,"clear":90}})");
    db[5]->stage = Json::parse(R"({"dz":{},"speed":50})");
    db[8]->stage = Json::parse(R"({"fz":{}})");
    return db;
}

} // namespace

class TestStageLayersWeb : public QObject, RealMapWindow {
    Q_OBJECT

    Json source(const char *id)
    {
        const QVariant v = js(QStringLiteral("JSON.stringify(map.getSource('%1')._data)").arg(QLatin1String(id)));
        return Json::parse(v.toString().toStdString());
    }

    // The document shown on the map, the view on its track, its stage drawing given.
    void show_stage_track()
    {
        documents::open(*w, stage_track());
        QVERIFY(wait_for(QStringLiteral("map.getSource('track-points')._data.features.length===10")));
        QVERIFY(wait_for(QStringLiteral("map.getSource('stage-numbers')._data.features.length===5")));
        js(QStringLiteral("map.fire('idle');true"));
        QVERIFY(wait_for(QStringLiteral("!map.isMoving()")));
        js(QStringLiteral("map.jumpTo({center:[7.007,45.0045],zoom:15});true"));
        QVERIFY(wait_for(QStringLiteral("map.loaded()")));
    }

private slots:
    void initTestCase() { open_window_on_map(); }

    void cleanupTestCase()
    {
        if (w)
            w->document().mark_saved();
        w.reset();
    }

    void the_stage_data_is_drawn_in_layers_of_its_own()
    {
        show_stage_track();
        if (QTest::currentTestFailed())
            return;
        const gpx::LatLon wp = at_of(3);

        // Circles: the open and the clear one around the WPM, every vertex at its radius.
        const Json circles = source("stage-circles");
        QCOMPARE(circles["features"].size(), size_t(2));
        const std::pair<const char *, double> rings[] = {{"open", 800.0}, {"clear", 90.0}};
        for (size_t k = 0; k < 2; ++k) {
            const Json &f = circles["features"][k];
            QCOMPARE(f["properties"]["key"], Json("wpm"));
            QCOMPARE(f["properties"]["ring"], Json(rings[k].first));
            QCOMPARE(f["geometry"]["type"], Json("Polygon"));
            for (const Json &c : f["geometry"]["coordinates"][0]) {
                const double m = 1000.0 * geo::haversine_km(wp.lat, wp.lon, c[1].get<double>(), c[0].get<double>());
                QVERIFY2(std::abs(m - rings[k].second) < 0.01, qPrintable(QString::number(m, 'f', 3)));
            }
        }
        // The zone: the track from point 5 to point 8 at 50 km/h.
        const Json zones = source("stage-zones");
        QCOMPARE(zones["features"].size(), size_t(1));
        const Json &zone = zones["features"][0];
        QCOMPARE(zone["properties"]["speed"], Json(50));
        QCOMPARE(zone["geometry"]["coordinates"].size(), size_t(4));
        for (int i = 5; i <= 8; ++i) {
            QCOMPARE(zone["geometry"]["coordinates"][size_t(i - 5)][0].get<double>(), at_of(i).lon);
            QCOMPARE(zone["geometry"]["coordinates"][size_t(i - 5)][1].get<double>(), at_of(i).lat);
        }
        // The numbers: one beside each waypoint dot, each with its picture.
        const Json numbers = source("stage-numbers");
        const int at[] = {0, 3, 5, 8, 9};
        for (size_t k = 0; k < 5; ++k) {
            const Json &f = numbers["features"][k];
            QCOMPARE(f["properties"]["label"], Json(std::to_string(k + 1)));
            QCOMPARE(f["geometry"]["coordinates"][0].get<double>(), at_of(at[k]).lon);
            QVERIFY(js(QStringLiteral("map.hasImage('qv-note-%1')").arg(k + 1)).toBool());
        }

        // Drawn where they belong: circles under the track line, zones over it and under the
        // points, numbers over the waypoint dots.
        const QVariant order = js(QStringLiteral("JSON.stringify(map.getStyle().layers.map(function(l){return l.id;}))"));
        const Json ids = Json::parse(order.toString().toStdString());
        const auto pos = [&](const char *id) {
            for (size_t i = 0; i < ids.size(); ++i)
                if (ids[i] == id)
                    return int(i);
            return -1;
        };
        for (const char *id : {"stage-clear-fill", "stage-open-circles", "stage-clear-circles", "stage-zones",
                               "stage-zones-open", "stage-numbers"})
            QVERIFY2(pos(id) >= 0, id);
        QVERIFY(pos("stage-clear-circles") < pos("track-line"));
        QVERIFY(pos("track-line") < pos("stage-zones") && pos("stage-zones") < pos("track-points"));
        QVERIFY(pos("track-waypoints") < pos("stage-numbers"));
        // And the map shows them in the view.
        for (const char *layer : {"stage-open-circles", "stage-clear-circles", "stage-zones", "stage-numbers"})
            QVERIFY2(wait_for(QStringLiteral("map.queryRenderedFeatures({layers:['%1']}).length>0").arg(layer)), layer);

        // The track's sources hold what the track alone gives them.
        const Json points = source("track-points");
        QCOMPARE(points["features"].size(), size_t(10));
        for (int i = 0; i < 10; ++i) {
            const Json &f = points["features"][size_t(i)];
            QCOMPARE(f["properties"]["id"], Json(i));
            QCOMPARE(f["properties"]["wp"], Json(i == 0 || i == 3 || i == 5 || i == 8 || i == 9));
            QCOMPARE(f["geometry"]["coordinates"][1].get<double>(), at_of(i).lat);
        }
        QCOMPARE(source("track-waypoints")["features"].size(), size_t(5));
        const Json line = source("track-line");
        QCOMPARE(line["features"].size(), size_t(1));
        QCOMPARE(line["features"][0]["geometry"]["coordinates"].size(), size_t(10));
        QCOMPARE(source("selected-point")["features"].size(), size_t(0));
        // The stage layers bring three sources of their own and draw from nothing else; no
        // layer of the page's draws from them.
        const Json style = Json::parse(js(QStringLiteral("JSON.stringify({sources:Object.keys(map.getStyle().sources),"
                                                         "layers:map.getStyle().layers})"))
                                           .toString().toStdString());
        std::set<std::string> stage_sources;
        for (const Json &id : style["sources"])
            if (id.get<std::string>().rfind("stage-", 0) == 0)
                stage_sources.insert(id.get<std::string>());
        QVERIFY(stage_sources == std::set<std::string>({"stage-circles", "stage-zones", "stage-numbers"}));
        for (const Json &layer : style["layers"]) {
            const bool stage_layer = layer["id"].get<std::string>().rfind("stage-", 0) == 0;
            const bool stage_source = layer.contains("source") && stage_sources.count(layer["source"].get<std::string>());
            QVERIFY2(stage_layer == stage_source, layer["id"].get<std::string>().c_str());
        }
    }

    void undoing_a_stage_edit_takes_its_drawing_away_data()
    {
        QTest::addColumn<int>("idx");
        QTest::addColumn<QString>("edit");
        QTest::addColumn<QString>("source");
        QTest::addColumn<int>("before");
        QTest::addColumn<int>("after");
        QTest::newRow("a waypoint type given") << 9 << "wps" << "stage-circles" << 2 << 4;
        QTest::newRow("a speed zone opened") << 0 << "dz" << "stage-zones" << 1 << 2;
        QTest::newRow("a waypoint type taken away") << 3 << "none" << "stage-circles" << 2 << 0;
    }
    void undoing_a_stage_edit_takes_its_drawing_away()
    {
        QFETCH(int, idx);
        QFETCH(QString, edit);
        QFETCH(QString, source);
        QFETCH(int, before);
        QFETCH(int, after);
        show_stage_track();
        if (QTest::currentTestFailed())
            return;
        const QString count = QStringLiteral("map.getSource('%1')._data.features.length===%2").arg(source);
        QVERIFY(wait_for(count.arg(before)));

        RoadbookDocument &doc = w->document();
        const Json &data = doc.database_traccia()[size_t(idx)]->stage;
        const Json changed = edit == QLatin1String("dz") ? stage::with_speed_zone(data, 70)
                             : edit == QLatin1String("none") ? stage::with_type(data, nullptr)
                                                            : stage::with_type(data, "wps");
        QVERIFY(doc.set_stage(idx, changed, QStringLiteral("Stage")));
        QVERIFY(wait_for(count.arg(after)));

        w->annulla_modifica();
        QVERIFY(wait_for(count.arg(before)));
    }
};

QTEST_MAIN(TestStageLayersWeb)
#include "tst_stage_layers_web.moc"
