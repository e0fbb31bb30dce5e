// The document's commands: exact undo and redo of every edit, the modified flag, the signals.
#include "document/roadbook_document.h"
#include "notes/metrics.h"
#include "notes/roadbook_file.h"
#include "support/track_fixtures.h"
#include "track/edits.h"
#include "track/geo.h"
#include "track/store.h"

#include <QSignalSpy>
#include <QtTest>

#include <malloc.h>

#include <cstring>
#include <functional>
#include <map>
#include <random>
#include <utility>

using Edit = std::function<void(RoadbookDocument &)>;
using NoteEdit = RoadbookDocument::NoteEdit;
Q_DECLARE_METATYPE(Edit)

namespace {

// Eight points going north-east; notes on 0, 3 and 7. Values of the kinds a roadbook may hold
// as read: a float road type, a branch stored as one record, icons, a CAP, a text, stage data
// with a key of its own.
TrackStore sample()
{
    TrackStore db = fixtures::track(8, {0, 3, 7},
                                    [](int i) { return gpx::LatLon{45.0 + i * 0.001, 7.0 + (i % 3) * 0.0007}; });
    TrackPoint &n2 = *db[3];
    n2.road_type_in = 0.0;
    n2.road_type_out = 2;
    n2.testo = QStringLiteral("Bivio a destra");
    n2.bivio = Json{{"pivot", Json::array({0.0, 0.0})}, {"punta", Json::array({30.5, -12.0})}, {"th", 2.0}};
    n2.icone = Json::array({Json{{"file", "Icons/a01.png"}, {"angle", 0.0}, {"flipX", false}, {"size", 28},
                                 {"pos", Json::array({10.0, 20.0})}}});
    n2.cap_hdr = 45.5;
    n2.cap_km = 0.25;
    n2.hide_cap_btm = true;
    db[7]->road_type_in = 2;
    db[7]->stage = Json::parse(R"({"ass": {"open": 800, "clear": 90}, "x-org": [1], "fuel": true})");
    return db;
}

// The saved roadbook's bytes for the document as it stands.
std::string saved_bytes(const RoadbookDocument &d)
{
    const Json doc = roadbook::build_document(d.database_traccia(), metrics::compute_waypoint_metrics(d.database_traccia()),
                                              d.titolo(), QString::number(d.km_totali(), 'f', 2));
    return roadbook::to_text(doc, "\n");
}

struct Snapshot {
    TrackStore order;
    std::vector<TrackPoint> values;
    std::string bytes;
    int points, notes;
    double km;
    QString title;
};

Snapshot snap(const RoadbookDocument &d)
{
    Snapshot s{d.database_traccia(), {}, saved_bytes(d), d.num_punti_traccia(), d.note_totali(), d.km_totali(), d.titolo()};
    for (const auto &p : d.database_traccia())
        s.values.push_back(*p);
    return s;
}

void expect_same(const RoadbookDocument &d, const Snapshot &s)
{
    QCOMPARE(saved_bytes(d), s.bytes);
    // The same record objects, in the same order, with the same contents.
    QVERIFY(d.database_traccia() == s.order);
    for (size_t i = 0; i < s.values.size(); ++i)
        QVERIFY2(same_record(*d.database_traccia()[i], s.values[i]), qPrintable(QString::number(i)));
    QCOMPARE(d.num_punti_traccia(), s.points);
    QCOMPARE(d.note_totali(), s.notes);
    QCOMPARE(d.km_totali(), s.km);
    QCOMPARE(d.titolo(), s.title);
}

TrackPoint &at(RoadbookDocument &d, int i) { return *d.database_traccia()[size_t(i)]; }

// What the document tells its listeners, in order, as short lines ("points 5 7").
struct Listener {
    QStringList heard;
    explicit Listener(RoadbookDocument &d)
    {
        QObject::connect(&d, &RoadbookDocument::pointsChanged, [this](int a, int b) { heard << QStringLiteral("points %1 %2").arg(a).arg(b); });
        QObject::connect(&d, &RoadbookDocument::pointsReshaped, [this](int a) { heard << QStringLiteral("reshaped %1").arg(a); });
        QObject::connect(&d, &RoadbookDocument::notesChanged, [this](int a, int b) { heard << QStringLiteral("notes %1 %2").arg(a).arg(b); });
        QObject::connect(&d, &RoadbookDocument::totalsChanged, [this] { heard << QStringLiteral("totals"); });
        QObject::connect(&d, &RoadbookDocument::titleChanged, [this](const QString &t) { heard << QStringLiteral("title ") + t; });
        QObject::connect(&d, &RoadbookDocument::restored, [this] { heard << QStringLiteral("restored"); });
    }
    QStringList take() { return std::exchange(heard, {}); }
};

// Edits that leave the document as it is: none may push a command.
bool probe(RoadbookDocument &d)
{
    const int last = static_cast<int>(d.database_traccia().size()) - 1;
    return d.set_note_text(last, at(d, last).testo, "probe") || d.set_title(d.titolo(), "probe")
        || d.set_icons(last, NoteEdit::IconPlace, at(d, last).icone, "probe");
}

// Bytes allocated now, in the heap and in blocks of their own (large arrays).
size_t heap_in_use()
{
    const struct mallinfo2 m = mallinfo2();
    return m.uordblks + m.hblkhd;
}

// A long roadbook as a user has it: 100,000 points about 10 m apart and 500 notes with texts,
// CAP headers (-0.0 among them), branches and icons, saved by the program and read back, so
// that every number has the kind a file gives it.
TrackStore long_roadbook()
{
    constexpr int points = 100000, notes = 500;
    TrackStore db = fixtures::track(points, {}, [](int i) {
        return gpx::LatLon{45.0 + i * 0.00009, 7.0 + ((i / 20) % 2 ? 0.00005 : -0.00005) * (i % 20)};
    });
    for (int k = 0; k < notes; ++k) {
        TrackPoint &p = *db[size_t(k) * (points - 1) / (notes - 1)];
        p.waypoint_nota = k + 1;
        p.waypoint = k + 1;
        p.testo = QStringLiteral("Nota %1: a destra al bivio").arg(k + 1);
        p.road_type_out = k % 5;
        p.road_type_in = (k + 4) % 5;
        if (k % 7 == 0)
            p.cap_hdr = -0.0, p.cap_km = 3.25;
        if (k % 11 == 0)
            p.bivio = Json{{"pivot", Json::array({0.0, 0.0})}, {"punta", Json::array({30.5, -12.0})}, {"th", 2.0}};
        if (k % 13 == 0)
            p.icone = Json::array({Json{{"file", "Icons/a01.png"}, {"angle", 0.0}, {"flipX", false}, {"size", 28},
                                        {"pos", Json::array({10.0, 20.0})}}});
    }
    const Json doc = roadbook::build_document(db, metrics::compute_waypoint_metrics(db), QStringLiteral("Lungo"));
    const std::string text = roadbook::to_text(doc, "\n");
    return roadbook::read_document(roadbook::parse_text(QByteArray::fromStdString(text)), QString(), {}).store;
}

// The first point at or after `i` that is no note and has points on both sides.
int plain_at_or_after(const RoadbookDocument &d, int i)
{
    while (d.database_traccia()[size_t(i)]->is_waypoint())
        ++i;
    return i;
}

// The k-th of a thousand commands of one kind, spread along the track.
using LongEdit = std::function<void(RoadbookDocument &, int k)>;

// The notes and their distances measured here from nothing: the running sum of the legs along
// the track; each note sits where its position number was last seen (the position itself in a
// store the program made), the notes listed in that order.
std::vector<NoteMetrics> measured_notes(const TrackStore &db)
{
    std::vector<double> km(db.size(), 0.0);
    for (size_t i = 1; i < db.size(); ++i)
        km[i] = km[i - 1] + geo::haversine_km(*db[i - 1], *db[i]);
    std::map<int, size_t> where;
    for (size_t i = 0; i < db.size(); ++i)
        where[db[i]->indice] = i;
    std::vector<std::pair<size_t, int>> notes;  // (place, indice)
    for (const auto &p : db)
        if (metrics::is_note(*p))
            notes.push_back({where[p->indice], p->indice});
    std::stable_sort(notes.begin(), notes.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    std::vector<NoteMetrics> out;
    if (db.size() < 2)
        return out;
    for (const auto &[place, indice] : notes) {
        const double prog = km[place];
        out.push_back({int(out.size()) + 1, indice, prog, out.empty() ? 0.0 : std::max(0.0, prog - out.back().km_prog)});
    }
    return out;
}

bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// The document's figures against the ones measured here, to the bit.
void expect_figures(const RoadbookDocument &d, const QString &after)
{
    const TrackStore &db = d.database_traccia();
    double length = 0.0;
    for (size_t i = 1; i < db.size(); ++i)
        length += geo::haversine_km(*db[i - 1], *db[i]);
    QVERIFY2(same_bits(d.km_totali(), length), qPrintable(after));
    const std::vector<NoteMetrics> want = measured_notes(db), got = d.waypoint_metrics();
    QVERIFY2(got.size() == want.size(), qPrintable(after));
    for (size_t k = 0; k < want.size(); ++k) {
        QVERIFY2(got[k].num == want[k].num && got[k].idx == want[k].idx, qPrintable(after));
        QVERIFY2(same_bits(got[k].km_prog, want[k].km_prog) && same_bits(got[k].km_parz, want[k].km_parz),
                 qPrintable(after + QStringLiteral(", note %1").arg(k + 1)));
    }
    int waypoints = 0;
    for (const auto &p : db)
        waypoints += p->is_waypoint();
    QVERIFY2(d.waypoint_count() == waypoints, qPrintable(after));
}

// Each waypoint's rank among the waypoints (1, 2, ...), 0 for the other points.
std::vector<long long> ranks(const std::vector<TrackPoint> &values)
{
    std::vector<long long> out;
    long long rank = 0;
    for (const TrackPoint &p : values)
        out.push_back(p.is_waypoint() ? ++rank : 0);
    return out;
}

// A waypoint number that is the rank, whatever the kind of number holding it.
bool holds_rank(const Json &j, long long rank)
{
    return rank > 0 && j.is_number() && !j.is_number_float() ? j.get<long long>() == rank
         : rank > 0 && j.is_number_float() && j.get<double>() == double(rank);
}

// A record a listener kept, against the record now: the same but for the position number, and
// but for the waypoint's two numbers when each side holds its own rank there.
bool same_but_order(TrackPoint kept, long long kept_rank, TrackPoint now, long long now_rank)
{
    kept.indice = now.indice = 0;
    if (holds_rank(kept.waypoint_nota, kept_rank) && holds_rank(kept.waypoint, kept_rank)
        && holds_rank(now.waypoint_nota, now_rank) && holds_rank(now.waypoint, now_rank)) {
        kept.waypoint_nota = now.waypoint_nota;
        kept.waypoint = now.waypoint;
    }
    return same_record(kept, now);
}

} // namespace

Q_DECLARE_METATYPE(LongEdit)

class TestDocument : public QObject {
    Q_OBJECT

private slots:
    void every_command_undoes_and_redoes_exactly_data()
    {
        QTest::addColumn<Edit>("edit");
        QTest::newRow("add waypoint (W)") << Edit([](RoadbookDocument &d) { d.add_waypoint(5, "W"); });
        QTest::newRow("move point (M)") << Edit([](RoadbookDocument &d) { d.move_point(3, 45.0105, 7.0031, "M"); });
        QTest::newRow("intermediate point (A)") << Edit([](RoadbookDocument &d) {
            const TrackPoint &a = at(d, 2), &b = at(d, 3);
            d.insert_point(3, edits::make_inserted_point(a, (a.lat_trackpoint + b.lat_trackpoint) / 2,
                                                         (a.lon_trackpoint + b.lon_trackpoint) / 2), "A");
        });
        QTest::newRow("point on line (L)") << Edit([](RoadbookDocument &d) {
            d.insert_point(6, edits::make_inserted_point(at(d, 5), 45.0055, 7.0008), "L");
        });
        QTest::newRow("to trackpoint (T)") << Edit([](RoadbookDocument &d) { d.to_trackpoint(3, "T"); });
        QTest::newRow("delete point (Del)") << Edit([](RoadbookDocument &d) { d.delete_point(3, "Del"); });
        QTest::newRow("delete plain point") << Edit([](RoadbookDocument &d) { d.delete_point(5, "Del"); });
        QTest::newRow("reduction") << Edit([](RoadbookDocument &d) {
            const TrackStore &db = d.database_traccia();
            QVERIFY(d.reduce(TrackStore{db[0], db[3], db[7]}, "R"));
        });
        QTest::newRow("inversion") << Edit([](RoadbookDocument &d) {
            QVERIFY(d.invert("I"));
        });
        QTest::newRow("road type OUT with hand-over") << Edit([](RoadbookDocument &d) { d.set_road_type_out(0, 4, "OUT"); });
        QTest::newRow("branch add") << Edit([](RoadbookDocument &d) {
            d.set_branches(3, NoteEdit::BranchAdd, edits::with_new_branch(at(d, 3).bivio, Json::array({-20.0, 5.0})), "B+");
        });
        QTest::newRow("branch delete") << Edit([](RoadbookDocument &d) { d.set_branches(3, NoteEdit::BranchDelete, Json(), "B-"); });
        // A drag moves the record live; the release records it.
        QTest::newRow("branch drag, committed on release") << Edit([](RoadbookDocument &d) {
            Json &b = at(d, 3).bivio;
            const Json before = b;
            for (int step = 1; step <= 5; ++step)
                b["punta"] = Json::array({30.5 + step, -12.0 + step});
            d.set_branches(3, NoteEdit::BranchMove, before, b, "drag");
        });
        QTest::newRow("branch turn, committed on release") << Edit([](RoadbookDocument &d) {
            Json &b = at(d, 3).bivio;
            const Json before = b;
            b["punta"] = Json::array({-12.0, -30.5});
            d.set_branches(3, NoteEdit::BranchRotate, before, b, "turn");
        });
        QTest::newRow("icon move, committed on release") << Edit([](RoadbookDocument &d) {
            const Json before = at(d, 3).icone;
            at(d, 3).icone[0]["pos"] = Json::array({-4.5, 7.25});
            d.set_icons(3, NoteEdit::IconMove, before, at(d, 3).icone, "move");
        });
        QTest::newRow("branch thickness") << Edit([](RoadbookDocument &d) {
            Json after = at(d, 3).bivio;
            after["th"] = 4.0;
            d.set_branches(3, NoteEdit::BranchWidth, after, "th");
        });
        QTest::newRow("icon place") << Edit([](RoadbookDocument &d) {
            Json list = at(d, 7).icone;
            list.push_back(Json{{"file", "Icons/b02.png"}, {"angle", 0.0}, {"flipX", false}, {"size", 28}});
            d.set_icons(7, NoteEdit::IconPlace, list, "icon");
        });
        QTest::newRow("icon rotate") << Edit([](RoadbookDocument &d) {
            // Turned live by a canvas, reported on release.
            const Json before = at(d, 3).icone;
            at(d, 3).icone[0]["angle"] = 33.25;
            d.set_icons(3, NoteEdit::IconRotate, before, at(d, 3).icone, "rot");
        });
        QTest::newRow("icon flip") << Edit([](RoadbookDocument &d) {
            Json list = at(d, 3).icone;
            list[0]["flipX"] = true;
            d.set_icons(3, NoteEdit::IconFlip, list, "flip");
        });
        QTest::newRow("icon delete") << Edit([](RoadbookDocument &d) {
            Json list = at(d, 3).icone;
            list.erase(0);
            d.set_icons(3, NoteEdit::IconDelete, list, "del");
        });
        QTest::newRow("CAP off") << Edit([](RoadbookDocument &d) {
            QVERIFY(d.set_cap(3, Json(), Json(), false, "cap"));
        });
        QTest::newRow("CAP on") << Edit([](RoadbookDocument &d) {
            QVERIFY(d.set_cap(0, 12.0, 0.3, true, "cap"));
        });
        QTest::newRow("note text") << Edit([](RoadbookDocument &d) { QVERIFY(d.set_note_text(7, "Arrivo", "txt")); });
        QTest::newRow("stage data on a note without") << Edit([](RoadbookDocument &d) {
            QVERIFY(d.set_stage(3, Json::parse(R"({"speed": 50, "dz": {"clear": 90}})"), "dz"));
        });
        QTest::newRow("stage data changed, own key kept") << Edit([](RoadbookDocument &d) {
            Json after = at(d, 7).stage;
            after["ass"]["clear"] = 50;
            after["danger"] = 2;
            QVERIFY(d.set_stage(7, after, "danger"));
        });
        QTest::newRow("stage data cleared") << Edit([](RoadbookDocument &d) { QVERIFY(d.set_stage(7, Json::object(), "none")); });
        QTest::newRow("title") << Edit([](RoadbookDocument &d) { QVERIFY(d.set_title("Giro corto", "title")); });
        // Only the number's kind changes (0.0 read, 0 handed over): the saved text differs, so must undo.
        QTest::newRow("number kind only") << Edit([](RoadbookDocument &d) { QVERIFY(d.set_road_type_out(0, 0, "k")); });
    }

