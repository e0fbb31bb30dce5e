// Point commands end to end in the real map page: a real click selects, a real key press acts.
#include "app/main_window.h"
#include "support/fake_seams.h"
#include "track/gpx.h"
#include "track/map_bridge.h"

#include <QAction>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QLabel>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QWebEngineView>
#include <QtTest>

class TestPointCommandsWeb : public QObject {
    Q_OBJECT

    QTemporaryDir cdn;
    FakeSeams fakes;
    std::unique_ptr<MainWindow> w;

    QVariant js(const QString &script, int timeout_ms = 5000)
    {
        QVariant result;
        bool done = false;
        w->map_page().runJavaScript(script, [&](const QVariant &v) {
            result = v;
            done = true;
        });
        QElapsedTimer t;
        t.start();
        while (!done && t.elapsed() < timeout_ms)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        return result;
    }

    bool wait_for(const QString &expr, int timeout_ms = 20000)
    {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < timeout_ms) {
            if (js(QStringLiteral("(function(){try{return !!(%1);}catch(e){return false;}})()").arg(expr)).toBool())
                return true;
            QTest::qWait(50);
        }
        return false;
    }

    QPoint project(int i)
    {
        const QVariant v = js(QStringLiteral(
            "(function(){var c=map.getSource('track-points')._data.features[%1].geometry.coordinates;"
            "var p=map.project(c);return [p.x,p.y];})()").arg(i));
        const QVariantList l = v.toList();
        return l.size() == 2 ? QPoint(qRound(l[0].toDouble()), qRound(l[1].toDouble())) : QPoint(-1, -1);
    }

    QWidget *map_widget() const { return w->web->focusProxy() ? w->web->focusProxy() : w->web; }

    // A five-point track shown on the map and in the note list, like a fresh GPX load.
    void show_track()
    {
        std::vector<gpx::LatLon> pts;
        for (int i = 0; i < 5; ++i)
            pts.push_back({45.0 + 0.001 * i, 7.0 + 0.0015 * i});
        w->database_traccia = gpx::make_store(pts);
        w->database_traccia_defined = true;
        w->num_punti_traccia = 5;
        w->file_modificato_flag = false;
        w->update_menu_traccia();
        w->invia_traccia_a_mappa();
        w->rebuild_notes_from_db();
        QVERIFY(wait_for(QStringLiteral("map.getSource('track-points')._data.features.length===5")));
        js(QStringLiteral("window.clearSelection();map.jumpTo({center:[7.003,45.002],zoom:15});true"));
        QVERIFY(wait_for(QStringLiteral("map.loaded()")));
    }

    void click_point(int i)
    {
        const QPoint p = project(i);
        QVERIFY(w->web->rect().contains(p));
        QTest::mouseClick(map_widget(), Qt::LeftButton, {}, p);
        QVERIFY(wait_for(QStringLiteral("map.getSource('selected-point')._data.features.length===1")));
        QCOMPARE(js(QStringLiteral("map.getSource('selected-point')._data.features[0].properties.id")).toInt(), i);
    }

