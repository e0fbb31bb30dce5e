// The map controller on its own, against a scripted page: no main window, no web engine.
#include "ui/map/map_controller.h"

#include "document/roadbook_document.h"

#include "shell/main_window.h"  // the Seams bundle fake_seams.h builds; no window is made
#include "support/fake_seams.h"
#include "support/track_fixtures.h"
#include "track/edits.h"

#include <QElapsedTimer>
#include <QTest>
#include <QWidget>

#include <cstring>
#include <random>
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

// A point as the page draws it, worked out here from the record: flagged while its note number
// is set and is not 0.
struct Drawn {
    double lat, lon;
    bool flag;
    bool operator==(const Drawn &o) const
    {
        return std::memcmp(&lat, &o.lat, sizeof lat) == 0 && std::memcmp(&lon, &o.lon, sizeof lon) == 0 && flag == o.flag;
    }
};

std::vector<Drawn> drawn(const TrackStore &db)
{
    std::vector<Drawn> out;
    for (const TrackPointPtr &p : db) {
        const Json &n = p->waypoint_nota;
        out.push_back({p->lat_trackpoint, p->lon_trackpoint, !n.is_null() && !(n.is_number() && n.get<double>() == 0.0)});
    }
    return out;
}

std::vector<Drawn> drawn(const mapbridge::SentTrack &sent)
{
    std::vector<Drawn> out;
    for (size_t i = 0; i < sent.size(); ++i)
        out.push_back({sent[i].lat, sent[i].lon, sent[i].flag});
    return out;
}

// A script the page was sent, read back: a whole track, or `removed` points at `start`
// replaced by `points`.
struct PageScript {
    bool whole = false;
    int start = 0, removed = 0;
    std::vector<Drawn> points;
};