    void every_command_undoes_and_redoes_exactly()
    {
        QFETCH(Edit, edit);
        RoadbookDocument d;
        d.start_new(sample(), "giro", "Giro del Lago", 3);
        const Snapshot before = snap(d);

        edit(d);
        QCOMPARE(d.undo_stack().count(), 1);
        const Snapshot after = snap(d);
        QVERIFY(after.bytes != before.bytes);

        QVERIFY(!d.undo().isEmpty());
        expect_same(d, before);
        QVERIFY(!d.redo().isEmpty());
        expect_same(d, after);
        // And once more, from the redone state.
        d.undo();
        expect_same(d, before);
    }

    void copy_follows_the_store_data()
    {
        QTest::addColumn<Edit>("edit");
        QTest::addColumn<int>("drift");
        for (int drift : {0, 100}) {
            const QByteArray tag = drift ? " (numbers drifted)" : "";
            QTest::newRow("delete a plain point" + tag) << Edit([](RoadbookDocument &d) { d.delete_point(5, "Del"); }) << drift;
            QTest::newRow("delete a note" + tag) << Edit([](RoadbookDocument &d) { d.delete_point(3, "Del"); }) << drift;
            QTest::newRow("insert" + tag) << Edit([](RoadbookDocument &d) {
                d.insert_point(2, edits::make_inserted_point(at(d, 1), 45.0015, 7.0009), "A");
            }) << drift;
            QTest::newRow("W" + tag) << Edit([](RoadbookDocument &d) { d.add_waypoint(5, "W"); }) << drift;
        }
    }

