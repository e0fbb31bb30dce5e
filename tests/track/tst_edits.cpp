// The editing rules of the track store, without a window: waypoints, insertion, deletion, road types.
#include "support/track_fixtures.h"
#include "track/edits.h"

#include <QtTest>

namespace {

TrackStore line(int n, const std::vector<int> &wps)
{
    return fixtures::track(n, wps, [](int i) { return gpx::LatLon{45.0 + i * 0.001, 7.0}; });
}

// "position:note" for every waypoint, and the road types as "in/out" per position.
QString notes_of(const TrackStore &db)
{
    QStringList out;
    for (size_t i = 0; i < db.size(); ++i)
        if (db[i]->is_waypoint())
            out << QStringLiteral("%1:%2").arg(i).arg(jsonutil::as_int_or_zero(db[i]->waypoint_nota));
    return out.join(' ');
}

QString types_of(const TrackStore &db)
{
    QStringList out;
    for (const auto &p : db)
        out << QStringLiteral("%1/%2").arg(jsonutil::as_int_or_zero(p->road_type_in)).arg(jsonutil::as_int_or_zero(p->road_type_out));
    return out.join(' ');
}

} // namespace

class TestEdits : public QObject {
    Q_OBJECT

private slots:
    void add_waypoint_numbers_and_inherits()
    {
        TrackStore db = line(6, {0, 5});
        db[0]->road_type_out = 3;
        db[5]->road_type_in = 3;
        QCOMPARE(edits::add_waypoint(db, 2), 2);
        QCOMPARE(notes_of(db), QStringLiteral("0:1 2:2 5:3"));
        // The new note takes 3 in and out from the note before; the next note keeps 3 in.
        QCOMPARE(types_of(db), QStringLiteral("0/3 0/0 3/3 0/0 0/0 3/0"));
        // Adding it again changes nothing.
        QCOMPARE(edits::add_waypoint(db, 2), 2);
        QCOMPARE(notes_of(db), QStringLiteral("0:1 2:2 5:3"));
    }

    void insert_continues_the_road_type()
    {
        TrackStore db = line(3, {0, 2});
        db[1]->road_type_out = 4;
        edits::insert_point(db, 2, edits::make_inserted_point(*db[1], 45.0015, 7.0));
        QCOMPARE(int(db.size()), 4);
        QCOMPARE(db[2]->indice, 2);
        QCOMPARE(db[3]->indice, 3);
        QCOMPARE(types_of(db), QStringLiteral("0/0 0/4 4/4 4/0"));
    }

    void delete_hands_over_and_renumbers()
    {
        TrackStore db = line(5, {0, 2, 4});
        db[1]->road_type_out = 2;
        db[0]->road_type_out = 1;
        edits::delete_point(db, 2);
        QCOMPARE(notes_of(db), QStringLiteral("0:1 3:2"));
        // The point after the deleted one arrives as the one before it left; the last note
        // arrives as the first note leaves.
        QCOMPARE(types_of(db), QStringLiteral("0/1 0/2 2/0 1/0"));
    }

    void to_trackpoint_renumbers()
    {
        TrackStore db = line(6, {0, 2, 3, 5});
        edits::to_trackpoint(db, 2);
        QCOMPARE(notes_of(db), QStringLiteral("0:1 3:2 5:3"));
        QVERIFY(db[2]->waypoint.is_null());
    }

    void road_type_out_runs_down_the_chain()
    {
        TrackStore db = line(6, {0, 2, 5});
        edits::set_road_type_out(db, 2, 3);
        QCOMPARE(types_of(db), QStringLiteral("0/0 0/0 0/3 3/0 0/0 3/0"));
        edits::set_road_type_out(db, 5, Json());
        QVERIFY(db[5]->road_type_out.is_null());
    }

    void new_branch_record_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("expected");
        const QString fresh = QStringLiteral("{\"pivot\":[0.0,0.0],\"punta\":[5.0,-7.0],\"th\":2.0}");
        const QString one = QStringLiteral("{\"pivot\":[1.0,2.0],\"punta\":[3.0,4.0],\"th\":3.0}");
        QTest::newRow("none") << QStringLiteral("null") << "[" + fresh + "]";
        QTest::newRow("one record") << one << "[" + one + "," + fresh + "]";
        QTest::newRow("a list") << "[" + one + "]" << "[" + one + "," + fresh + "]";
    }

    void new_branch_record()
    {
        QFETCH(QString, stored);
        QFETCH(QString, expected);
        const Json got = edits::with_new_branch(Json::parse(stored.toStdString()), Json::array({5.0, -7.0}));
        QCOMPARE(QString::fromStdString(got.dump()), expected);
    }
};

QTEST_GUILESS_MAIN(TestEdits)
#include "tst_edits.moc"
