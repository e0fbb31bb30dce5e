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

#include <functional>

using Edit = std::function<void(RoadbookDocument &)>;
Q_DECLARE_METATYPE(Edit)

namespace {

// Eight points going north-east; notes on 0, 3 and 7. Values of the kinds a roadbook may hold
// as read: a float road type, a branch stored as one record, icons, a CAP, a text.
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
    return db;
}

// The saved roadbook's bytes for the document as it stands.
std::string saved_bytes(const RoadbookDocument &d)
{
    const Json doc = roadbook::build_document(d.database_traccia, metrics::compute_waypoint_metrics(d.database_traccia),
                                              d.titolo, QString::number(d.km_totali, 'f', 2));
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
    Snapshot s{d.database_traccia, {}, saved_bytes(d), d.num_punti_traccia, d.note_totali, d.km_totali, d.titolo};
    for (const auto &p : d.database_traccia)
        s.values.push_back(*p);
    return s;
}

void expect_same(const RoadbookDocument &d, const Snapshot &s)
{
    QCOMPARE(saved_bytes(d), s.bytes);
    // The same record objects, in the same order, with the same contents.
    QVERIFY(d.database_traccia == s.order);
    for (size_t i = 0; i < s.values.size(); ++i)
        QVERIFY2(same_record(*d.database_traccia[i], s.values[i]), qPrintable(QString::number(i)));
    QCOMPARE(d.num_punti_traccia, s.points);
    QCOMPARE(d.note_totali, s.notes);
    QCOMPARE(d.km_totali, s.km);
    QCOMPARE(d.titolo, s.title);
}