    // After every edit, undo and redo, an edit that changes nothing records nothing, and undo
    // gives the bytes back (also when the store's position numbers had drifted from the
    // positions, as a hand-edited file may have them).
    void copy_follows_the_store()
    {
        QFETCH(Edit, edit);
        QFETCH(int, drift);
        TrackStore db = sample();
        for (auto &p : db)
            p->indice += drift;
        RoadbookDocument d;
        d.start_new(db, "giro", "Giro del Lago", 3);
        const Snapshot before = snap(d);
        edit(d);
        const Snapshot after = snap(d);
        QVERIFY(!probe(d));
        d.undo();
        expect_same(d, before);
        QVERIFY(!probe(d));
        d.redo();
        expect_same(d, after);
        QVERIFY(!probe(d));
        d.undo();
        expect_same(d, before);
        QVERIFY(!probe(d));
        QCOMPARE(d.undo_stack().count(), 1);
    }

    // A thousand commands on a long track keep about what they changed: an inserted or deleted
    // record and its place, a new note and not the renumbered ones after it. The heap is read
    // after every command, so that a history that grows by megabytes a step stops at once. Then
    // all of them are undone and redone, to the byte.
    void long_track_history_stays_small_data()
    {
        QTest::addColumn<LongEdit>("edit");
        QTest::newRow("1000 insertions (A)") << LongEdit([](RoadbookDocument &d, int k) {
            const int i = 37 + 97 * k;
            const TrackPoint &a = at(d, i), &b = at(d, i + 1);
            d.insert_point(i + 1, edits::make_inserted_point(a, (a.lat_trackpoint + b.lat_trackpoint) / 2,
                                                             (a.lon_trackpoint + b.lon_trackpoint) / 2), "A");
        });
        QTest::newRow("1000 waypoints (W)") << LongEdit([](RoadbookDocument &d, int k) {
            d.add_waypoint(plain_at_or_after(d, 37 + 97 * k), "W");
        });
        QTest::newRow("1000 deletions (Del)") << LongEdit([](RoadbookDocument &d, int k) {
            d.delete_point(plain_at_or_after(d, 37 + 97 * k), "Del");
        });
    }

