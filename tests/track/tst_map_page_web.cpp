// The real map page in the real web engine: the script interface the program relies on.
#include "support/web_page.h"
#include "track/gpx.h"
#include "track/map_bridge.h"

#include <QElapsedTimer>
#include <QFile>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <QtTest>

#include <algorithm>
#include <cmath>

// Drives a live map page through its script functions and compares what the page then holds with
// the C++ track data. Most tests send a store through send(), wait until the page's sources show
// it, then read source data, the selection or coordinates back as script results, which mapbridge
// or Json parses. One window, opened in initTestCase(), serves nearly all tests, so tracks, view,
// selection and layer visibility carry over from one to the next. A test that depends on any of
// these sets it first. Pages settle asynchronously, hence the waits before readings; Qt Test runs
// the slots in declaration order.
class TestMapPageWeb : public QObject, RealMapWindow {
    Q_OBJECT

    void send(const TrackStore &db)
    {
        // The appended true becomes the script's final value, so the reply does not depend on what
        // the load call itself returns.
        js(mapbridge::load_track_script(db) + QStringLiteral(";true"));
    }

private slots:
    void initTestCase()
    {
        open_window_on_map();
    }

    // The window is released here, while the application object still exists, and not left to the
    // destructor of the test object.
    void cleanupTestCase() { w.reset(); }

    void webgl_context_exists()
    {
        // MapLibre renders only through WebGL; without a context nothing of this page works.
        QVERIFY(wait_for(QStringLiteral("map.painter && map.painter.context && map.painter.context.gl")));
        // Having a context does not mean the map has finished its first load, so that is waited
        // for separately before the canvas is measured.
        QVERIFY(wait_for(QStringLiteral("map.loaded()")));
        // Standards mode: the map fills the view.
        QCOMPARE(js(QStringLiteral("document.compatMode")).toString(), QStringLiteral("CSS1Compat"));
        QCOMPARE(js(QStringLiteral("map.getCanvas().clientWidth")).toInt(), w->ui().web->width());
    }

    void load_track_fills_the_sources()
    {
        // Five points with a note on index 2 only: the page must turn that into wp true there,
        // while its neighbour at index 1 stays false. Index 1 is not an end of the track, so it
        // stands for a plain point.
        TrackStore db = sample_store(5);
        db[2]->waypoint_nota = 3;
        send(db);
        QVERIFY(wait_for(QStringLiteral("map.getSource('track-points')._data.features.length===5")));
        // The data is turned into text inside the page and parsed again here, so the checks can
        // walk it as Json instead of nested QVariant maps.
        const QVariant pts = js(QStringLiteral("JSON.stringify(map.getSource('track-points')._data)"));
        const Json fc = Json::parse(pts.toString().toStdString());
        QCOMPARE(fc["features"].size(), size_t(5));
        for (int i = 0; i < 5; ++i) {
            const Json &f = fc["features"][i];
            QCOMPARE(f["geometry"]["type"].get<std::string>(), std::string("Point"));
            QCOMPARE(f["properties"]["id"].get<int>(), i);
            // GeoJSON puts longitude first, so coordinate 0 is compared with lon_trackpoint and
            // coordinate 1 with lat_trackpoint. QCOMPARE on doubles allows a tiny relative
            // difference, so this checks order and value, not the last bit.
            QCOMPARE(f["geometry"]["coordinates"][0].get<double>(), db[i]->lon_trackpoint);
            QCOMPARE(f["geometry"]["coordinates"][1].get<double>(), db[i]->lat_trackpoint);
        }
        QCOMPARE(fc["features"][2]["properties"]["wp"].get<bool>(), true);
        QCOMPARE(fc["features"][1]["properties"]["wp"].get<bool>(), false);

        const Json line = Json::parse(js(QStringLiteral("JSON.stringify(map.getSource('track-line')._data)"))
                                          .toString().toStdString());
        QCOMPARE(line["features"].size(), size_t(1));
        QCOMPARE(line["features"][0]["geometry"]["type"].get<std::string>(), std::string("LineString"));
        QCOMPARE(line["features"][0]["geometry"]["coordinates"].size(), size_t(5));
        // The last vertex is looked at, index 4 of 5, so a line that is cut short or in reverse
        // order does not pass.
        QCOMPARE(line["features"][0]["geometry"]["coordinates"][4][0].get<double>(), db[4]->lon_trackpoint);
    }