private slots:
    void initTestCase()
    {
        isolate_user_settings();
        QVERIFY(cdn.isValid());
        QDir lib(QStringLiteral(QV_MAPLIBRE_DIR));
        QVERIFY2(lib.exists(QStringLiteral("maplibre-gl.js")), "run scripts/setup for the local map library");
        lib.cdUp();
        QVERIFY(QFile::link(lib.absolutePath(), cdn.filePath(QStringLiteral("maplibre-gl@4.7.1"))));

        Seams s = fakes.seams();
        s.map_page = nullptr;
        s.load_map_page = true;
        s.config->cdn_base = QUrl::fromLocalFile(cdn.path() + QLatin1Char('/')).toString();
        s.config->satellite_tiles = QStringLiteral("http://127.0.0.1:9/sat/{z}/{y}/{x}");
        s.config->label_tiles = QStringLiteral("http://127.0.0.1:9/lab/{z}/{y}/{x}");
        s.config->outdoor_tiles = QStringLiteral("http://127.0.0.1:9/out/{z}/{x}/{y}.png");
        w = std::make_unique<MainWindow>(s);
        QVERIFY(!w->startup_failed());
        w->resize(1400, 900);
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        // Under a bare X server nothing activates a window but the window itself; the
        // single-key shortcuts are window shortcuts and need it active.
        w->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(w.get()));
        QVERIFY2(wait_for(QStringLiteral("window.map && map.getSource('track-points')")), "the map did not load");
    }

    void cleanupTestCase()
    {
        if (w)
            w->file_modificato_flag = false;
        w.reset();
    }

    void click_then_w_adds_a_note()
    {
        show_track();
        QCOMPARE(w->_note_widgets_by_num.size(), size_t(2));
        click_point(2);
        // The key goes to the engine's own render widget, the one a user's key press reaches.
        QVERIFY(w->web->focusProxy());
        map_widget()->setFocus();
        QTest::keyClick(map_widget(), Qt::Key_W);

        QTRY_COMPARE_WITH_TIMEOUT(w->_note_widgets_by_num.size(), size_t(3), 5000);
        QCOMPARE(w->_note_idx_by_num.at(2), 2);
        QCOMPARE(w->lbl_note->text(), QString("3"));
        QVERIFY(w->file_modificato_flag);
        // The page got the new waypoint.
        QVERIFY(wait_for(QStringLiteral("map.getSource('track-points')._data.features[2].properties.wp===true")));
    }

    void single_keys_pass_through_the_page_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<QString>("action");
        QTest::newRow("W") << int(Qt::Key_W) << "act_aggiungi_waypoint";
        QTest::newRow("M") << int(Qt::Key_M) << "act_muovi_punto";
        QTest::newRow("A") << int(Qt::Key_A) << "act_aggiungi_intermedio";
        QTest::newRow("L") << int(Qt::Key_L) << "act_aggiungi_su_linea";
        QTest::newRow("T") << int(Qt::Key_T) << "act_wp_to_tp";
        QTest::newRow("Del") << int(Qt::Key_Delete) << "act_cancella_punto";
    }

    void single_keys_pass_through_the_page()
    {
        QFETCH(int, key);
        QFETCH(QString, action);
        show_track();
        w->database_traccia[2]->waypoint_nota = 0;  // a third waypoint enables T
        w->_rinumera_waypoints();
        w->update_menu_traccia();
        const std::map<QString, QAction *> by_name = {
            {"act_aggiungi_waypoint", w->act_aggiungi_waypoint}, {"act_muovi_punto", w->act_muovi_punto},
            {"act_aggiungi_intermedio", w->act_aggiungi_intermedio}, {"act_aggiungi_su_linea", w->act_aggiungi_su_linea},
            {"act_wp_to_tp", w->act_wp_to_tp}, {"act_cancella_punto", w->act_cancella_punto}};
        QAction *a = by_name.at(action);
        QVERIFY(a->isEnabled());
        click_point(1);
        QSignalSpy spy(a, &QAction::triggered);
        map_widget()->setFocus();
        QTest::keyClick(map_widget(), Qt::Key(key));
        QCOMPARE(spy.count(), 1);
        // Let the command's page round trips finish (M starts its mode only then) before the next row.
        QTest::qWait(400);
        w->termina_muovi_punto();
        w->file_modificato_flag = false;
    }

    void m_then_click_moves_the_selected_point()
    {
        show_track();
        click_point(1);
        map_widget()->setFocus();
        QTest::keyClick(map_widget(), Qt::Key_M);
        QTRY_VERIFY_WITH_TIMEOUT(w->_move_mode_active, 3000);

        const QPoint spot(200, 150);
        const auto where = mapbridge::lnglat_from_reply(js(QStringLiteral("window.readLngLatAt(200,150)")));
        QVERIFY(where);
        QTest::mouseClick(map_widget(), Qt::LeftButton, {}, spot);
        QTRY_VERIFY_WITH_TIMEOUT(!w->_move_mode_active, 5000);

        const TrackPoint &p = *w->database_traccia[1];
        QVERIFY(std::abs(p.lon_trackpoint - where->lon_deg()) < 1e-4);
        QVERIFY(std::abs(p.lat_trackpoint - where->lat_deg()) < 1e-4);
        QVERIFY(w->statusBar()->currentMessage().endsWith(QStringLiteral("Spostato punto 1")));
        // The page left move mode: a later click selects again instead of setting a target.
        QVERIFY(wait_for(QStringLiteral("window.readMoveTarget()===null")));
        QVERIFY(wait_for(QStringLiteral("map.getSource('selected-point')._data.features.length===0")));
        click_point(3);
    }
};

QTEST_MAIN(TestPointCommandsWeb)
#include "tst_point_commands_web.moc"