    void long_track_history_stays_small()
    {
        QFETCH(LongEdit, edit);
        constexpr int steps = 1000;
        constexpr size_t allowed = size_t(50) << 20;
        RoadbookDocument d;
        TrackStore db = long_roadbook();
        QCOMPARE(db.size(), size_t(100000));
        d.start_new(std::move(db), "lungo", "Lungo", 500);
        const Snapshot before = snap(d);

        malloc_trim(0);
        const size_t heap = heap_in_use();
        for (int k = 0; k < steps; ++k) {
            edit(d, k);
            const size_t now = heap_in_use();
            if (now > heap + allowed)
                QFAIL(qPrintable(QStringLiteral("after %1 commands the heap grew by %2 MB")
                                     .arg(k + 1).arg(double(now - heap) / (1 << 20), 0, 'f', 1)));
        }
        QCOMPARE(d.undo_stack().count(), steps);
        const Snapshot after = snap(d);

        for (int k = 0; k < steps; ++k)
            QVERIFY(!d.undo().isEmpty());
        expect_same(d, before);
        for (int k = 0; k < steps; ++k)
            QVERIFY(!d.redo().isEmpty());
        expect_same(d, after);
    }

    // A new note keeps its own record, the rules of the numbers and the road types it handed
    // on: not the later notes it renumbered. The values handed on (decimal road types, as a
    // hand-made file may hold them, become whole numbers) are kept one field each.
    void a_waypoint_keeps_what_it_changed_data()
    {
        QTest::addColumn<bool>("decimal_road_types");
        QTest::newRow("road types as whole numbers") << false;
        QTest::newRow("road types read as decimals") << true;
    }

    void a_waypoint_keeps_what_it_changed()
    {
        QFETCH(bool, decimal_road_types);
        TrackStore db = long_roadbook();
        if (decimal_road_types)
            for (auto &p : db)
                if (p->is_waypoint())
                    p->road_type_in = double(jsonutil::as_int_or_zero(p->road_type_in));
        RoadbookDocument d;
        d.start_new(db, "lungo", "Lungo", 500);
        const int idx = plain_at_or_after(d, 50001);
        // Every later note whose IN is not the whole number the note before it leaves with.
        int handed = 0;
        for (size_t i = size_t(idx) + 1; i < db.size(); ++i)
            handed += db[i]->is_waypoint() && db[i]->road_type_in.is_number_float();
        QCOMPARE(handed, decimal_road_types ? 250 : 0);
        d.add_waypoint(idx, "W");
        QCOMPARE(d.undo_stack().count(), 1);
        const size_t allowed = 2048 + 64 * size_t(handed);
        QVERIFY2(d.history_bytes() < allowed, qPrintable(QString::number(d.history_bytes())));
        // Undo gives the values handed on back as they were read.
        d.undo();
        int decimals = 0;
        for (size_t i = size_t(idx) + 1; i < db.size(); ++i)
            decimals += db[i]->is_waypoint() && db[i]->road_type_in.is_number_float();
        QCOMPARE(decimals, handed);
    }

    // Random edits, undos and redos: after each, the length, the notes, their distances and the
    // waypoint count the document keeps edit by edit are those measured from nothing; undoing
    // them all gives the first state back to the byte, redoing them the last.
    void figures_follow_random_edits_data()
    {
        QTest::addColumn<unsigned>("seed");
        QTest::addColumn<QString>("kinds");
        for (unsigned seed : {1u, 2u, 3u})
            QTest::newRow(qPrintable(QStringLiteral("program's own, seed %1").arg(seed))) << seed << QStringLiteral("own");
        for (unsigned seed : {4u, 5u})
            QTest::newRow(qPrintable(QStringLiteral("as a file gives them, seed %1").arg(seed))) << seed << QStringLiteral("file");
        for (unsigned seed : {6u, 7u})
            QTest::newRow(qPrintable(QStringLiteral("position numbers drifted, seed %1").arg(seed))) << seed << QStringLiteral("drift");
    }

