// Track store operations: renumbering, neighbouring waypoints, road-type inheritance.
#include "track/geo.h"
#include "track/store.h"

#include <QtTest>

// Builds a store from a pattern: one character per point, '.' a plain point, '0'..'9' a
// waypoint with that number.
static TrackStore make_store(const char *pattern)
{
    // Points run north along one meridian, and indice equals the position. A '0' gives a note
    // number 0, which is different from the untouched value of a '.'. The waypoint field is not
    // set here; tests that need it call rinumera_waypoints first.
    TrackStore db;
    for (int i = 0; pattern[i]; ++i) {
        auto p = std::make_shared<TrackPoint>();
        p->indice = i;
        p->lat_trackpoint = 45.0 + i * 0.001;
        p->lon_trackpoint = 7.0;
        if (pattern[i] != '.')
            p->waypoint_nota = pattern[i] - '0';
        db.push_back(p);
    }
    return db;
}

static QString numbers(const TrackStore &db)
{
    QString s;
    for (const auto &p : db) {
        // Null has to be caught before get, which would throw on it. The result reads like a
        // make_store pattern as long as the numbers have one digit.
        if (p->waypoint_nota.is_null())
            s += '.';
        else
            s += QString::number(p->waypoint_nota.get<long long>());
    }
    return s;
}

// Most tests write a track as a pattern, run one store operation on it and compare the result as a
// pattern or field by field. Each test builds its own store, so the slots share no state and can
// run in any order.
class TestStore : public QObject {
    Q_OBJECT
private slots:
    void renumber_data()
    {
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("after");
        QTest::newRow("marked middle point") << "1..0..2" << "1..2..3";
        // Old values do not matter, only the order along the track: 5, 5, 9 become 1, 2, 3.
        QTest::newRow("gaps and repeats") << "5.5.9" << "1.2.3";
        QTest::newRow("no waypoints") << "...." << "....";
    }
    void renumber()
    {
        QFETCH(QString, before);
        QFETCH(QString, after);
        // The temporary byte array lives until the end of this statement, so the pointer stays
        // valid while make_store reads it.
        TrackStore db = make_store(before.toLatin1().constData());
        store::rinumera_waypoints(db);
        QCOMPARE(numbers(db), after);
        for (const auto &p : db)
            QCOMPARE(p->waypoint, p->waypoint_nota);
    }

    void neighbours()
    {
        // The waypoints are at positions 0, 3 and 5. The search may also start from a plain point,
        // as the last check does from 1.
        TrackStore db = make_store("1..2.3");
        QCOMPARE(store::find_prev_wp_idx(db, 0), std::optional<int>());
        QCOMPARE(store::find_next_wp_idx(db, 5), std::optional<int>());
        QCOMPARE(store::find_prev_wp_idx(db, 3), std::optional<int>(0));  // itself not counted
        QCOMPARE(store::find_next_wp_idx(db, 3), std::optional<int>(5));
        QCOMPARE(store::find_next_wp_idx(db, 1), std::optional<int>(3));
    }

    void roadTypes_data()
    {
        QTest::addColumn<int>("prevOut");
        QTest::addColumn<int>("in");
        QTest::addColumn<int>("out");
        QTest::addColumn<int>("wantIn");
        QTest::addColumn<int>("wantOut");
        // A 0 means not set: IN takes the previous waypoint's OUT, then OUT takes the new IN.
        QTest::newRow("inherits both from previous") << 2 << 0 << 0 << 2 << 2;
        QTest::newRow("own IN kept, OUT follows it") << 1 << 3 << 0 << 3 << 3;
        QTest::newRow("own values kept") << 1 << 3 << 4 << 3 << 4;
    }
    void roadTypes()
    {
        QFETCH(int, prevOut);
        QFETCH(int, in);
        QFETCH(int, out);
        QFETCH(int, wantIn);
        QFETCH(int, wantOut);
        TrackStore db = make_store("1.0.2");
        db[0]->road_type_out = prevOut;
        db[2]->road_type_in = in;
        db[2]->road_type_out = out;
        // Starts at 1, which no row expects as wantOut, so the last check can pass only if the
        // value was really overwritten.
        db[4]->road_type_in = 1;
        store::init_road_types_for_new_waypoint(db, 2);
        QCOMPARE(db[2]->road_type_in.get<int>(), wantIn);
        QCOMPARE(db[2]->road_type_out.get<int>(), wantOut);
        QCOMPARE(db[4]->road_type_in.get<int>(), wantOut);  // handed to the next waypoint
    }

    void roadTypesWithoutNeighbours()
    {
        TrackStore db = make_store("...");
        // Point 1 is the only waypoint, so there is nothing to inherit from or hand on to. The
        // empty IN must stay null and not turn into 0, while OUT reads 0.
        db[1]->waypoint_nota = 0;
        db[1]->road_type_in = Json();  // empty reads as 0
        store::init_road_types_for_new_waypoint(db, 1);
        QVERIFY(db[1]->road_type_in.is_null());
        QCOMPARE(db[1]->road_type_out.get<int>(), 0);
    }

    void startFinishReset()
    {
        // Renumbering gives 1, 2, 3, 4 at positions 0, 1, 3, 5 and fills waypoint too. The reset
        // must then clear both fields at 1 and 3 and leave only the ends, as 1 and 2.
        TrackStore db = make_store("13.4.2");
        store::rinumera_waypoints(db);
        store::reset_start_finish(db);
        QCOMPARE(numbers(db), QString("1....2"));
        QVERIFY(db[1]->waypoint.is_null());
        QVERIFY(db[3]->waypoint.is_null());
        // With a single point, start and finish coincide, and it gets 1 rather than 2.
        TrackStore one = make_store(".");
        store::reset_start_finish(one);
        QCOMPARE(numbers(one), QString("1"));
    }

    void counts()
    {
        TrackStore db = make_store("1.0.2");
        QCOMPARE(store::count_waypoints(db), 3);
        QCOMPARE(store::count_numbered_waypoints(db), 2);
        // A zero stored as text is also not counted as numbered.
        db[2]->waypoint_nota = "0";
        QCOMPARE(store::count_numbered_waypoints(db), 2);
    }

    void reindex()
    {
        TrackStore db = make_store("1..2");
        // The swap moves the records with their old indices 3 and 0, so reindex has to rewrite
        // them from the new positions.
        std::swap(db[0], db[3]);
        store::reindex(db);
        for (size_t i = 0; i < db.size(); ++i)
            QCOMPARE(db[i]->indice, int(i));
    }

    void haversine()
    {
        // One degree along the equator is 6371 km times pi / 180.
        QCOMPARE(geo::haversine_km(0, 0, 0, 1), 111.19492664455873);
        QCOMPARE(geo::track_length_km(make_store("1")), 0.0);
        TrackStore db = make_store("1.2");
        // The length is summed from point to point, plain points included, not from waypoint to
        // waypoint.
        QCOMPARE(geo::track_length_km(db), geo::haversine_km(*db[0], *db[1]) + geo::haversine_km(*db[1], *db[2]));
    }
};

QTEST_GUILESS_MAIN(TestStore)
#include "tst_store.moc"
