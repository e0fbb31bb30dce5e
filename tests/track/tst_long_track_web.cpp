// The map page contract holding for a 100,000-point track: sources, selection by click at wide
// and close zooms, the pixel reading and move mode.
#include "support/documents.h"
#include "support/web_page.h"
#include "track/gpx.h"
#include "track/map_bridge.h"

#include <QtTest>

#include <cmath>

namespace {

constexpr int N = 100000;

// About 5.6 m a step northwards with a slow sideways swing: a long stage of a rally.
gpx::LatLon at(int i) { return {45.0 + i * 0.00005, 7.0 + 0.01 * std::sin(i / 500.0)}; }

} // namespace

class TestLongTrackWeb : public QObject, RealMapWindow {
    Q_OBJECT

    // Pixel distance from a view pixel to track point i as the page projects it.
    double pixels_to_point(const QPoint &p, int i)
    {
        const QVariantList l = js(QStringLiteral("(function(){var q=map.project([%1,%2]);return [q.x,q.y];})()")
                                      .arg(at(i).lon, 0, 'g', 17).arg(at(i).lat, 0, 'g', 17)).toList();
        if (l.size() != 2)
            return 1e9;
        return std::hypot(l[0].toDouble() - p.x(), l[1].toDouble() - p.y());
    }

    void view(int i, double zoom)
    {
        js(QStringLiteral("window.clearSelection();map.jumpTo({center:[%1,%2],zoom:%3});true")
               .arg(at(i).lon, 0, 'g', 17).arg(at(i).lat, 0, 'g', 17).arg(zoom));
        QVERIFY(wait_for(QStringLiteral("map.loaded()")));
    }

    // A new document over `db`, shown as an opened one; once the page holds its points, the
    // recentring the open leaves for the map's next idle is made to come and end now, so that
    // no later view is eased away.
    void open(TrackStore db, int timeout_ms = 20000)
    {
        const size_t n = db.size();
        documents::open(*w, std::move(db), QStringLiteral("Lungo"), QStringLiteral("lungo"));
        QVERIFY(wait_for(QStringLiteral("map.getSource('track-points')._data.features.length===%1").arg(n), timeout_ms));
        js(QStringLiteral("map.fire('idle');true"));
        QVERIFY(wait_for(QStringLiteral("!map.isMoving()")));
    }

private slots:
    void initTestCase()
    {
        open_window_on_map(QStringLiteral("window.map && map.getSource('track-points') && map.loaded()"));
        if (QTest::currentTestFailed())
            return;
        std::vector<gpx::LatLon> pts;
        for (int i = 0; i < N; ++i)
            pts.push_back(at(i));
        TrackStore db = gpx::make_store(pts);
        db[N / 2]->waypoint_nota = 3;
        open(std::move(db), 60000);
    }

    void cleanupTestCase() { w.reset(); }

    void every_point_is_in_the_sources_in_order()
    {
        // Checked in the page, point by point, against the sent coordinates' formula.
        const QString check = QStringLiteral(
            "(function(){var f=map.getSource('track-points')._data.features;"
            "var c=map.getSource('track-line')._data.features[0].geometry.coordinates;"
            "if(f.length!==%1||c.length!==%1)return 'length';"
            "for(var i=0;i<f.length;i++){var g=f[i].geometry.coordinates;"
            "if(f[i].properties.id!==i)return 'id '+i;"
            // The same arithmetic gives the same latitude to the last bit; the longitude goes
            // through two different sines.
            "if(g[1]!==45+i*0.00005||Math.abs(g[0]-(7+0.01*Math.sin(i/500)))>1e-12)return 'coords '+i;"
            "if(c[i][0]!==g[0]||c[i][1]!==g[1])return 'line '+i;"
            "if(f[i].properties.wp!==(i===0||i===%1-1||i===%2))return 'flag '+i;}"
            "return 'ok';})()").arg(N).arg(N / 2);
        QCOMPARE(js(check, 30000).toString(), QStringLiteral("ok"));
    }

    void a_click_selects_the_point_under_it_data()
    {
        QTest::addColumn<int>("point");
        QTest::addColumn<double>("zoom");
        QTest::newRow("plain point, close up") << 31234 << 18.0;
        QTest::newRow("plain point, whole region in view") << 71000 << 9.0;
        QTest::newRow("waypoint, close up") << N / 2 << 18.0;
        QTest::newRow("last point, wide") << N - 1 << 8.0;
    }

