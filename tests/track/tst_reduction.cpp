// Tests of the flat-angle point-to-segment metric, the RDP thinning and the nearest-segment search.
#include "track/reduction.h"

#include <QtTest>

#include <algorithm>
#include <cmath>

namespace {

constexpr double kDegPerM = 180.0 / (M_PI * reduction::EARTH_RADIUS_M);

TrackPointPtr pt(double lat, double lon)
{
    auto p = std::make_shared<TrackPoint>();
    p->lat_trackpoint = lat;
    p->lon_trackpoint = lon;
    return p;
}

TrackStore track(std::initializer_list<std::pair<double, double>> coords)
{
    TrackStore db;
    for (const auto &[lat, lon] : coords)
        db.push_back(pt(lat, lon));
    return db;
}

std::vector<int> kept_positions(const std::vector<bool> &keep)
{
    std::vector<int> out;
    for (size_t i = 0; i < keep.size(); ++i)
        if (keep[i])
            out.push_back(static_cast<int>(i));
    return out;
}

} // namespace

class TestReduction : public QObject {
    Q_OBJECT

private slots:
    void distance_data();
    void distance();
    void middle_point_on_line_is_dropped();
    void distance_at_threshold_is_dropped();
    void east_offset_at_60_degrees_counts_double();
    void ties_keep_lowest_position();
    void nothing_to_reduce_keeps_all();
    void zigzag_chain_keeps_every_point();
    void nearest_segment_data();
    void nearest_segment();
};

void TestReduction::distance_data()
{
    QTest::addColumn<double>("plat");
    QTest::addColumn<double>("plon");
    QTest::addColumn<double>("alat");
    QTest::addColumn<double>("alon");
    QTest::addColumn<double>("blat");
    QTest::addColumn<double>("blon");
    QTest::addColumn<double>("metres");

    const double m100 = 100.0 * kDegPerM;
    // Equator, east-west segment of 200 m: a point 100 m north of its middle.
    QTest::newRow("perpendicular") << m100 << m100 << 0.0 << 0.0 << 0.0 << 2 * m100 << 100.0;
    QTest::newRow("on the segment") << 0.0 << m100 << 0.0 << 0.0 << 0.0 << 2 * m100 << 0.0;
    // Beyond b the foot is clamped to b: 100 m east of b.
    QTest::newRow("past the end") << 0.0 << 3 * m100 << 0.0 << 0.0 << 0.0 << 2 * m100 << 100.0;
    QTest::newRow("before the start") << 0.0 << -m100 << 0.0 << 0.0 << 0.0 << 2 * m100 << 100.0;
    // a == b: plain distance to a, longitude unscaled even at 45 degrees.
    QTest::newRow("degenerate segment") << 45.0 << 10.0 + m100 << 45.0 << 10.0 << 45.0 << 10.0 << 100.0;
}

void TestReduction::distance()
{
    QFETCH(double, plat);
    QFETCH(double, plon);
    QFETCH(double, alat);
    QFETCH(double, alon);
    QFETCH(double, blat);
    QFETCH(double, blon);
    QFETCH(double, metres);
    const double d = reduction::dist_punto_linea_m(*pt(plat, plon), *pt(alat, alon), *pt(blat, blon));
    QVERIFY2(std::abs(d - metres) < 1e-6, qPrintable(QString::number(d, 'g', 17)));
}

void TestReduction::middle_point_on_line_is_dropped()
{
    TrackStore db = track({{45.0, 7.0}, {45.001, 7.001}, {45.002, 7.002}});
    const TrackStore out = reduction::rdp_reduce(db, 10.0);
    QCOMPARE(out.size(), size_t(2));
    QCOMPARE(out[0], db[0]);  // the same records, not copies
    QCOMPARE(out[1], db[2]);
}

void TestReduction::distance_at_threshold_is_dropped()
{
    TrackStore db = track({{45.0, 7.0}, {45.0001, 7.0005}, {45.0, 7.001}});
    const double d = reduction::dist_punto_linea_m(*db[1], *db[0], *db[2]);
    QVERIFY(d > 5.0);
    QCOMPARE(kept_positions(reduction::rdp_retained(db, d)), (std::vector<int>{0, 2}));
    QCOMPARE(kept_positions(reduction::rdp_retained(db, std::nextafter(d, 0.0))),
             (std::vector<int>{0, 1, 2}));
}