    void figures_follow_random_edits()
    {
        QFETCH(unsigned, seed);
        QFETCH(QString, kinds);
        std::vector<int> notes;
        for (int i = 0; i < 300; i += 23)
            notes.push_back(i);
        notes.push_back(299);
        TrackStore db = fixtures::track(300, notes, [](int i) {
            return gpx::LatLon{45.0 + i * 0.0007 + (i % 7) * 0.00013, 7.0 + ((i * 37) % 11) * 0.0003};
        });
        int k = 0;
        for (auto &p : db) {
            if (!p->is_waypoint())
                continue;
            p->road_type_out = k % 5;
            p->road_type_in = (k + 4) % 5;
            if (kinds == "file") {
                // Unsigned numbers and decimal road types, as another program may write them.
                p->waypoint_nota = static_cast<unsigned long long>(k + 1);
                p->waypoint = static_cast<unsigned long long>(k + 1);
                p->road_type_in = double((k + 4) % 5);
            }
            ++k;
        }
        if (kinds == "drift")
            for (auto &p : db)
                p->indice += 5;
        RoadbookDocument d;
        d.start_new(db, "giro", "Giro", int(notes.size()));
        const Snapshot first = snap(d);
        expect_figures(d, QStringLiteral("start"));

        std::mt19937 random(seed);
        const auto pick = [&random](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };
        QStringList done;
        for (int step = 0; step < 80; ++step) {
            const int n = static_cast<int>(d.database_traccia().size());
            const int what = pick(0, 9);
            QString said;
            if (what == 0) {
                const int i = pick(0, n - 1);
                d.add_waypoint(i, "W");
                said = QStringLiteral("W %1").arg(i);
            } else if (what == 1 && n > 3) {
                const int i = pick(1, n - 2);
                d.delete_point(i, "Del");
                said = QStringLiteral("Del %1").arg(i);
            } else if (what == 2) {
                const int i = pick(1, n - 1);
                const TrackPoint &a = at(d, i - 1), &b = at(d, i);
                d.insert_point(i, edits::make_inserted_point(a, (a.lat_trackpoint + b.lat_trackpoint) / 2 + 0.0001,
                                                             (a.lon_trackpoint + b.lon_trackpoint) / 2), "A");
                said = QStringLiteral("A %1").arg(i);
            } else if (what == 3) {
                const int i = pick(0, n - 1);
                d.move_point(i, at(d, i).lat_trackpoint + 0.0003, at(d, i).lon_trackpoint - 0.0002, "M");
                said = QStringLiteral("M %1").arg(i);
            } else if (what == 4) {
                std::vector<int> inner;
                for (int i = 1; i < n - 1; ++i)
                    if (at(d, i).is_waypoint())
                        inner.push_back(i);
                if (inner.size() < 2)
                    continue;
                const int i = inner[size_t(pick(0, int(inner.size()) - 1))];
                d.to_trackpoint(i, "T");
                said = QStringLiteral("T %1").arg(i);
            } else if (what == 5) {
                std::vector<int> wps;
                for (int i = 0; i < n; ++i)
                    if (at(d, i).is_waypoint())
                        wps.push_back(i);
                const int i = wps[size_t(pick(0, int(wps.size()) - 1))];
                d.set_road_type_out(i, pick(0, 4), "OUT");
                said = QStringLiteral("OUT %1").arg(i);
            } else if (what <= 7) {
                said = d.undo().isEmpty() ? QString() : QStringLiteral("undo");
            } else {
                said = d.redo().isEmpty() ? QString() : QStringLiteral("redo");
            }
            if (said.isEmpty())
                continue;
            done << said;
            expect_figures(d, done.join(QStringLiteral(", ")));
        }
        const Snapshot last = snap(d);
        while (!d.undo().isEmpty())
            expect_figures(d, QStringLiteral("undoing all"));
        expect_same(d, first);
        while (!d.redo().isEmpty())
            expect_figures(d, QStringLiteral("redoing all"));
        expect_same(d, last);
    }

    // What storeEdited tells of each edit, undo and redo is enough to mend a copy of the
    // records: the run replaced and the records named changed, and nothing else but position
    // numbers and waypoint numbers that are the rank on both sides. A W, a deletion or an
    // insertion names a few records, not the notes it renumbered.
    void a_told_edit_mends_a_copy_data()
    {
        QTest::addColumn<unsigned>("seed");
        QTest::addColumn<QString>("kinds");
        for (unsigned seed : {1u, 2u})
            QTest::newRow(qPrintable(QStringLiteral("program's own, seed %1").arg(seed))) << seed << QStringLiteral("own");
        QTest::newRow("as a file gives them") << 3u << QStringLiteral("file");
        QTest::newRow("position numbers drifted") << 4u << QStringLiteral("drift");
        for (unsigned seed : {5u, 6u})
            QTest::newRow(qPrintable(QStringLiteral("notes numbered 0 or without a copy, seed %1").arg(seed)))
                << seed << QStringLiteral("odd");
    }

    void a_told_edit_mends_a_copy()
    {
        QFETCH(unsigned, seed);
        QFETCH(QString, kinds);
        std::vector<int> notes;
        for (int i = 0; i < 400; i += 23)
            notes.push_back(i);
        notes.push_back(399);
        TrackStore db = fixtures::track(400, notes, [](int i) {
            return gpx::LatLon{45.0 + i * 0.0007 + (i % 7) * 0.00013, 7.0 + ((i * 37) % 11) * 0.0003};
        });
        int k = 0, odd = 0;
        for (auto &p : db) {
            if (!p->is_waypoint())
                continue;
            p->road_type_out = k % 5;
            p->road_type_in = (k + 4) % 5;
            if (kinds == "file") {
                p->waypoint_nota = static_cast<unsigned long long>(k + 1);
                p->waypoint = static_cast<unsigned long long>(k + 1);
            } else if (kinds == "odd" && k % 4 == 2) {
                p->waypoint_nota = p->waypoint = 0;
                ++odd;
            } else if (kinds == "odd" && k % 4 == 3) {
                p->waypoint = nullptr;
                ++odd;
            }
            ++k;
        }
        if (kinds == "drift")
            for (auto &p : db)
                p->indice += 5;
        RoadbookDocument d;
        d.start_new(db, "giro", "Giro", int(notes.size()));
        std::vector<StoreEdit> told;
        QObject::connect(&d, &RoadbookDocument::storeEdited, [&told](const StoreEdit &e) { told.push_back(e); });

        std::mt19937 random(seed);
        const auto pick = [&random](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };
        QStringList done;
        for (int step = 0; step < 120; ++step) {
            const std::vector<TrackPoint> was = snap(d).values;
            const int n = static_cast<int>(was.size());
            const int what = pick(0, 12);
            bool few = true;  // an edit of one point or one note
            QString said;
            if (what == 0) {
                const int i = pick(0, n - 1);
                d.add_waypoint(i, "W");
                said = QStringLiteral("W %1").arg(i);
            } else if (what == 1 && n > 3) {
                const int i = pick(1, n - 2);
                d.delete_point(i, "Del");
                said = QStringLiteral("Del %1").arg(i);
            } else if (what == 2) {
                const int i = pick(1, n - 1);
                d.insert_point(i, edits::make_inserted_point(was[size_t(i) - 1], 46.0 + pick(0, 999) * 0.001, 7.5), "A");
                said = QStringLiteral("A %1").arg(i);
            } else if (what == 3) {
                const int i = pick(0, n - 1);
                d.move_point(i, was[size_t(i)].lat_trackpoint + 0.0003, was[size_t(i)].lon_trackpoint, "M");
                said = QStringLiteral("M %1").arg(i);
            } else if (what == 4) {
                const std::vector<int> wps = d.index().waypoints(d.database_traccia());
                if (wps.size() < 3)
                    continue;
                const int i = wps[size_t(pick(1, int(wps.size()) - 2))];
                d.to_trackpoint(i, "T");
                said = QStringLiteral("T %1").arg(i);
            } else if (what == 5) {
                const std::vector<int> wps = d.index().waypoints(d.database_traccia());
                const int i = wps[size_t(pick(0, int(wps.size()) - 1))];
                d.set_road_type_out(i, pick(0, 4), "OUT");
                said = QStringLiteral("OUT %1").arg(i);
            } else if (what == 6) {
                const int i = pick(0, n - 1);
                d.set_note_text(i, QStringLiteral("t%1").arg(pick(0, 99)), "txt");
                said = QStringLiteral("text %1").arg(i);
            } else if (what == 7 && pick(0, 3) == 0) {
                few = false;
                const int a = pick(1, n - 2), b = std::min(n - 1, a + pick(1, n / 2));
                TrackStore kept;
                for (int i = 0; i < n; ++i)
                    if (i < a || i > b || i % 2 == 0)
                        kept.push_back(d.database_traccia()[size_t(i)]);
                d.reduce(kept, "R");
                said = QStringLiteral("R %1..%2").arg(a).arg(b);
            } else if (what == 8 && pick(0, 3) == 0) {
                few = false;
                d.invert("I");
                said = QStringLiteral("I");
            } else if (what <= 10) {
                few = false;  // what it takes back may be a reduction
                said = d.undo().isEmpty() ? QString() : QStringLiteral("undo");
            } else {
                few = false;
                said = d.redo().isEmpty() ? QString() : QStringLiteral("redo");
            }
            if (said.isEmpty())
                continue;
            done << said;
            const QByteArray when = done.join(QStringLiteral(", ")).toUtf8();
            const std::vector<TrackPoint> now = snap(d).values;
            QVERIFY2(told.size() <= 1, when.constData());
            // The copy as a listener mends it.
            std::vector<TrackPoint> kept = was;
            std::vector<long long> kept_rank = ranks(was);
            const std::vector<long long> now_rank = ranks(now);
            if (!told.empty()) {
                const StoreEdit e = told.front();
                QVERIFY2(!e.to_end, when.constData());
                QVERIFY2(e.at >= 0 && e.removed >= 0 && e.added >= 0 && e.at + e.removed <= n
                             && e.at + e.added <= int(now.size()) && n - e.removed + e.added == int(now.size()),
                         when.constData());
                QVERIFY2(std::is_sorted(e.changed.begin(), e.changed.end())
                             && std::adjacent_find(e.changed.begin(), e.changed.end()) == e.changed.end(),
                         when.constData());
                if (few)
                    QVERIFY2(e.removed + e.added + int(e.changed.size()) <= 4 + odd, when.constData());
                const auto from = kept.begin() + e.at;
                kept.erase(from, from + e.removed);
                kept.insert(kept.begin() + e.at, now.begin() + e.at, now.begin() + e.at + e.added);
                kept_rank.erase(kept_rank.begin() + e.at, kept_rank.begin() + e.at + e.removed);
                kept_rank.insert(kept_rank.begin() + e.at, now_rank.begin() + e.at, now_rank.begin() + e.at + e.added);
                for (const int c : e.changed) {
                    QVERIFY2(c >= 0 && c < int(now.size()) && (c < e.at || c >= e.at + e.added), when.constData());
                    kept[size_t(c)] = now[size_t(c)];
                    kept_rank[size_t(c)] = now_rank[size_t(c)];
                }
            }
            told.clear();
            QVERIFY2(kept.size() == now.size(), when.constData());
            for (size_t i = 0; i < now.size(); ++i)
                QVERIFY2(same_but_order(kept[i], kept_rank[i], now[i], now_rank[i]),
                         qPrintable(QStringLiteral("%1: position %2").arg(QString::fromUtf8(when)).arg(i)));
        }
    }