TrackPoint &at(RoadbookDocument &d, int i) { return *d.database_traccia[size_t(i)]; }

} // namespace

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
            d.reshape("R", [](TrackStore &db) {
                TrackStore kept{db[0], db[3], db[7]};
                store::reindex(kept);
                store::reset_start_finish(kept);
                db = kept;
            });
        });
        QTest::newRow("inversion") << Edit([](RoadbookDocument &d) {
            d.reshape("I", [](TrackStore &db) {
                std::reverse(db.begin(), db.end());
                store::reindex(db);
                store::reset_start_finish(db);
            });
        });
        QTest::newRow("road type OUT with hand-over") << Edit([](RoadbookDocument &d) { d.set_road_type_out(0, 4, "OUT"); });
        QTest::newRow("branch add") << Edit([](RoadbookDocument &d) {
            d.edit("B+", [](TrackStore &db) { db[3]->bivio = edits::with_new_branch(db[3]->bivio, Json::array({-20.0, 5.0})); });
        });
        QTest::newRow("branch delete") << Edit([](RoadbookDocument &d) { d.edit("B-", [](TrackStore &db) { db[3]->bivio = Json(); }); });
        // A drag moves the record live; the release records it.
        QTest::newRow("branch drag, committed on release") << Edit([](RoadbookDocument &d) {
            Json &b = at(d, 3).bivio;
            for (int step = 1; step <= 5; ++step)
                b["punta"] = Json::array({30.5 + step, -12.0 + step});
            d.commit("drag");
        });
        QTest::newRow("branch thickness") << Edit([](RoadbookDocument &d) { at(d, 3).bivio["th"] = 4.0; d.commit("th"); });
        QTest::newRow("icon place") << Edit([](RoadbookDocument &d) {
            at(d, 7).icone.push_back(Json{{"file", "Icons/b02.png"}, {"angle", 0.0}, {"flipX", false}, {"size", 28}});
            d.commit("icon");
        });
        QTest::newRow("icon rotate") << Edit([](RoadbookDocument &d) { at(d, 3).icone[0]["angle"] = 33.25; d.commit("rot"); });
        QTest::newRow("icon flip") << Edit([](RoadbookDocument &d) { at(d, 3).icone[0]["flipX"] = true; d.commit("flip"); });
        QTest::newRow("icon delete") << Edit([](RoadbookDocument &d) { at(d, 3).icone.erase(0); d.commit("del"); });
        QTest::newRow("CAP off") << Edit([](RoadbookDocument &d) {
            d.edit("cap", [](TrackStore &db) { db[3]->cap_hdr = Json(); db[3]->cap_km = Json(); db[3]->hide_cap_btm = false; });
        });
        QTest::newRow("CAP on") << Edit([](RoadbookDocument &d) {
            d.edit("cap", [](TrackStore &db) { db[0]->cap_hdr = 12.0; db[0]->cap_km = 0.3; db[0]->hide_cap_btm = true; });
        });
        QTest::newRow("note text") << Edit([](RoadbookDocument &d) { d.edit("txt", [](TrackStore &db) { db[7]->testo = "Arrivo"; }); });
        QTest::newRow("title") << Edit([](RoadbookDocument &d) { QVERIFY(d.set_title("Giro corto", "title")); });
        // Only the number's kind changes (0.0 read, 0 written): the saved text differs, so must undo.
        QTest::newRow("number kind only") << Edit([](RoadbookDocument &d) { d.edit("k", [](TrackStore &db) { db[3]->road_type_in = 0; }); });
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

    // After every edit, undo and redo the document's copy is the store: the next edit that
    // changes nothing records nothing, and undo gives the bytes back (also when the store's
    // position numbers had drifted from the positions, as a hand-edited file may have them).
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
        QVERIFY(!d.commit("probe"));
        d.undo();
        expect_same(d, before);
        QVERIFY(!d.commit("probe"));
        d.redo();
        expect_same(d, after);
        QVERIFY(!d.commit("probe"));
        d.undo();
        expect_same(d, before);
        QVERIFY(!d.commit("probe"));
        QCOMPARE(d.undo_stack().count(), 1);
    }

    void values_follow_the_store()
    {
        RoadbookDocument d;
        d.start_new(sample(), "giro", "Giro del Lago", 3);
        d.add_waypoint(5, "W");
        QCOMPARE(d.note_totali, 4);
        d.delete_point(2, "Del");
        QCOMPARE(d.num_punti_traccia, 7);
        QCOMPARE(d.km_totali, geo::track_length_km(d.database_traccia));
        d.undo();
        QCOMPARE(d.num_punti_traccia, 8);
    }

    void an_edit_that_changes_nothing_pushes_nothing()
    {
        RoadbookDocument d;
        d.start_new(sample(), "giro", "Giro del Lago", 3);
        QVERIFY(!d.edit("same", [](TrackStore &db) { db[3]->testo = QStringLiteral("Bivio a destra"); }));
        QVERIFY(!d.set_title("Giro del Lago", "t"));
        QCOMPARE(d.undo_stack().count(), 0);
        QVERIFY(!d.file_modificato_flag);
    }

    void modified_flag_follows_the_clean_state()
    {
        RoadbookDocument d;
        QSignalSpy spy(&d, &RoadbookDocument::modifiedChanged);
        d.start_new(sample(), "giro", "Giro del Lago", 3);
        QVERIFY(!d.file_modificato_flag);
        d.add_waypoint(5, "W");
        QVERIFY(d.file_modificato_flag);
        d.undo();
        QVERIFY(!d.file_modificato_flag);
        d.redo();
        QVERIFY(d.file_modificato_flag);
        d.mark_saved();
        QVERIFY(!d.file_modificato_flag);
        d.undo();  // away from the saved state
        QVERIFY(d.file_modificato_flag);
        d.redo();  // back to it
        QVERIFY(!d.file_modificato_flag);
        QCOMPARE(spy.last().at(0).toBool(), false);
        // A new document forgets the stack.
        d.add_waypoint(4, "W");
        d.start_new(sample(), "giro", "Giro", 3);
        QVERIFY(!d.file_modificato_flag);
        QVERIFY(!d.undo_stack().canUndo());
    }

    void records_keep_their_identity()
    {
        RoadbookDocument d;
        d.start_new(sample(), "giro", "Giro del Lago", 3);
        const TrackPointPtr held = d.database_traccia[3];
        const Json *branch = &held->bivio;
        d.edit("txt", [](TrackStore &db) { db[3]->bivio = Json(); db[3]->testo = "x"; });
        d.undo();
        QVERIFY(d.database_traccia[3] == held);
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

        d.edit("txt", [](TrackStore &db) { db[7]->testo = "Arrivo"; });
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