    void load_track_before_the_map_is_ready_is_applied_later()
    {
        // A fresh page: the call arrives while the library is still starting.
        const QString html = QString::fromUtf8([] {
            QFile f(QStringLiteral(QV_PROGRAM_DIR "/mappa.html"));
            f.open(QIODevice::ReadOnly);
            return f.readAll();
        }());
        // This test has a view of its own because the shared window's map is already running and
        // could not show the early call.
        QWebEngineView view;
        view.resize(400, 300);
        view.show();
        bool loaded = false;
        connect(view.page(), &QWebEnginePage::loadFinished, this, [&] { loaded = true; });
        // The base URL is the local cdn directory, so relative addresses in the HTML resolve
        // there. The trailing slash matters: without it the last path part would count as a file
        // name and be dropped.
        view.setHtml(html, QUrl::fromLocalFile(cdn.path() + QLatin1Char('/')));
        QTRY_VERIFY_WITH_TIMEOUT(loaded, 20000);
        WebMapPage page(view.page());
        bool done = false;
        // The load is sent as soon as the document has loaded, without asking whether the map
        // exists. Waiting for the reply only shows that the script ran, not that the track has
        // been applied.
        page.runJavaScript(mapbridge::load_track_script(sample_store(3)) + QStringLiteral(";true"),
                           [&](const QVariant &) { done = true; });
        QTRY_VERIFY(done);
        QVariant n;
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 20000) {
            bool got = false;
            // Until the map and its source exist this expression throws; the catch turns that into
            // -1, so the loop simply asks again. Each round waits for its own reply before n is
            // examined.
            page.runJavaScript(QStringLiteral("(function(){try{return map.getSource('track-points')._data.features.length;}catch(e){return -1;}})()"),
                               [&](const QVariant &v) { n = v; got = true; });
            QTRY_VERIFY(got);
            if (n.toInt() == 3)
                break;
            QTest::qWait(50);
        }
        // The loop ends on a match or after 20 seconds, and this comparison tells the two apart.
        QCOMPARE(n.toInt(), 3);
    }

    void selection_read_sees_a_set_selection()
    {
        send(sample_store(5));
        // The selection is written straight into its source, without a click, so this test covers
        // the reading alone. Feature 3 must come back as index 3.0.
        js(QStringLiteral("map.getSource('selected-point').setData({type:'FeatureCollection',features:"
                          "[map.getSource('track-points')._data.features[3]]});true"));
        std::optional<double> got;
        bool called = false;
        w->_get_selected_index_from_map([&](std::optional<double> v) {
            got = v;
            called = true;
        });
        QTRY_VERIFY(called);
        QVERIFY(got);
        QCOMPARE(*got, 3.0);

        js(QStringLiteral("window.clearSelection();true"));
        QCOMPARE(js(QStringLiteral("map.getSource('selected-point')._data.features.length")).toInt(), 0);
        called = false;
        // A value that cannot be the answer is put in first, so an empty result at the end must
        // have been written by the callback and not left from the declaration.
        got = 99.0;
        w->_get_selected_index_from_map([&](std::optional<double> v) {
            got = v;
            called = true;
        });
        QTRY_VERIFY_WITH_TIMEOUT(called, 3000);
        QVERIFY(!got);
    }

    void a_click_on_a_point_selects_it()
    {
        send(sample_store(5));
        // The old selection is cleared so that it cannot pass for the result of this click. The
        // centre lies halfway between the first point at 7.0, 45.0 and the last at 7.006, 45.004.
        js(QStringLiteral("window.clearSelection();map.jumpTo({center:[7.003,45.002],zoom:15});true"));
        QVERIFY(wait_for(QStringLiteral("map.loaded()")));
        click_point(2);
    }

    void lnglat_at_a_pixel_is_the_map_point_there()
    {
        send(sample_store(5));
        js(QStringLiteral("map.jumpTo({center:[7.003,45.002],zoom:15});true"));
        // project() gives the whole view pixel of point 4, and readLngLatAt goes the other way.
        // The result can therefore differ from the point by the rounding to a pixel, which the
        // tolerance below allows for.
        const QPoint p = project(4);
        const auto c = mapbridge::lnglat_from_reply(
            js(QStringLiteral("window.readLngLatAt(%1,%2)").arg(p.x()).arg(p.y())));
        QVERIFY(c);
        // One pixel at zoom 15 is about 3 m: well under 0.0001 degrees.
        QVERIFY(std::abs(c->lon_deg() - 7.006) < 1e-4);
        QVERIFY(std::abs(c->lat_deg() - 45.004) < 1e-4);
    }

    void move_mode_target_round_trip()
    {
        send(sample_store(5));
        js(QStringLiteral("map.jumpTo({center:[7.003,45.002],zoom:15});true"));
        // The target is passed on as JSON text, or as null when there is none; lnglat_from_reply()
        // gives an empty result for the null.
        const QString read = QStringLiteral("(function(){var t=window.readMoveTarget();return t?JSON.stringify(t):null})()");
        // Point 1 is selected before move mode starts, so that the check after the click has a
        // selection that could have been changed.
        js(QStringLiteral("map.getSource('selected-point').setData({type:'FeatureCollection',features:"
                          "[map.getSource('track-points')._data.features[1]]});window.moveModeStart();true"));
        QVERIFY(!mapbridge::lnglat_from_reply(js(read)));

        QWidget *target = map_widget();
        const QPoint click(200, 150);
        QTest::mouseClick(target, Qt::LeftButton, {}, click);
        QVERIFY(wait_for(QStringLiteral("window.readMoveTarget()!==null")));
        const auto t = mapbridge::lnglat_from_reply(js(read));
        QVERIFY(t);
        // The expected position is read from the page at the same pixel as the click, 200,150, so
        // the two must be changed together. This keeps the test free of any projection arithmetic
        // of its own.
        const auto at = mapbridge::lnglat_from_reply(js(QStringLiteral("window.readLngLatAt(200,150)")));
        QVERIFY(at);
        QVERIFY(std::abs(t->lon_deg() - at->lon_deg()) < 1e-4);
        QVERIFY(std::abs(t->lat_deg() - at->lat_deg()) < 1e-4);
        // A click in move mode sets the target and leaves the selection alone.
        QCOMPARE(js(QStringLiteral("map.getSource('selected-point')._data.features[0].properties.id")).toInt(), 1);

        js(QStringLiteral("window.clearMoveTarget && window.clearMoveTarget();true"));
        // Clearing removes the target while move mode is still on; the click after moveModeStop
        // then shows that a click outside the mode sets no new one.
        QVERIFY(!mapbridge::lnglat_from_reply(js(read)));
        js(QStringLiteral("window.moveModeStop && window.moveModeStop();true"));
        QTest::mouseClick(target, Qt::LeftButton, {}, click);
        // That nothing happens cannot be waited for as a condition, so the page gets a fixed time
        // in which a wrong target would show up.
        QTest::qWait(300);
        QVERIFY(!mapbridge::lnglat_from_reply(js(read)));
    }

    void cursor_reading_follows_the_mouse()
    {
        QWidget *target = map_widget();
        QTest::mouseMove(target, QPoint(300, 220));
        QTest::mouseMove(target, QPoint(310, 230));
        // The first move may be the one the page has seen so far (and an earlier test may have
        // left a reading): wait for the reading of the last position, not for any reading.
        const auto at = mapbridge::lnglat_from_reply(js(QStringLiteral("window.readLngLatAt(310,230)")));
        QVERIFY(at);
        bool follows = false;
        // Up to 100 readings with 50 ms between them, so about five seconds plus the script calls.
        // An empty reading counts as not there yet, not as a failure.
        for (int i = 0; i < 100 && !follows; ++i) {
            const auto c = mapbridge::lnglat_from_reply(js(QStringLiteral("window.readCursorLngLat()")));
            follows = c && std::abs(c->lon_deg() - at->lon_deg()) < 1e-4 && std::abs(c->lat_deg() - at->lat_deg()) < 1e-4;
            if (!follows)
                QTest::qWait(50);
        }
        QVERIFY(follows);
    }

    void style_switches_run_without_script_errors()
    {
        // MapLibre gives undefined for a visibility the style never set, and such a layer is
        // drawn, so undefined is read as visible.
        const auto vis = [&](const char *layer) {
            return js(QStringLiteral("map.getLayoutProperty('%1','visibility')||'visible'").arg(QLatin1String(layer))).toString();
        };
        // The program's own calls; a script error would give an invalid result.
        QVERIFY(js(QStringLiteral("window.toggleLabels(false);true")).toBool());
        QCOMPARE(vis("labels"), QStringLiteral("none"));
        QCOMPARE(vis("satellite"), QStringLiteral("visible"));
        // The guard lets the script return true even if the page has no setOutdoor, so the
        // visibility checks that follow are what prove the switch. They build on the state left by
        // toggleLabels(false).
        QVERIFY(js(QStringLiteral("window.setOutdoor && window.setOutdoor();true")).toBool());
        QCOMPARE(vis("outdoor"), QStringLiteral("visible"));
        QCOMPARE(vis("satellite"), QStringLiteral("none"));
        QVERIFY(js(QStringLiteral("window.toggleLabels(true);true")).toBool());
        // Turning the labels on must also leave the outdoor base, which was still visible from the
        // step before.
        QCOMPARE(vis("outdoor"), QStringLiteral("none"));
        QCOMPARE(vis("labels"), QStringLiteral("visible"));
        // The track stays drawn over whichever base.
        QCOMPARE(vis("track-line"), QStringLiteral("visible"));
    }

    void recenter_shows_the_start()
    {
        send(sample_store(5));
        // The view is first sent far away, so the centre found below can only come from the
        // recentring and not from a view an earlier test left behind.
        js(QStringLiteral("map.jumpTo({center:[100,-30],zoom:5});true"));
        js(mapbridge::RECENTER_SCRIPT + QStringLiteral(";true"));
        QVERIFY(wait_for(QStringLiteral("Math.abs(map.getCenter().lng-7.0)<1e-6 && Math.abs(map.getCenter().lat-45.0)<1e-6")));
    }

    void long_track_loads()
    {
        // Plain points of a long track show only when zoomed in; all of them are in the source.
        const int n = 100000;
        std::vector<gpx::LatLon> pts;
        pts.reserve(n);
        for (int i = 0; i < n; ++i)
            pts.push_back({31.0 + 0.4 * std::sin(i * 1e-4), -4.0 + 0.6 * std::cos(0.7e-4 * i)});
        TrackStore db = gpx::make_store(pts);
        send(db);
        QVERIFY(wait_for(QStringLiteral("map.getSource('track-points')._data.features.length===%1").arg(n)));
        QCOMPARE(js(QStringLiteral("map.getSource('track-points')._data.features[%1].properties.id").arg(n - 1)).toInt(), n - 1);
        QCOMPARE(js(QStringLiteral("map.getSource('track-line')._data.features[0].geometry.coordinates.length")).toInt(), n);
        // The centre is point 0 itself: at i = 0 the sine is 0 and the cosine 1, giving latitude
        // 31.0 and longitude -4.0 + 0.6 = -3.4.
        js(QStringLiteral("map.jumpTo({center:[-3.4,31.0],zoom:15});true"));
        QVERIFY(wait_for(QStringLiteral("map.loaded()"), 60000));
        const QPoint p = project(0);
        QVERIFY(w->ui().web->rect().contains(p));
        QCOMPARE(js(QStringLiteral("map.queryRenderedFeatures([%1,%2],{layers:['track-waypoints']}).length").arg(p.x()).arg(p.y())).toInt(), 1);
        // A selection past the end of the next, shorter track is dropped; one inside it stays.
        js(QStringLiteral("map.getSource('selected-point').setData({type:'FeatureCollection',features:"
                          "[map.getSource('track-points')._data.features[%1]]});true").arg(n - 1));
        // The selected index 99999 does not exist among five points, so the load has to empty the
        // selection.
        send(sample_store(5));
        QVERIFY(wait_for(QStringLiteral("map.getSource('track-points')._data.features.length===5")));
        QCOMPARE(js(QStringLiteral("map.getSource('selected-point')._data.features.length")).toInt(), 0);
        js(QStringLiteral("map.getSource('selected-point').setData({type:'FeatureCollection',features:"
                          "[map.getSource('track-points')._data.features[4]]});true"));
        TrackStore moved = sample_store(5);
        // The selection holds its own copy of the feature, so keeping index 4 is not enough: the
        // load must also give that copy the new latitude.
        moved[4]->lat_trackpoint = 46.0;
        send(moved);
        QCOMPARE(js(QStringLiteral("map.getSource('selected-point')._data.features[0].geometry.coordinates[1]")).toDouble(), 46.0);
    }

    void changed_points_give_what_a_load_gives_data()
    {
        // The row name is also the switch for the edit: the test compares it as text, so a new row
        // needs a branch of the same name there or it edits nothing.
        QTest::addColumn<QString>("edit");
        for (const char *e : {"flag set", "flag cleared", "moved", "inserted", "deleted", "deleted first", "appended"})
            QTest::newRow(e) << QString::fromLatin1(e);
    }

    // The page after an edit's points alone equals the page after loading the edited track:
    // sources, what the map's worker holds, the waypoints and the selection at its position.
    void changed_points_give_what_a_load_gives()
    {
        QFETCH(QString, edit);
        const QString state = QStringLiteral(
            "JSON.stringify(['track-points','track-line','track-waypoints','selected-point'].map("
            "function(id){return map.getSource(id)._data;}))");
        const QString select7 = QStringLiteral(
            "(function(){var f=map.getSource('track-points')._data.features[7];"
            "map.getSource('selected-point').setData({type:'FeatureCollection',features:[f]});return true;})()");
        // getData() delivers through a promise, which a script reply cannot wait for, so the
        // result is parked in a window variable and polled. It is set to null first, or the text
        // from the previous row would be taken for the new one.
        const QString worker = QStringLiteral(
            "(function(){window.__qvWorker=null;map.getSource('track-points').getData().then(function(d){"
            "window.__qvWorker=JSON.stringify(d.features.map(function(f){return [f.geometry,f.properties];}));});"
            "return true;})()");
        // This has the same shape as the worker's text, geometry and properties only, so that the
        // two strings can be compared directly.
        const QString loaded_features = QStringLiteral(
            "JSON.stringify(map.getSource('track-points')._data.features.map(function(f){return [f.geometry,f.properties];}))");

        TrackStore db = sample_store(12);
        db[5]->waypoint_nota = 2;
        send(db);
        QVERIFY(wait_for(QStringLiteral("map.getSource('track-points')._data.features.length===12 && map.loaded()")));
        js(select7);
        // Taken before the edit, because several edits change the points in place and the
        // difference needs the state the page was last sent.
        const auto before = mapbridge::sent_points(db);

        // The new point lies slightly off point 3, so it matches no neighbour. It serves both the
        // insertion at index 4 and the append.
        auto fresh = std::make_shared<TrackPoint>();
        fresh->lat_trackpoint = db[3]->lat_trackpoint + 0.0004;
        fresh->lon_trackpoint = db[3]->lon_trackpoint - 0.0003;
        if (edit == "flag set")
            db[8]->waypoint_nota = 3;
        else if (edit == "flag cleared")
            db[5]->waypoint_nota = Json();
        else if (edit == "moved")
            db[7]->lat_trackpoint += 0.0005, db[7]->lon_trackpoint += 0.0002;
        else if (edit == "inserted")
            db.insert(db.begin() + 4, fresh);
        else if (edit == "deleted")
            db.erase(db.begin() + 6);
        else if (edit == "deleted first")
            db.erase(db.begin());
        else if (edit == "appended")
            db.push_back(fresh);
        // The selected position is 7 throughout. After the insertion at 4 it holds what was point
        // 6, after either deletion what was point 8, and in the moved case the selected point
        // itself changes place.
        const auto change = mapbridge::track_change(before, mapbridge::sent_points(db));
        QVERIFY(change);
        js(mapbridge::update_track_script(*change, db) + QStringLiteral(";true"));
        // Edits that add or remove nothing keep the length at 12, so for them the length is true
        // at once and map.loaded() is the part that waits.
        QVERIFY(wait_for(QStringLiteral("map.getSource('track-points')._data.features.length===%1 && map.loaded()").arg(db.size())));
        const QString updated = js(state).toString();
        js(worker);
        QVERIFY(wait_for(QStringLiteral("window.__qvWorker")));
        const QString updated_worker = js(QStringLiteral("window.__qvWorker")).toString();

        // The reference is a full load of the same edited store into the same page, made only
        // after both texts of the updated state have been read.
        send(db);
        QVERIFY(wait_for(QStringLiteral("map.loaded()")));
        const QString loaded = js(state).toString();
        // A failed script gives an empty string, and two empty strings would compare equal, so the
        // text is checked first.
        QVERIFY(!loaded.isEmpty());
        QCOMPARE(updated, loaded);
        QCOMPARE(updated_worker, js(loaded_features).toString());
        js(QStringLiteral("window.clearSelection();true"));
    }

    // Points a metre apart lie in one pixel at the widest zoom; each is still a point of its own
    // there, with its own position, and none of them stands for others.
    void close_points_stay_apart_at_the_widest_zoom()
    {
        const int n = 30;
        std::vector<gpx::LatLon> pts;
        for (int i = 0; i < n; ++i)
            pts.push_back({44.5 + 0.00001 * i, 8.2 + 0.00001 * i});
        send(gpx::make_store(pts));
        QVERIFY(wait_for(QStringLiteral("map.getSource('track-points')._data.features.length===%1").arg(n)));
        // The map keeps the world as tall as the view, so the widest it goes is under zoom 1:
        // its tiles are those of zoom 0.
        js(QStringLiteral("map.jumpTo({center:[8.2,44.5],zoom:0});true"));
        QVERIFY(wait_for(QStringLiteral("map.getZoom()<1 && map.loaded()")));
        // A feature without an id is reported as -1, which the range check below rejects.
        const Json got = Json::parse(
            js(QStringLiteral("JSON.stringify(map.querySourceFeatures('track-points').map(function(f){"
                              "return [f.properties.cluster===true, f.properties.id===undefined?-1:f.properties.id];}))"))
                .toString().toStdString());
        QVERIFY(got.is_array() && !got.empty());
        // querySourceFeatures may return the same feature more than once, for instance from
        // neighbouring tiles, so ids are ticked off here and the results are not counted.
        std::vector<bool> seen(n, false);
        for (const Json &f : got) {
            QVERIFY2(!f[0].get<bool>(), "points were merged into one");
            const int id = f[1].get<int>();
            QVERIFY(id >= 0 && id < n);
            seen[id] = true;
        }
        QVERIFY(std::all_of(seen.begin(), seen.end(), [](bool b) { return b; }));
    }

    void one_point_track()
    {
        // A line needs two positions, so a single point is the edge case for track-line. The point
        // must still appear among the waypoints, and the map must still finish loading.
        send(sample_store(1));
        QVERIFY(wait_for(QStringLiteral("map.getSource('track-points')._data.features.length===1")));
        QCOMPARE(js(QStringLiteral("map.getSource('track-waypoints')._data.features.length")).toInt(), 1);
        QVERIFY(wait_for(QStringLiteral("map.loaded()")));
    }

    void gpx_load_reaches_the_page()
    {
        // The file and the answer are queued before carica_gpx() runs, since the call takes them
        // from the fake prompter instead of a person.
        fakes.prompter->files.push_back(QStringLiteral(QV_TEST_DATA_DIR "/gpx/two_segments.gpx"));
        fakes.prompter->answers.push_back(QMessageBox::No);
        w->carica_gpx();
        const int n = static_cast<int>(w->database_traccia().size());
        // With more than two points index 1 is neither the first nor the last, which the check for
        // a plain point below relies on.
        QVERIFY(n > 2);
        QVERIFY(wait_for(QStringLiteral("map.getSource('track-points')._data.features.length===%1").arg(n)));
        QVERIFY(js(QStringLiteral("map.getSource('track-points')._data.features[0].properties.wp===true")).toBool());
        QVERIFY(js(QStringLiteral("map.getSource('track-points')._data.features[1].properties.wp===false")).toBool());
    }
};

QTEST_MAIN(TestMapPageWeb)
#include "tst_map_page_web.moc"