    // Steps holding a 100 kB text each: the history keeps the newest ones within its bound, and
    // the memory it holds stays there too.
    void history_memory_stays_under_its_bound()
    {
        constexpr size_t bound = size_t(1) << 20;
        RoadbookDocument d;
        d.start_new(sample(), "giro", "Giro del Lago", 3);
        d.set_history_limit(bound);
        malloc_trim(0);
        const size_t heap = heap_in_use();
        for (int k = 0; k < 100; ++k) {
            const QString text = QString(50000, QChar(u'a' + k % 26)) + QString::number(k);
            d.set_note_text(k % 2 ? 3 : 7, text, "txt");
            QVERIFY(d.history_bytes() <= bound);
        }
        // About ten steps of 100 kB, and the two texts in the store and its copy.
        QVERIFY2(heap_in_use() < heap + 2 * bound, qPrintable(QString::number(heap_in_use() - heap)));
        QVERIFY(d.undo_stack().count() >= 5);
        QVERIFY(d.undo_stack().count() <= 10);
    }

    // Past the bound the oldest steps go; what is left undoes and redoes to the byte, the saved
    // state is still found, and the listeners hear of it once.
    void oldest_steps_go_and_the_rest_undo_exactly()
    {
        constexpr size_t bound = 24 * 1024;
        constexpr int pushes = 120, saved = 110;
        RoadbookDocument d;
        d.start_new(fixtures::track(60, {0, 20, 40, 59}, [](int i) { return gpx::LatLon{45.0 + i * 0.001, 7.0 + (i % 3) * 0.0007}; }),
                    "giro", "Giro", 4);
        d.set_history_limit(bound);
        QSignalSpy trimmed(&d, &RoadbookDocument::historyTrimmed);
        std::vector<Snapshot> states{snap(d)};
        int drops = 0;
        for (int k = 0; k < pushes; ++k) {
            const int count = d.undo_stack().count();
            const QString text = QStringLiteral("e%1").arg(k);
            switch (k % 4) {
            case 0:
                d.add_waypoint(plain_at_or_after(d, 1 + k % 50), text);
                break;
            case 1:
                d.insert_point(5 + k % 40, edits::make_inserted_point(at(d, 4 + k % 40), 45.0 + k * 1e-5, 7.0), text);
                break;
            case 2:
                d.set_note_text(static_cast<int>(d.database_traccia().size()) - 1, QStringLiteral("Arrivo %1").arg(k), text);
                break;
            default:
                d.delete_point(plain_at_or_after(d, 2 + k % 45), text);
            }
            QCOMPARE(d.undo_stack().undoText(), text);
            if (d.undo_stack().count() <= count)
                ++drops;
            QVERIFY(d.history_bytes() <= bound);
            states.push_back(snap(d));
            if (k + 1 == saved)
                d.mark_saved();
        }
        QVERIFY2(drops >= 2, "the history was trimmed more than once");
        QCOMPARE(trimmed.count(), 1);
        // The oldest went; the saved state is among the kept ones.
        const int kept = d.undo_stack().count();
        QVERIFY(kept < pushes);
        QVERIFY(kept > pushes - saved);

        for (int u = 1; u <= kept; ++u) {
            QCOMPARE(d.undo(), QStringLiteral("e%1").arg(pushes - u));
            expect_same(d, states[size_t(pushes - u)]);
            // The saved state is still where it was; the one the file was opened in is gone.
            QCOMPARE(d.file_modificato_flag(), pushes - u != saved);
        }
        QVERIFY(d.undo().isEmpty());
        for (int u = kept; u >= 1; --u)
            d.redo();
        expect_same(d, states.back());
        QCOMPARE(trimmed.count(), 1);

        // Lowering the bound trims at once, keeping the newest step.
        d.set_history_limit(1);
        QCOMPARE(d.undo_stack().count(), 1);
        QCOMPARE(d.undo(), QStringLiteral("e%1").arg(pushes - 1));
        expect_same(d, states[size_t(pushes - 1)]);
        QCOMPARE(trimmed.count(), 1);
    }