    // At a wide zoom the plain points of a long track are not drawn, and many lie under one
    // pixel: the click must still select a point within 8 px of it, the nearest one.
    void a_click_selects_the_point_under_it()
    {
        QFETCH(int, point);
        QFETCH(double, zoom);
        view(point, zoom);
        if (QTest::currentTestFailed())
            return;
        const QPoint p = project(point);
        QVERIFY(w->ui().web->rect().contains(p));
        QTest::mouseClick(map_widget(), Qt::LeftButton, {}, p);
        QVERIFY(wait_for(QStringLiteral("map.getSource('selected-point')._data.features.length===1")));
        const int got = js(QStringLiteral("map.getSource('selected-point')._data.features[0].properties.id")).toInt();
        QVERIFY2(pixels_to_point(p, got) <= 8.0, qPrintable(QString::number(got)));
        // The nearest: point itself lies at most half a pixel (rounding) from the click.
        QVERIFY(pixels_to_point(p, got) <= pixels_to_point(p, point) + 1e-6);
        if (zoom >= 18)
            QCOMPARE(got, point);
        // The selection read the program uses sees it.
        QCOMPARE(js(mapbridge::SELECTED_INDEX_SCRIPT).toInt(), got);
    }

    void a_click_far_from_the_track_selects_nothing()
    {
        view(40000, 16);
        if (QTest::currentTestFailed())
            return;
        const QPoint p = project(40000) + QPoint(60, 0);
        QTest::mouseClick(map_widget(), Qt::LeftButton, {}, p);
        QTest::qWait(300);
        QCOMPARE(js(QStringLiteral("map.getSource('selected-point')._data.features.length")).toInt(), 0);
    }

    void lnglat_at_a_point_and_move_mode()
    {
        view(55555, 16);
        if (QTest::currentTestFailed())
            return;
        const QPoint p = project(55555);
        const auto c = mapbridge::lnglat_from_reply(js(QStringLiteral("window.readLngLatAt(%1,%2)").arg(p.x()).arg(p.y())));
        QVERIFY(c);
        // A pixel at zoom 16 is under 2 m: well under 0.00003 degrees.
        QVERIFY(std::abs(c->lon_deg() - at(55555).lon) < 3e-5);
        QVERIFY(std::abs(c->lat_deg() - at(55555).lat) < 3e-5);

        js(QStringLiteral("window.moveModeStart();true"));
        QTest::mouseClick(map_widget(), Qt::LeftButton, {}, p);
        QVERIFY(wait_for(QStringLiteral("window.readMoveTarget()!==null")));
        const auto t = mapbridge::lnglat_from_reply(js(QStringLiteral("JSON.stringify(window.readMoveTarget())")));
        QVERIFY(t);
        QVERIFY(std::abs(t->lon_deg() - c->lon_deg()) < 1e-6);
        QVERIFY(std::abs(t->lat_deg() - c->lat_deg()) < 1e-6);
        // A move-mode click is no selection.
        QCOMPARE(js(QStringLiteral("map.getSource('selected-point')._data.features.length")).toInt(), 0);
        js(QStringLiteral("window.moveModeStop();true"));
    }

    // Offline every tile fails; when a failed tile is the last thing to settle the map draws no
    // further frame, and a recentring that waited for the library's 'idle' alone never came.
    void the_start_is_shown_even_when_nothing_is_left_to_draw()
    {
        view(70000, 10);
        if (QTest::currentTestFailed())
            return;
        QTest::qWait(500);
        js(mapbridge::RECENTER_SCRIPT + QStringLiteral(";true"));
        QVERIFY(wait_for(QStringLiteral("!map.isMoving() && map.getZoom()>=14 && "
                                        "Math.abs(map.getCenter().lng-%1)<1e-6 && Math.abs(map.getCenter().lat-%2)<1e-6")
                             .arg(at(0).lon, 0, 'g', 17).arg(at(0).lat, 0, 'g', 17), 5000));
    }

    void the_load_script_carries_every_number_exactly_data()
    {
        QTest::addColumn<double>("value");
        for (double v : {-0.0, 5e-324, 1e-7, 0.1 + 0.2, -179.99999999999997, 1e21})
            QTest::addRow("%.17g", v) << v;
    }

    // The program's own script, end to end: the page gets back the very doubles of the store.
    void the_load_script_carries_every_number_exactly()
    {
        QFETCH(double, value);
        TrackStore db = gpx::make_store({{value, -value}, {1.5, value}, {value, 2.5}});
        db[1]->waypoint_nota = 0;
        open(std::move(db));
        if (QTest::currentTestFailed())
            return;
        // QString::number drops the sign of a zero; Object.is tells -0 from 0.
        const auto text = [](double d) { return d == 0 && std::signbit(d) ? QStringLiteral("-0") : QString::number(d, 'g', 17); };
        const QString v = text(value), mv = text(-value);
        const QString check = QStringLiteral(
            "(function(){var f=map.getSource('track-points')._data.features;"
            "var want=[[%1,%2,true],[1.5,%1,false],[%1,2.5,true]];"
            "for(var i=0;i<3;i++){var c=f[i].geometry.coordinates;"
            "if(!Object.is(c[1],want[i][0])||!Object.is(c[0],want[i][1])||f[i].properties.wp!==want[i][2])"
            "return JSON.stringify([i,c,f[i].properties]);}return 'ok';})()").arg(v, mv);
        QCOMPARE(js(check).toString(), QStringLiteral("ok"));
    }
};

QTEST_MAIN(TestLongTrackWeb)
#include "tst_long_track_web.moc"