void TestReduction::east_offset_at_60_degrees_counts_double()
{
    // 6 m east on the ground at 60 degrees is 12 m of unscaled longitude.
    const double east6 = 6.0 * kDegPerM / std::cos(60.0 * M_PI / 180.0);
    TrackStore db = track({{60.0, 10.0}, {60.005, 10.0 + east6}, {60.01, 10.0}});
    const double d = reduction::dist_punto_linea_m(*db[1], *db[0], *db[2]);
    QVERIFY2(std::abs(d - 12.0) < 1e-6, qPrintable(QString::number(d, 'g', 17)));
    QCOMPARE(reduction::rdp_reduce(db, 10.0).size(), size_t(3));
}

void TestReduction::ties_keep_lowest_position()
{
    // Three inner points 30 m north of an east-west chord, equally far from it. The first
    // one wins; from its new chord the other two lie within 25 m and are dropped.
    const double h = 30.0 * kDegPerM;
    TrackStore db = track({{0.0, 0.0}, {h, 0.001}, {h, 0.002}, {h, 0.003}, {0.0, 0.004}});
    const double d1 = reduction::dist_punto_linea_m(*db[1], *db[0], *db[4]);
    QCOMPARE(reduction::dist_punto_linea_m(*db[3], *db[0], *db[4]), d1);
    QCOMPARE(kept_positions(reduction::rdp_retained(db, 25.0)), (std::vector<int>{0, 1, 4}));
}

void TestReduction::nothing_to_reduce_keeps_all()
{
    const double m = kDegPerM;
    TrackStore db = track({{0.0, 0.0}, {50 * m, 10 * m}, {0.0, 20 * m}, {50 * m, 30 * m}});
    const TrackStore out = reduction::rdp_reduce(db, 10.0);
    QCOMPARE(out, db);
    TrackStore two = track({{0.0, 0.0}, {0.0, 0.0}});
    QCOMPARE(reduction::rdp_reduce(two, 10.0), two);
}

void TestReduction::zigzag_chain_keeps_every_point()
{
    // Decreasing zigzag: every split peels off one point next to the range start, the
    // shape that makes the range stack as deep as the track is long.
    TrackStore db;
    const int n = 3000;
    for (int i = 0; i < n; ++i) {
        const double amp = (1000.0 - 0.3 * i) * kDegPerM;
        db.push_back(pt((i % 2 ? -amp : amp), i * 5.0 * kDegPerM));
    }
    const auto keep = reduction::rdp_retained(db, 10.0);
    QCOMPARE(static_cast<int>(std::count(keep.begin(), keep.end(), true)), n);
}

void TestReduction::nearest_segment_data()
{
    QTest::addColumn<double>("lat");
    QTest::addColumn<double>("lon");
    QTest::addColumn<int>("k");
    QTest::addColumn<double>("metres");
    const double m = kDegPerM;
    // Track along the equator: 0 -> 100 m -> 200 m -> 300 m east.
    QTest::newRow("middle segment") << 5 * m << 150 * m << 1 << 5.0;
    QTest::newRow("last segment") << -7 * m << 290 * m << 2 << 7.0;
    // Above the shared vertex both neighbours measure the same: the lower one wins.
    QTest::newRow("tie at a vertex") << 20 * m << 100 * m << 0 << 20.0;
}

void TestReduction::nearest_segment()
{
    QFETCH(double, lat);
    QFETCH(double, lon);
    QFETCH(int, k);
    QFETCH(double, metres);
    const double m = kDegPerM;
    TrackStore db = track({{0.0, 0.0}, {0.0, 100 * m}, {0.0, 200 * m}, {0.0, 300 * m}});
    const auto near = reduction::nearest_segment(db, lat, lon);
    QVERIFY(near.has_value());
    QCOMPARE(near->k, k);
    QVERIFY2(std::abs(near->dist_m - metres) < 1e-6, qPrintable(QString::number(near->dist_m, 'g', 17)));
    QVERIFY(!reduction::nearest_segment(track({{0.0, 0.0}}), lat, lon));
}

QTEST_MAIN(TestReduction)
#include "tst_reduction.moc"