    // Every command tells exactly what it changed, on the edit and again on undo and redo. The
    // ranges follow from the sample (notes 1, 2, 3 on points 0, 3, 7): a note's own field is its
    // point and its row; a point that moves or turns into a note changes the distances of the
    // note whose leg holds it and of every later one; renumbered notes are changed points.
    void every_command_tells_its_own_ranges_data()
    {
        QTest::addColumn<Edit>("edit");
        QTest::addColumn<QStringList>("on_edit");
        QTest::addColumn<QStringList>("on_undo");
        QTest::newRow("note text") << Edit([](RoadbookDocument &d) { d.set_note_text(7, "Arrivo", "txt"); })
                                   << QStringList{"points 7 7", "notes 3 3"} << QStringList{"points 7 7", "notes 3 3"};
        QTest::newRow("CAP on") << Edit([](RoadbookDocument &d) { d.set_cap(0, 12.0, 0.3, true, "cap"); })
                                << QStringList{"points 0 0", "notes 1 1"} << QStringList{"points 0 0", "notes 1 1"};
        QTest::newRow("branch add") << Edit([](RoadbookDocument &d) {
            d.set_branches(3, NoteEdit::BranchAdd, edits::with_new_branch(at(d, 3).bivio, Json::array({-20.0, 5.0})), "B+");
        }) << QStringList{"points 3 3", "notes 2 2"} << QStringList{"points 3 3", "notes 2 2"};
        QTest::newRow("icon flip") << Edit([](RoadbookDocument &d) {
            Json list = at(d, 3).icone;
            list[0]["flipX"] = true;
            d.set_icons(3, NoteEdit::IconFlip, list, "flip");
        }) << QStringList{"points 3 3", "notes 2 2"} << QStringList{"points 3 3", "notes 2 2"};
        QTest::newRow("stage data") << Edit([](RoadbookDocument &d) { d.set_stage(3, Json{{"fuel", true}}, "fuel"); })
                                    << QStringList{"points 3 3", "notes 2 2"} << QStringList{"points 3 3", "notes 2 2"};
        QTest::newRow("stage data cleared") << Edit([](RoadbookDocument &d) { d.set_stage(7, Json(), "none"); })
                                            << QStringList{"points 7 7", "notes 3 3"} << QStringList{"points 7 7", "notes 3 3"};
        QTest::newRow("title") << Edit([](RoadbookDocument &d) { d.set_title("Giro corto", "title"); })
                               << QStringList{"title Giro corto"} << QStringList{"title Giro del Lago"};
        // Point 5 is on the leg of note 2 (points 3..7).
        QTest::newRow("move point") << Edit([](RoadbookDocument &d) { d.move_point(5, 45.01, 7.01, "M"); })
                                    << QStringList{"points 5 5", "notes 2 3", "totals"}
                                    << QStringList{"points 5 5", "notes 2 3", "totals"};
        // Point 5 becomes note 3 of 4; the note on point 7 is renumbered.
        QTest::newRow("add waypoint") << Edit([](RoadbookDocument &d) { d.add_waypoint(5, "W"); })
                                      << QStringList{"points 5 7", "notes 3 4", "totals"}
                                      << QStringList{"points 5 7", "notes 2 3", "totals"};
        QTest::newRow("to trackpoint") << Edit([](RoadbookDocument &d) { d.to_trackpoint(3, "T"); })
                                       << QStringList{"points 3 7", "notes 1 2", "totals"}
                                       << QStringList{"points 3 7", "notes 2 3", "totals"};
        QTest::newRow("delete point") << Edit([](RoadbookDocument &d) { d.delete_point(5, "Del"); })
                                      << QStringList{"reshaped 5", "notes 2 3", "totals"}
                                      << QStringList{"reshaped 5", "notes 2 3", "totals"};
        QTest::newRow("insert point") << Edit([](RoadbookDocument &d) {
            d.insert_point(3, edits::make_inserted_point(at(d, 2), 45.0025, 7.0012), "A");
        }) << QStringList{"reshaped 3", "notes 1 3", "totals"} << QStringList{"reshaped 3", "notes 2 3", "totals"};
        // OUT of note 1 handed to point 1 and to the IN of note 2; note 3's IN follows note 2's OUT.
        QTest::newRow("road type OUT") << Edit([](RoadbookDocument &d) { d.set_road_type_out(0, 4, "OUT"); })
                                       << QStringList{"points 0 3", "notes 1 2"} << QStringList{"points 0 3", "notes 1 2"};
    }

    void every_command_tells_its_own_ranges()
    {
        QFETCH(Edit, edit);
        QFETCH(QStringList, on_edit);
        QFETCH(QStringList, on_undo);
        RoadbookDocument d;
        d.start_new(sample(), "giro", "Giro del Lago", 3);
        Listener l(d);
        edit(d);
        QCOMPARE(l.take(), on_edit);
        d.undo();
        QCOMPARE(l.take(), on_undo + QStringList{"restored"});
        d.redo();
        QCOMPARE(l.take(), on_edit + QStringList{"restored"});
    }

    // A record written by hand, outside any command, belongs to no command: undoing the next
    // command takes back that command's change alone.
    void a_record_written_outside_a_command_is_not_taken_back_data()
    {
        QTest::addColumn<Edit>("edit");
        QTest::newRow("note text") << Edit([](RoadbookDocument &d) { d.set_note_text(3, "Bivio", "txt"); });
        QTest::newRow("branch move") << Edit([](RoadbookDocument &d) {
            Json b = at(d, 3).bivio;
            b["punta"] = Json::array({1.0, 2.0});
            d.set_branches(3, NoteEdit::BranchMove, b, "drag");
        });
        QTest::newRow("add waypoint") << Edit([](RoadbookDocument &d) { d.add_waypoint(5, "W"); });
        QTest::newRow("delete point") << Edit([](RoadbookDocument &d) { d.delete_point(5, "Del"); });
        QTest::newRow("road type OUT") << Edit([](RoadbookDocument &d) { d.set_road_type_out(0, 4, "OUT"); });
    }

    void a_record_written_outside_a_command_is_not_taken_back()
    {
        QFETCH(Edit, edit);
        RoadbookDocument d;
        d.start_new(sample(), "giro", "Giro del Lago", 3);
        at(d, 7).testo = QStringLiteral("scritto a mano");
        at(d, 3).icone.push_back(Json{{"file", "Icons/c03.png"}});
        const Snapshot by_hand = snap(d);
        edit(d);
        QCOMPARE(d.undo_stack().count(), 1);
        d.undo();
        expect_same(d, by_hand);
        QCOMPARE(at(d, 7).testo, QStringLiteral("scritto a mano"));
    }

