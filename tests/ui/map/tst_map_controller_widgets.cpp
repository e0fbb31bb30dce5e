// The map controller on its own, against a scripted page: no main window, no web engine.
#include "ui/map/map_controller.h"

#include "shell/main_window.h"  // the Seams bundle fake_seams.h builds; no window is made
#include "support/fake_seams.h"
#include "support/track_fixtures.h"

#include <QElapsedTimer>
#include <QTest>
#include <QWidget>

#include <tuple>

namespace {

const QString kSelectionRead = QStringLiteral("getSource('selected-point')");

TrackStore three_points()
{
    return fixtures::track(3, {0, 2}, [](int i) { return gpx::LatLon{45.0 + i, 8.0 + i}; });
}

} // namespace

class TestMapController : public QObject {
    Q_OBJECT

    QWidget *window = nullptr;
    MapController *map = nullptr;
    std::shared_ptr<FakeMapPage> page;

    int count(const QString &needle) const
    {
        int n = 0;
        for (const QString &s : page->scripts)
            n += s.contains(needle) ? 1 : 0;
        return n;
    }

private slots:
    void init()
    {
        window = new QWidget;
        map = new MapController(window);
        page = std::make_shared<FakeMapPage>();
        map->set_page(page);
    }
    void cleanup() { delete window; }

    // A click selects on the page a moment after the key that asks: a null answer is asked
    // again, 60 ms apart, five times at most.
    void selection_read_retries_data()
    {
        QTest::addColumn<int>("nulls");
        QTest::addColumn<bool>("answered");
        QTest::newRow("at once") << 0 << true;
        QTest::newRow("after three nulls") << 3 << true;
        QTest::newRow("on the last retry") << 5 << true;
        QTest::newRow("never") << 6 << false;
    }
    void selection_read_retries()
    {
        QFETCH(int, nulls);
        QFETCH(bool, answered);
        int asked = 0;
        page->responder = [&](const QString &s) -> QVariant {
            if (!s.contains(kSelectionRead))
                return {};
            return asked++ < nulls ? QVariant() : QVariant(7.0);
        };
        int calls = 0;
        std::optional<double> got;
        QElapsedTimer clock;
        clock.start();
        map->read_selection([&](std::optional<double> v) { ++calls, got = v; });
        QTRY_COMPARE_WITH_TIMEOUT(calls, 1, 2000);
        QCOMPARE(got.has_value(), answered);
        if (answered)
            QCOMPARE(*got, 7.0);
        const int reads = answered ? nulls + 1 : 6;
        QCOMPARE(count(kSelectionRead), reads);
        QVERIFY(clock.elapsed() >= 60 * (reads - 1));
        QTest::qWait(150);
        QCOMPARE(calls, 1);
        QCOMPARE(count(kSelectionRead), reads);
    }

    // An answer that comes after the controller is gone reaches nobody.
    void selection_read_after_the_controller_is_gone()
    {
        bool called = false;
        map->read_selection([&](std::optional<double>) { called = true; });
        delete map;
        QTest::qWait(50);
        QVERIFY(!called);
        QCOMPARE(count(kSelectionRead), 1);
    }

    // An answer to a read asked before the program set the selection itself is stale; the
    // position the page reports is kept, but not while the page is set again.
    void stale_selection_answers_are_dropped()
    {
        page->responder = [](const QString &s) -> QVariant {
            return s.contains(kSelectionRead) ? QVariant(2.0) : QVariant();
        };
        int calls = 0;
        map->read_current_selection([&](std::optional<double>) { ++calls; });
        map->selection_set_by_program(4);
        QTest::qWait(50);
        QCOMPARE(calls, 0);
        QCOMPARE(map->last_selection(), std::optional<int>(4));

        map->set_reloading(true);
        map->read_current_selection([&](std::optional<double>) { ++calls; });
        QTRY_COMPARE(calls, 1);
        QCOMPARE(map->last_selection(), std::optional<int>(4));

        map->set_reloading(false);
        map->read_current_selection([&](std::optional<double>) { ++calls; });
        QTRY_COMPARE(calls, 2);
        QCOMPARE(map->last_selection(), std::optional<int>(2));

        map->read_current_selection([&](std::optional<double>) { ++calls; });
        map->forget_selection_reads();
        QTest::qWait(50);
        QCOMPARE(calls, 2);
    }

    // The sent copy: a point moved goes as the one changed run, nothing changed sends nothing,
    // an empty store empties the page once.
    void sent_copy_follows_the_store()
    {
        TrackStore db = three_points();
        map->sync_track(db);
        QCOMPARE(page->scripts.size(), 1);
        QVERIFY(page->scripts.back().startsWith(QStringLiteral("window.loadTrack(")));
        QCOMPARE(map->sent().size(), size_t(3));

        map->sync_track(db);
        QCOMPARE(page->scripts.size(), 1);

        db[1]->lat_trackpoint = 46.5;
        db[1]->lon_trackpoint = 8.5;
        map->sync_track(db);
        QCOMPARE(page->scripts.size(), 2);
        QCOMPARE(page->scripts.back(),
                 QStringLiteral("window.updateTrack(1,1,[{\"lat\":46.5,\"lon\":8.5,\"flag\":false}])"));
        QCOMPARE(map->sent()[1].lat, 46.5);

        TrackStore none;
        map->sync_track(none);
        map->sync_track(none);
        QCOMPARE(count(QStringLiteral("window.loadTrack && window.loadTrack([])")), 1);
        QVERIFY(map->sent().empty());
    }

    // A target read while move mode is on goes to the handler with the selection read after
    // it; one that lands after the mode ended is dropped.
    void move_target_goes_to_the_handler_while_the_mode_is_on()
    {
        page->responder = [](const QString &s) -> QVariant {
            if (s.contains(QStringLiteral("readMoveTarget")))
                return QStringLiteral("[8.5,46.5]");
            if (s.contains(kSelectionRead))
                return 1.0;
            return {};
        };
        std::vector<std::tuple<double, double, double>> moved;
        map->set_move_handlers({}, [&](std::optional<double> sel, double lat, double lon) {
            moved.emplace_back(sel.value_or(-1), lat, lon);
            map->end_move_mode();
            return true;
        });
        map->start_move_mode();
        QVERIFY(map->move_mode_active());
        QTRY_COMPARE(moved.size(), size_t(1));
        QCOMPARE(moved[0], std::make_tuple(1.0, 46.5, 8.5));
        QVERIFY(!map->move_mode_active());
        QVERIFY(!map->move_timer());

        map->start_move_mode();
        map->move_timer()->stop();
        map->move_poll();
        map->end_move_mode();  // Return before the answer lands
        QTest::qWait(150);
        QCOMPARE(moved.size(), size_t(1));
    }
};

QTEST_MAIN(TestMapController)
#include "tst_map_controller_widgets.moc"
