// The map controller on its own, against a scripted page: no main window, no web engine.
#include "ui/map/map_controller.h"

#include "document/roadbook_document.h"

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

// Coordinates a double holds exactly, so each is written as its short decimal.
gpx::LatLon at_of(int i) { return {45.0 + 0.25 * i, 8.0 + 0.125 * i}; }

// Twelve points, waypoints at 0, 5 and 11.
TrackStore twelve_points() { return fixtures::track(12, {0, 5, 11}, at_of); }

// A number as the page is given it: its short decimal, a whole one with ".0".
QString number(double v)
{
    QString text = QString::number(v, 'g', 17);
    if (!text.contains(QLatin1Char('.')) && !text.contains(QLatin1Char('e')))
        text += QStringLiteral(".0");
    return text;
}

// One point as the page's updateTrack takes it.
QString point(double lat, double lon, bool flag)
{
    return QStringLiteral("{\"lat\":%1,\"lon\":%2,\"flag\":%3}")
        .arg(number(lat), number(lon), flag ? QStringLiteral("true") : QStringLiteral("false"));
}

QString update(int start, int removed, const std::vector<QString> &points)
{
    QStringList list(points.begin(), points.end());
    return QStringLiteral("window.updateTrack(%1,%2,[%3])").arg(start).arg(removed).arg(list.join(QLatin1Char(',')));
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

    // What the page holds is what the document holds, point by point.
    void same_as_document(const RoadbookDocument &doc) const
    {
        const TrackStore &db = doc.database_traccia();
        QCOMPARE(map->sent().size(), db.size());
        for (size_t i = 0; i < db.size(); ++i) {
            QCOMPARE(map->sent()[i].lat, db[i]->lat_trackpoint);
            QCOMPARE(map->sent()[i].lon, db[i]->lon_trackpoint);
            QCOMPARE(map->sent()[i].flag, !db[i]->waypoint_nota.is_null());
        }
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

    // The sent copy follows the document: a point moved goes as the one changed run once the
    // event is over, a flush with nothing named sends nothing, an emptied document empties the
    // page once.
    void sent_copy_follows_the_store()
    {
        RoadbookDocument doc;
        map->follow(doc);
        doc.start_new(three_points(), QStringLiteral("t"), QStringLiteral("t"), 2);
        QCOMPARE(page->scripts.size(), 0);
        QTRY_COMPARE(page->scripts.size(), 1);
        QVERIFY(page->scripts.back().startsWith(QStringLiteral("window.loadTrack(")));
        QCOMPARE(map->sent().size(), size_t(3));

        map->flush();
        QCOMPARE(page->scripts.size(), 1);

        doc.move_point(1, 46.5, 8.5, QStringLiteral("move"));
        QTRY_COMPARE(page->scripts.size(), 2);
        QCOMPARE(page->scripts.back(),
                 QStringLiteral("window.updateTrack(1,1,[{\"lat\":46.5,\"lon\":8.5,\"flag\":false}])"));
        QCOMPARE(map->sent()[1].lat, 46.5);

        doc.start_new(TrackStore{}, QString(), QString(), 0);
        QTRY_COMPARE(page->scripts.size(), 3);
        doc.start_new(TrackStore{}, QString(), QString(), 0);
        QTest::qWait(20);
        QCOMPARE(count(QStringLiteral("window.loadTrack && window.loadTrack([])")), 1);
        QCOMPARE(page->scripts.size(), 3);
        QVERIFY(map->sent().empty());
    }

    // An edit of records in place sends the page only the stretch that changed how it looks,
    // after the event; undone, the same stretch goes back.
    void an_edit_sends_only_its_stretch_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("at");
        QTest::addColumn<bool>("sent");  // whether the page sees a difference at all
        QTest::newRow("move inside") << "move" << 3 << true;
        QTest::newRow("move first") << "move" << 0 << true;
        QTest::newRow("move last") << "move" << 11 << true;
        QTest::newRow("waypoint added") << "waypoint" << 7 << true;
        QTest::newRow("waypoint before others") << "waypoint" << 2 << true;
        QTest::newRow("text only") << "text" << 5 << false;
    }
    void an_edit_sends_only_its_stretch()
    {
        QFETCH(QString, kind);
        QFETCH(int, at);
        QFETCH(bool, sent);
        RoadbookDocument doc;
        map->follow(doc);
        doc.start_new(twelve_points(), QStringLiteral("t"), QStringLiteral("t"), 3);
        QTRY_COMPARE(page->scripts.size(), 1);
        const gpx::LatLon old = at_of(at);

        QString expected;
        if (kind == QLatin1String("move")) {
            doc.move_point(at, 50.5, 9.75, QStringLiteral("move"));
            expected = update(at, 1, {point(50.5, 9.75, at == 0 || at == 5 || at == 11)});
        } else if (kind == QLatin1String("waypoint")) {
            doc.add_waypoint(at, QStringLiteral("wp"));
            expected = update(at, 1, {point(old.lat, old.lon, true)});
        } else {
            doc.set_note_text(at, QStringLiteral("bivio"), QStringLiteral("text"));
        }
        QCOMPARE(page->scripts.size(), 1);  // not before the event is over
        QTest::qWait(20);
        if (!sent) {
            QCOMPARE(page->scripts.size(), 1);
            return;
        }
        QCOMPARE(page->scripts.size(), 2);
        QCOMPARE(page->scripts.back(), expected);
        same_as_document(doc);

        doc.undo();
        QTRY_COMPARE(page->scripts.size(), 3);
        QCOMPARE(page->scripts.back(), update(at, 1, {point(old.lat, old.lon, at == 0 || at == 5 || at == 11)}));
        same_as_document(doc);
    }

    // A point inserted or deleted sends from its position on: what follows it stays on the page.
    void an_insertion_or_deletion_sends_from_its_position_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("at");
        QTest::newRow("insert inside") << "insert" << 4;
        QTest::newRow("insert first") << "insert" << 0;
        QTest::newRow("insert at the end") << "insert" << 12;
        QTest::newRow("delete inside") << "delete" << 8;
        QTest::newRow("delete the second") << "delete" << 1;
        QTest::newRow("delete the one before last") << "delete" << 10;
    }
    void an_insertion_or_deletion_sends_from_its_position()
    {
        QFETCH(QString, kind);
        QFETCH(int, at);
        RoadbookDocument doc;
        map->follow(doc);
        doc.start_new(twelve_points(), QStringLiteral("t"), QStringLiteral("t"), 3);
        QTRY_COMPARE(page->scripts.size(), 1);
        if (kind == QLatin1String("insert")) {
            auto p = std::make_shared<TrackPoint>();
            p->lat_trackpoint = 50.5;
            p->lon_trackpoint = 9.75;
            doc.insert_point(at, p, QStringLiteral("insert"));
            QTRY_COMPARE(page->scripts.size(), 2);
            QCOMPARE(page->scripts.back(), update(at, 0, {point(50.5, 9.75, false)}));
            QCOMPARE(map->sent().size(), size_t(13));
        } else {
            doc.delete_point(at, QStringLiteral("delete"));
            QTRY_COMPARE(page->scripts.size(), 2);
            QCOMPARE(page->scripts.back(), update(at, 1, {}));
            QCOMPARE(map->sent().size(), size_t(11));
        }
        same_as_document(doc);
        doc.undo();
        QTRY_COMPARE(page->scripts.size(), 3);
        QCOMPARE(page->scripts.back(), kind == QLatin1String("insert")
                                           ? update(at, 1, {})
                                           : update(at, 0, {point(at_of(at).lat, at_of(at).lon, false)}));
        same_as_document(doc);
    }

    // Records that change places keep the track's length (a point taken out further on and one
    // put in before it, in one event): what the page holds from the first of them is looked
    // at, not just the position the last signal starts at.
    void a_reshape_that_keeps_the_length_sends_what_moved()
    {
        RoadbookDocument doc;
        map->follow(doc);
        doc.start_new(twelve_points(), QStringLiteral("t"), QStringLiteral("t"), 3);
        QTRY_COMPARE(page->scripts.size(), 1);
        auto moved = std::make_shared<TrackPoint>(*doc.database_traccia()[9]);
        doc.delete_point(9, QStringLiteral("out"));
        doc.insert_point(4, moved, QStringLiteral("in"));
        QTest::qWait(20);
        QCOMPARE(page->scripts.size(), 2);
        std::vector<QString> pts;
        for (int i = 4; i <= 9; ++i) {
            const int from = i == 4 ? 9 : i - 1;
            pts.push_back(point(at_of(from).lat, at_of(from).lon, from == 5));
        }
        QCOMPARE(page->scripts.back(), update(4, 6, pts));
        same_as_document(doc);
    }

    // Edits made in one event go as one script over the stretch that holds them all.
    void edits_in_one_event_go_as_one_stretch()
    {
        RoadbookDocument doc;
        map->follow(doc);
        doc.start_new(twelve_points(), QStringLiteral("t"), QStringLiteral("t"), 3);
        QTRY_COMPARE(page->scripts.size(), 1);

        // The later one first: the stretch keeps its end.
        doc.move_point(6, 51.5, 10.75, QStringLiteral("move"));
        doc.move_point(2, 50.5, 9.75, QStringLiteral("move"));
        QTest::qWait(20);
        QCOMPARE(page->scripts.size(), 2);
        std::vector<QString> pts;
        for (int i = 2; i <= 6; ++i)
            pts.push_back(i == 2   ? point(50.5, 9.75, false)
                          : i == 6 ? point(51.5, 10.75, false)
                                   : point(at_of(i).lat, at_of(i).lon, i == 5));
        QCOMPARE(page->scripts.back(), update(2, 5, pts));

        // A point inserted at 7, then one moved before it: the page's 3 to 6 and the new one go;
        // the page's 7 to 11 are the store's 8 to 12 and stay.
        auto p = std::make_shared<TrackPoint>();
        p->lat_trackpoint = 52.5;
        p->lon_trackpoint = 11.75;
        doc.insert_point(7, p, QStringLiteral("insert"));
        doc.move_point(3, 53.5, 12.75, QStringLiteral("move"));
        QTest::qWait(20);
        QCOMPARE(page->scripts.size(), 3);
        QCOMPARE(page->scripts.back(),
                 update(3, 4, {point(53.5, 12.75, false), point(at_of(4).lat, at_of(4).lon, false),
                               point(at_of(5).lat, at_of(5).lon, true), point(51.5, 10.75, false),
                               point(52.5, 11.75, false)}));
        same_as_document(doc);

        // Most of the track changed (here all but the two ends): the page is given it anew.
        for (int i = 1; i + 1 < int(doc.database_traccia().size()); ++i)
            doc.move_point(i, doc.database_traccia()[size_t(i)]->lat_trackpoint, doc.database_traccia()[size_t(i)]->lon_trackpoint + 1.0,
                           QStringLiteral("shift"));
        QTest::qWait(20);
        QCOMPARE(page->scripts.size(), 4);
        QVERIFY(page->scripts.back().startsWith(QStringLiteral("window.loadTrack(")));
        same_as_document(doc);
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