    // Steps of one gesture (the canvas's H key pressed again, a turn reported at each release)
    // on one note are one undo step; another kind or another note starts a new one.
    void steps_of_one_gesture_merge()
    {
        RoadbookDocument d;
        d.start_new(sample(), "giro", "Giro del Lago", 3);
        const Snapshot before = snap(d);
        auto flip_live = [&](int idx) {
            const Json was = at(d, idx).icone;
            Json &flag = at(d, idx).icone[0]["flipX"];
            flag = !flag.get<bool>();
            d.set_icons(idx, NoteEdit::IconFlip, was, at(d, idx).icone, "flip");
        };
        for (int k = 0; k < 3; ++k)
            flip_live(3);
        QCOMPARE(d.undo_stack().count(), 1);
        QCOMPARE(at(d, 3).icone[0]["flipX"], Json(true));
        const Snapshot flipped = snap(d);

        const Json was = at(d, 3).icone;
        at(d, 3).icone[0]["angle"] = 90.0;
        d.set_icons(3, NoteEdit::IconRotate, was, at(d, 3).icone, "rot");
        QCOMPARE(d.undo_stack().count(), 2);

        d.undo();
        expect_same(d, flipped);
        d.undo();
        expect_same(d, before);
        // The record the canvas holds is the same, and so is its list.
        QVERIFY(d.database_traccia() == before.order);

        // Flipped twice over: the gesture ends where it began and leaves no step.
        d.redo();
        d.redo();
        const Snapshot turned = snap(d);
        const int count = d.undo_stack().count();
        flip_live(3);
        QCOMPARE(d.undo_stack().count(), count + 1);
        flip_live(3);
        QCOMPARE(d.undo_stack().count(), count);
        expect_same(d, turned);
        QCOMPARE(d.undo(), QStringLiteral("rot"));
    }

    void values_follow_the_store()
    {
        RoadbookDocument d;
        d.start_new(sample(), "giro", "Giro del Lago", 3);
        d.add_waypoint(5, "W");
        QCOMPARE(d.note_totali(), 4);
        d.delete_point(2, "Del");
        QCOMPARE(d.num_punti_traccia(), 7);
        QCOMPARE(d.km_totali(), geo::track_length_km(d.database_traccia()));
        d.undo();
        QCOMPARE(d.num_punti_traccia(), 8);
    }

    void an_edit_that_changes_nothing_pushes_nothing()
    {
        RoadbookDocument d;
        d.start_new(sample(), "giro", "Giro del Lago", 3);
        QVERIFY(!d.set_note_text(3, QStringLiteral("Bivio a destra"), "same"));
        QVERIFY(!d.set_branches(3, NoteEdit::BranchMove, at(d, 3).bivio, "same"));
        QVERIFY(!d.set_title("Giro del Lago", "t"));
        // The same data in another order is the same data as written.
        QVERIFY(!d.set_stage(7, Json::parse(R"({"fuel": true, "x-org": [1], "ass": {"clear": 90, "open": 800}})"), "same"));
        QVERIFY(!d.set_stage(0, Json::object(), "same"));
        // Data no file could hold is no edit.
        QVERIFY(!d.set_stage(0, Json{{"speed", -5}}, "bad"));
        QCOMPARE(d.undo_stack().count(), 0);
        QVERIFY(!d.file_modificato_flag());
    }

    void modified_flag_follows_the_clean_state()
    {
        RoadbookDocument d;
        QSignalSpy spy(&d, &RoadbookDocument::modifiedChanged);
        d.start_new(sample(), "giro", "Giro del Lago", 3);
        QVERIFY(!d.file_modificato_flag());
        d.add_waypoint(5, "W");
        QVERIFY(d.file_modificato_flag());
        d.undo();
        QVERIFY(!d.file_modificato_flag());
        d.redo();
        QVERIFY(d.file_modificato_flag());
        d.mark_saved();
        QVERIFY(!d.file_modificato_flag());
        d.undo();  // away from the saved state
        QVERIFY(d.file_modificato_flag());
        d.redo();  // back to it
        QVERIFY(!d.file_modificato_flag());
        QCOMPARE(spy.last().at(0).toBool(), false);
        // A new document forgets the stack.
        d.add_waypoint(4, "W");
        d.start_new(sample(), "giro", "Giro", 3);
        QVERIFY(!d.file_modificato_flag());
        QVERIFY(!d.undo_stack().canUndo());
    }

    void records_keep_their_identity()
    {
        RoadbookDocument d;
        d.start_new(sample(), "giro", "Giro del Lago", 3);
        const TrackPointPtr held = d.database_traccia()[3];
        const Json *branch = &held->bivio;
        d.set_branches(3, NoteEdit::BranchDelete, Json(), "b");
        d.set_note_text(3, "x", "txt");
        d.undo();
        d.undo();
        QVERIFY(d.database_traccia()[3] == held);
        QCOMPARE(&held->bivio, branch);
        QCOMPARE(held->testo, QStringLiteral("Bivio a destra"));
        QVERIFY(held->bivio.is_object());
    }

    void signals_name_what_changed()
    {
        RoadbookDocument d;
        d.start_new(sample(), "giro", "Giro del Lago", 3);
        QSignalSpy points(&d, &RoadbookDocument::pointsChanged);
        QSignalSpy notes(&d, &RoadbookDocument::notesChanged);
        QSignalSpy reshaped(&d, &RoadbookDocument::pointsReshaped);
        QSignalSpy totals(&d, &RoadbookDocument::totalsChanged);
        QSignalSpy restored(&d, &RoadbookDocument::restored);

        d.set_note_text(7, "Arrivo", "txt");
        QCOMPARE(points.count(), 1);
        QCOMPARE(points.last(), (QVariantList{7, 7}));
        QCOMPARE(notes.last(), (QVariantList{3, 3}));
        QCOMPARE(totals.count(), 0);
        QCOMPARE(restored.count(), 0);

        d.undo();
        QCOMPARE(points.last(), (QVariantList{7, 7}));
        QCOMPARE(restored.count(), 1);

        // A moved point changes the distances of its own leg's note and of every later one.
        d.move_point(5, 45.01, 7.01, "M");
        QCOMPARE(notes.last(), (QVariantList{2, 3}));
        QCOMPARE(totals.count(), 1);

        d.delete_point(1, "Del");
        QCOMPARE(reshaped.last(), (QVariantList{1}));
        QCOMPARE(notes.last(), (QVariantList{1, 3}));
    }
};

QTEST_GUILESS_MAIN(TestDocument)
#include "tst_document.moc"
