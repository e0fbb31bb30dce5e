// Point commands end to end in the real map page: a real click selects, a real key press acts.
#include "support/actions.h"
#include "support/documents.h"
#include "support/web_page.h"
#include "track/map_bridge.h"
#include "track/store.h"

#include <QAction>
#include <QLabel>
#include <QSignalSpy>
#include <QStatusBar>
#include <QtTest>

#include <functional>
#include <vector>

class TestPointCommandsWeb : public QObject, RealMapWindow {
    Q_OBJECT

    // A five-point track (or `db`) shown on the map and in the note list, like a fresh GPX load.
    void show_track(TrackStore db = sample_store(5))
    {
        show_store(std::move(db), QStringLiteral("{center:[7.003,45.002],zoom:15}"));
    }

    // A new document over `db`, shown as an opened one on the map and in the note list, the map
    // at `view`, nothing selected.
    void show_store(TrackStore db, const QString &view)
    {
        documents::open(*w, std::move(db), QStringLiteral("Giro"), QStringLiteral("giro"));
        QVERIFY(wait_for(QStringLiteral("map.getSource('track-points')._data.features.length===%1")
                             .arg(w->database_traccia().size())));
        // The open recentres on the start once the map is next idle, which offline may come at
        // any later time or never: it is made to come now, and its easing to end, before the
        // view is set.
        js(QStringLiteral("map.fire('idle');true"));
        QVERIFY(wait_for(QStringLiteral("!map.isMoving()")));
        js(QStringLiteral("window.clearSelection();map.jumpTo(%1);true").arg(view));
        QVERIFY(wait_for(QStringLiteral("map.loaded()")));
    }

private slots:
    void initTestCase()
    {
        open_window_on_map();
        if (QTest::currentTestFailed())
            return;
        // Under a bare X server nothing activates a window but the window itself; the
        // single-key shortcuts are window shortcuts and need it active.
        w->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(w.get()));
    }

    void cleanupTestCase()
    {
        if (w)
            w->document().mark_saved();
        w.reset();
    }

    void click_then_w_adds_a_note()
    {
        show_track();
        QCOMPARE(w->note_list().rows_by_num().size(), size_t(2));
        click_point(2);
        // The key goes to the engine's own render widget, the one a user's key press reaches.
        QVERIFY(w->ui().web->focusProxy());
        map_widget()->setFocus();
        QTest::keyClick(map_widget(), Qt::Key_W);

        QTRY_COMPARE_WITH_TIMEOUT(w->note_list().rows_by_num().size(), size_t(3), 5000);
        QCOMPARE(w->note_list().idx_by_num().at(2), 2);
        QCOMPARE(w->ui().lbl_note->text(), QString("3"));
        QVERIFY(w->file_modificato_flag());
        // The page got the new waypoint.
        QVERIFY(wait_for(QStringLiteral("map.getSource('track-points')._data.features[2].properties.wp===true")));
    }

    // The page claims Ctrl+Z / Ctrl+Y as its own editing keys; on the map they undo and redo.
    void undo_and_redo_keys_reach_the_window_from_the_map()
    {
        show_track();
        click_point(2);
        map_widget()->setFocus();
        QTest::keyClick(map_widget(), Qt::Key_W);
        QTRY_COMPARE_WITH_TIMEOUT(w->note_list().rows_by_num().size(), size_t(3), 5000);

        QTest::keyClick(map_widget(), Qt::Key_Z, Qt::ControlModifier);
        QTRY_COMPARE_WITH_TIMEOUT(w->note_list().rows_by_num().size(), size_t(2), 5000);
        QVERIFY(!w->file_modificato_flag());
        QVERIFY(wait_for(QStringLiteral("map.getSource('track-points')._data.features[2].properties.wp===false")));

        QTest::keyClick(map_widget(), Qt::Key_Y, Qt::ControlModifier);
        QTRY_COMPARE_WITH_TIMEOUT(w->note_list().rows_by_num().size(), size_t(3), 5000);
        QVERIFY(w->file_modificato_flag());
        w->document().mark_saved();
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
        TrackStore db = sample_store(5);
        db[2]->waypoint_nota = 0;  // a third waypoint enables T
        store::rinumera_waypoints(db);
        show_track(std::move(db));
        QAction *a = action_named(*w, action);
        QVERIFY(a->isEnabled());
        click_point(1);
        QSignalSpy spy(a, &QAction::triggered);
        map_widget()->setFocus();
        QTest::keyClick(map_widget(), Qt::Key(key));
        QCOMPARE(spy.count(), 1);
        // Let the command's page round trips finish (M starts its mode only then) before the next row.
        QTest::qWait(400);
        w->termina_muovi_punto();
        w->document().mark_saved();
    }

    void m_then_click_moves_the_selected_point()
    {
        show_track();
        click_point(1);
        map_widget()->setFocus();
        QTest::keyClick(map_widget(), Qt::Key_M);
        QTRY_VERIFY_WITH_TIMEOUT(w->map_controller().move_mode_active(), 3000);

        const QPoint spot(200, 150);
        const auto where = mapbridge::lnglat_from_reply(js(QStringLiteral("window.readLngLatAt(200,150)")));
        QVERIFY(where);
        QTest::mouseClick(map_widget(), Qt::LeftButton, {}, spot);
        QTRY_VERIFY_WITH_TIMEOUT(!w->map_controller().move_mode_active(), 5000);

        const TrackPoint &p = *w->database_traccia()[1];
        QVERIFY(std::abs(p.lon_trackpoint - where->lon_deg()) < 1e-4);
        QVERIFY(std::abs(p.lat_trackpoint - where->lat_deg()) < 1e-4);
        QVERIFY(w->statusBar()->currentMessage().endsWith(QStringLiteral("Spostato punto 1")));
        // The page left move mode: a later click selects again instead of setting a target.
        QVERIFY(wait_for(QStringLiteral("window.readMoveTarget()===null")));
        QVERIFY(wait_for(QStringLiteral("map.getSource('selected-point')._data.features.length===0")));
        click_point(3);
    }

    // After each command, undo and redo the page is sent only what changed; what it then shows
    // is what it shows when given the whole track of the same store.
    void page_after_each_edit_equals_a_load()
    {
        // A new document, so that undo and redo start from this store.
        show_store(sample_store(12), QStringLiteral("{center:[7.00825,45.0055],zoom:14}"));
        const QString state = QStringLiteral(
            "JSON.stringify(['track-points','track-line','track-waypoints','selected-point'].map("
            "function(id){return map.getSource(id)._data;}))");

        struct Step {
            const char *name;
            std::function<void()> act;
        };
        const auto command = [this](int point, QAction *action) {
            return [this, point, action] {
                // The last command's selection must not pass for this click's.
                js(QStringLiteral("window.clearSelection();true"));
                QVERIFY(wait_for(QStringLiteral("map.getSource('selected-point')._data.features.length===0")));
                click_point(point);
                const int before = w->document().undo_stack().index();
                action->trigger();
                QTRY_COMPARE_WITH_TIMEOUT(w->document().undo_stack().index(), before + 1, 5000);
            };
        };
        const std::vector<Step> steps = {
            {"W", command(4, w->ui().act_aggiungi_waypoint)},
            {"A", command(6, w->ui().act_aggiungi_intermedio)},
            {"Del", [&] {
                 fakes.prompter->answers.push_back(QMessageBox::Yes);
                 command(8, w->ui().act_cancella_punto)();
             }},
            {"T", command(4, w->ui().act_wp_to_tp)},
            {"undo", [this] { w->annulla_modifica(); }},
            {"undo again", [this] { w->annulla_modifica(); }},
            {"redo", [this] { w->ripeti_modifica(); }},
        };
        for (const Step &step : steps) {
            step.act();
            if (QTest::currentTestFailed())
                return;
            QTRY_VERIFY(!w->view_sync_pending());
            QVERIFY2(wait_for(QStringLiteral("map.getSource('track-points')._data.features.length===%1 && map.loaded()")
                                  .arg(w->database_traccia().size())),
                     step.name);
            const QString updated = js(state).toString();
            js(mapbridge::load_track_script(w->database_traccia()) + QStringLiteral(";true"));
            QVERIFY(wait_for(QStringLiteral("map.loaded()")));
            QVERIFY2(updated == js(state).toString(), step.name);
        }
    }
};

QTEST_MAIN(TestPointCommandsWeb)
#include "tst_point_commands_web.moc"
