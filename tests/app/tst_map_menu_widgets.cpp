// The window's wiring of the map: its menu actions, the context menu's forward and the status
// line the copied coordinates are said on. What the map does is tested on the map view itself.
#include "shell/main_window.h"
#include "support/fake_seams.h"

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QMenu>
#include <QStatusBar>
#include <QTimer>
#include <QtTest>

// Drives a real main window over test doubles and checks what comes out at its edges: the scripts
// sent to the map page, the text on the status line and the entries of the context menu. A new
// window and new doubles are made before each test and the window is destroyed after it, so
// neither menu state nor recorded scripts carry over. The fake map keeps the scripts in order, and
// the label tests empty that list just before the action they measure.
class TestMapMenu : public QObject {
    Q_OBJECT

    FakeSeams fakes;
    std::unique_ptr<MainWindow> w;

private slots:
    void initTestCase() { isolate_user_settings(); }

    void init()
    {
        fakes = FakeSeams();
        w = std::make_unique<MainWindow>(fakes.seams());
        w->map_view().selection_watch()->stop();
        QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    }

    void cleanup() { w.reset(); }

    // The window's menu reaches the map view's, in the window's language.
    void the_window_opens_the_map_views_menu()
    {
        w->set_language(QStringLiteral("es"));
        QStringList labels;
        // This hook stands in for running the menu: it reads the entries and returns null, as when
        // nothing is chosen, so the test never waits on an open popup.
        w->map_view().menu_exec = [&](QMenu *menu, const QPoint &) -> QAction * {
            for (QAction *a : menu->actions())
                labels << a->text();
            return nullptr;
        };
        w->_menu_mappa(QPoint(3, 4));
        QCOMPARE(labels.size(), 4);
        QCOMPARE(labels.front(), i18n::t(QStringLiteral("es"), QStringLiteral("map.open_earth")));
        QCOMPARE(w->map_view().last_ctx_pos(), std::optional<QPoint>(QPoint(3, 4)));
    }

    void copied_message_lasts_three_seconds()
    {
        // The page gives longitude first and the message gives latitude first with six decimals:
        // [7.5,45.25] becomes 45.250000,7.500000.
        w->_on_ext_coords(QStringLiteral("[7.5,45.25]"), QStringLiteral("copy"));
        QCOMPARE(w->statusBar()->currentMessage(), QStringLiteral("Coordinate copiate: 45.250000,7.500000"));
        // Still shown at 2.5 s and gone within a further 1.5 s: the three seconds lie between the
        // two checks.
        QTest::qWait(2500);
        QCOMPARE(w->statusBar()->currentMessage(), QStringLiteral("Coordinate copiate: 45.250000,7.500000"));
        QTRY_COMPARE_WITH_TIMEOUT(w->statusBar()->currentMessage(), QString(), 1500);
    }

    void labels_action_tells_the_page()
    {
        fakes.map->scripts.clear();
        QVERIFY(w->ui().act_toggle_etichetta->isChecked());
        w->ui().act_toggle_etichetta->trigger();
        w->ui().act_toggle_etichetta->trigger();
        QCOMPARE(fakes.map->scripts, (QStringList{QStringLiteral("window.toggleLabels(false)"),
                                                  QStringLiteral("window.toggleLabels(true)")}));
    }

    void outdoor_checks_labels_without_calling_the_page()
    {
        w->ui().act_toggle_etichetta->trigger();  // labels off
        QVERIFY(!w->ui().act_toggle_etichetta->isChecked());
        // Cleared after the labels were switched off, so the script of that step is not counted
        // against the outdoor action.
        fakes.map->scripts.clear();
        w->ui().act_map_outdoor->trigger();
        QVERIFY(w->ui().act_toggle_etichetta->isChecked());
        QCOMPARE(fakes.map->scripts, QStringList{QStringLiteral("window.setOutdoor && window.setOutdoor()")});
    }
};

QTEST_MAIN(TestMapMenu)
#include "tst_map_menu_widgets.moc"