PageScript read_script(const QString &s)
{
    PageScript out;
    const std::string text = s.toStdString();
    if (s.startsWith(QLatin1String("window.loadTrack("))) {
        out.whole = true;
        const std::string carrier = "JSON.parse('";
        const size_t open = text.find(carrier) + carrier.size();
        const Json a = Json::parse(text.substr(open, text.find('\'', open) - open));
        for (size_t i = 0; i + 2 < a.size(); i += 3)
            out.points.push_back({a[i].get<double>(), a[i + 1].get<double>(), a[i + 2].get<int>() == 1});
        return out;
    }
    const std::string head = "window.updateTrack(";
    if (text.compare(0, head.size(), head) != 0)
        return out;
    const size_t c1 = text.find(',', head.size()), c2 = text.find(',', c1 + 1);
    out.start = std::stoi(text.substr(head.size(), c1 - head.size()));
    out.removed = std::stoi(text.substr(c1 + 1, c2 - c1 - 1));
    for (const Json &p : Json::parse(text.substr(c2 + 1, text.size() - c2 - 2)))
        out.points.push_back({p["lat"].get<double>(), p["lon"].get<double>(), p["flag"].get<bool>()});
    return out;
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

    // A reduction that keeps the start of the track as it was still makes the two ends the only
    // notes: the note it cleared before its run (point 5) goes to the page with the run, and
    // comes back with its undo.
    void a_reduction_sends_the_notes_it_cleared_before_its_run()
    {
        RoadbookDocument doc;
        map->follow(doc);
        doc.start_new(twelve_points(), QStringLiteral("t"), QStringLiteral("t"), 3);
        map->flush();
        TrackStore kept(doc.database_traccia().begin(), doc.database_traccia().begin() + 9);
        kept.push_back(doc.database_traccia().back());
        QVERIFY(doc.reduce(kept, QStringLiteral("R")));
        map->flush();
        QCOMPARE(page->scripts.size(), 2);
        const auto p = [](int i, bool flag) { return point(at_of(i).lat, at_of(i).lon, flag); };
        QCOMPARE(page->scripts.back(), update(5, 6, {p(5, false), p(6, false), p(7, false), p(8, false)}));
        same_as_document(doc);
        doc.undo();
        map->flush();
        QCOMPARE(page->scripts.back(),
                 update(5, 4, {p(5, true), p(6, false), p(7, false), p(8, false), p(9, false), p(10, false)}));
        same_as_document(doc);
    }

    // The page learns an edit from what the document told of it: the records beyond the run
    // the edit replaced are not read again. A record written behind the document's back far
    // from the edit (point 25, before the last note) is not sent with it.
    void an_edit_reads_only_the_run_it_replaced_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("undone");
        QTest::addColumn<QString>("expected");
        const QString flagged = point(45.0 + 0.25 * 5, 8.0 + 0.125 * 5, true);
        const QString plain = point(45.0 + 0.25 * 5, 8.0 + 0.125 * 5, false);
        QTest::newRow("waypoint") << "waypoint" << false << update(5, 1, {flagged});
        QTest::newRow("waypoint undone") << "waypoint" << true << update(5, 1, {plain});
        QTest::newRow("deletion") << "delete" << false << update(5, 1, {});
        QTest::newRow("deletion undone") << "delete" << true << update(5, 0, {plain});
        QTest::newRow("insertion") << "insert" << false << update(5, 0, {point(60.5, 9.75, false)});
        QTest::newRow("insertion undone") << "insert" << true << update(5, 1, {});
    }
    void an_edit_reads_only_the_run_it_replaced()
    {
        QFETCH(QString, kind);
        QFETCH(bool, undone);
        QFETCH(QString, expected);
        RoadbookDocument doc;
        map->follow(doc);
        doc.start_new(fixtures::track(30, {0, 10, 20, 29}, at_of), QStringLiteral("t"), QStringLiteral("t"), 4);
        map->flush();
        QCOMPARE(page->scripts.size(), 1);
        const auto behind_the_back = [&] {
            doc.database_traccia()[25]->lat_trackpoint += 1.0;
        };
        if (!undone)
            behind_the_back();
        if (kind == QLatin1String("waypoint")) {
            doc.add_waypoint(5, QStringLiteral("wp"));
        } else if (kind == QLatin1String("delete")) {
            doc.delete_point(5, QStringLiteral("delete"));
        } else {
            auto p = std::make_shared<TrackPoint>();
            p->lat_trackpoint = 60.5;
            p->lon_trackpoint = 9.75;
            doc.insert_point(5, p, QStringLiteral("insert"));
        }
        map->flush();
        if (undone) {
            behind_the_back();
            doc.undo();
            map->flush();
        }
        QCOMPARE(page->scripts.back(), expected);
    }

    // Random edits, undos and redos on a track of several thousand points, one or two in an
    // event: after each send the page (its scripts played back) and the controller's copy hold
    // what the store draws, and the one script sent is the smallest run that differs from
    // what the page held (the whole track only when most of it changed).
    void random_edits_keep_the_page_exact_data()
    {
        QTest::addColumn<unsigned>("seed");
        QTest::addColumn<bool>("zeros");
        for (unsigned seed : {11u, 12u, 13u, 14u})
            QTest::newRow(qPrintable(QStringLiteral("seed %1").arg(seed))) << seed << false;
        // Some notes numbered 0, as a note being marked is: unflagged until a renumbering gives
        // it its rank.
        for (unsigned seed : {15u, 16u, 17u})
            QTest::newRow(qPrintable(QStringLiteral("notes numbered 0, seed %1").arg(seed))) << seed << true;
    }
    void random_edits_keep_the_page_exact()
    {
        QFETCH(unsigned, seed);
        QFETCH(bool, zeros);
        constexpr int points = 9000;
        std::vector<int> notes;
        for (int i = 0; i < points; i += 450)
            notes.push_back(i);
        notes.push_back(points - 1);
        TrackStore db = fixtures::track(points, notes, [](int i) {
            return gpx::LatLon{45.0 + i * 0.0001 + (i % 7) * 0.00001, 7.0 + ((i * 37) % 11) * 0.00003};
        });
        // Road types as the program hands them on: each note enters with the OUT of the one before.
        for (size_t k = 0; k < notes.size(); ++k) {
            db[size_t(notes[k])]->road_type_out = int(k % 5);
            if (k)
                db[size_t(notes[k])]->road_type_in = int((k - 1) % 5);
        }
        if (zeros)
            for (size_t k = 3; k + 1 < notes.size(); k += 4)
                db[size_t(notes[k])]->waypoint_nota = db[size_t(notes[k])]->waypoint = 0;
        RoadbookDocument doc;
        map->follow(doc);
        doc.start_new(db, QStringLiteral("t"), QStringLiteral("t"), int(notes.size()));
        map->flush();
        QCOMPARE(page->scripts.size(), 1);
        std::vector<Drawn> on_page = read_script(page->scripts.back()).points;
        QVERIFY(on_page == drawn(doc.database_traccia()));

        std::mt19937 random(seed);
        const auto pick = [&random](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };
        const auto edit = [&](QStringList &done) {
            const TrackStore &now = doc.database_traccia();
            const int n = int(now.size());
            const int what = pick(0, 40);
            if (what < 5) {
                const int i = pick(0, n - 1);
                doc.add_waypoint(i, QStringLiteral("W"));
                done << QStringLiteral("W %1").arg(i);
            } else if (what < 10 && n > 3) {
                const int i = pick(1, n - 2);
                doc.delete_point(i, QStringLiteral("Del"));
                done << QStringLiteral("Del %1").arg(i);
            } else if (what < 14) {
                const int i = pick(1, n - 1);
                doc.insert_point(i, edits::make_inserted_point(*now[size_t(i) - 1], 50.0 + pick(0, 1000) * 0.001, 9.0), QStringLiteral("A"));
                done << QStringLiteral("A %1").arg(i);
            } else if (what < 17) {
                const int i = pick(0, n - 1);
                doc.move_point(i, now[size_t(i)]->lat_trackpoint + 0.0003, now[size_t(i)]->lon_trackpoint, QStringLiteral("M"));
                done << QStringLiteral("M %1").arg(i);
            } else if (what < 20) {
                const std::vector<int> wps = doc.index().waypoints(now);
                if (wps.size() < 3)
                    return;
                const int i = wps[size_t(pick(1, int(wps.size()) - 2))];
                doc.to_trackpoint(i, QStringLiteral("T"));
                done << QStringLiteral("T %1").arg(i);
            } else if (what < 22) {
                const std::vector<int> wps = doc.index().waypoints(now);
                const int i = wps[size_t(pick(0, int(wps.size()) - 1))];
                doc.set_road_type_out(i, pick(0, 4), QStringLiteral("OUT"));
                done << QStringLiteral("OUT %1").arg(i);
            } else if (what < 24) {
                const int i = pick(0, n - 1);
                doc.set_note_text(i, QStringLiteral("t%1").arg(pick(0, 99)), QStringLiteral("text"));
                done << QStringLiteral("text %1").arg(i);
            } else if (what == 24) {
                // Every other point of a stretch taken out: a long run, short or most of the track.
                const int a = pick(1, n - 2), b = std::min(n - 1, a + pick(1, n));
                TrackStore kept;
                for (int i = 0; i < n; ++i)
                    if (i < a || i > b || i % 2 == 0 || now[size_t(i)]->is_waypoint())
                        kept.push_back(now[size_t(i)]);
                if (doc.reduce(kept, QStringLiteral("R")))
                    done << QStringLiteral("R %1..%2").arg(a).arg(b);
            } else if (what == 25) {
                if (doc.invert(QStringLiteral("I")))
                    done << QStringLiteral("I");
            } else if (what < 34) {
                // Now and then several at once, back to the track as it was loaded.
                for (int k = pick(0, 2) ? 1 : pick(2, 12); k > 0; --k)
                    if (!doc.undo().isEmpty())
                        done << QStringLiteral("undo");
            } else {
                for (int k = pick(0, 2) ? 1 : pick(2, 8); k > 0; --k)
                    if (!doc.redo().isEmpty())
                        done << QStringLiteral("redo");
            }
        };
        QStringList done;
        for (int step = 0; step < 150; ++step) {
            const std::vector<Drawn> was = drawn(doc.database_traccia());
            const int sent_before = int(page->scripts.size());
            edit(done);
            if (pick(0, 4) == 0)
                edit(done);
            map->flush();
            const QByteArray when = done.join(QStringLiteral(", ")).toUtf8();
            const std::vector<Drawn> now = drawn(doc.database_traccia());
            size_t head = 0, tail = 0;
            while (head < was.size() && head < now.size() && was[head] == now[head])
                ++head;
            while (tail < was.size() - head && tail < now.size() - head && was[was.size() - 1 - tail] == now[now.size() - 1 - tail])
                ++tail;
            const int sent = int(page->scripts.size()) - sent_before;
            if (head == was.size() && head == now.size()) {
                QVERIFY2(sent == 0, when.constData());
                continue;
            }
            QVERIFY2(sent == 1, when.constData());
            const PageScript script = read_script(page->scripts.back());
            const size_t added = now.size() - head - tail;
            if (script.whole) {
                QVERIFY2(added > now.size() / 2, when.constData());
                on_page = script.points;
            } else {
                QVERIFY2(script.start == int(head), when.constData());
                QVERIFY2(script.removed == int(was.size() - head - tail), when.constData());
                QVERIFY2(script.points.size() == added, when.constData());
                QVERIFY2(size_t(script.start + script.removed) <= on_page.size(), when.constData());
                on_page.erase(on_page.begin() + script.start, on_page.begin() + script.start + script.removed);
                on_page.insert(on_page.begin() + script.start, script.points.begin(), script.points.end());
            }
            QVERIFY2(on_page == now, when.constData());
            QVERIFY2(drawn(map->sent()) == now, when.constData());
        }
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
