// Tests of the tulip geometry: turn angles, vector and arrow shapes, branch grips, icon areas.
#include "diagram/geometry.h"

#include <QtTest>

// Lets Json be stored in a QVariant, which the test table of pairs_data() needs.
Q_DECLARE_METATYPE(Json)

#include <limits>

using namespace tulip;

namespace {
// Fuzzy comparison that also holds near zero.
bool near(QPointF a, QPointF b, double eps = 1e-6)
{
    // The tolerance is absolute and applies to each axis separately. A NaN coordinate makes the
    // comparison false, so it never counts as near.
    return std::fabs(a.x() - b.x()) < eps && std::fabs(a.y() - b.y()) < eps;
}
} // namespace

// The tested functions keep no state between calls, so the tests can run in any order. Each _data
// slot fills the table for the slot of the same name, which runs once per row.
class TestGeometry : public QObject {
    Q_OBJECT

private slots:
    void norm180_data();
    void norm180();
    void turn_and_tip_data();
    void turn_and_tip();
    void vector_length_minimum();
    void arrow_head_and_tick();
    void handle_point_data();
    void handle_point();
    void ticks_near_tip();
    void new_branch();
    void pairs_data();
    void pairs();
    void branch_records();
    void pick_distance_data();
    void pick_distance();
    void icon_sizes_data();
    void icon_sizes();
    void icon_areas();
    void huge_values_drawn_clamped_data();
    void huge_values_drawn_clamped();
};

void TestGeometry::norm180_data()
{
    // Results lie in the range above -180 up to and including 180: 190 becomes 190 - 360 = -170,
    // and -180 becomes 180.
    QTest::addColumn<double>("a");
    QTest::addColumn<double>("n");
    QTest::newRow("180 stays") << 180.0 << 180.0;
    QTest::newRow("-180 becomes 180") << -180.0 << 180.0;
    QTest::newRow("-340") << -340.0 << 20.0;
    QTest::newRow("190") << 190.0 << -170.0;
    QTest::newRow("540") << 540.0 << 180.0;
    QTest::newRow("-720") << -720.0 << 0.0;
    QTest::newRow("inside") << -179.5 << -179.5;
}

void TestGeometry::norm180()
{
    QFETCH(double, a);
    QFETCH(double, n);
    // QCOMPARE on doubles allows a relative error, which leaves no room when 0 is expected. Adding
    // 1000 to both sides gives a small, nearly constant tolerance.
    QCOMPARE(tulip::norm180(a) + 1000.0, n + 1000.0);
}

void TestGeometry::turn_and_tip_data()
{
    QTest::addColumn<double>("in");
    QTest::addColumn<double>("out");
    QTest::addColumn<double>("delta");
    QTest::addColumn<QPoint>("tip");
    // Angles run clockwise from straight up and y grows downwards, so a turn of 0 has its tip at
    // (0, -57).
    QTest::newRow("straight") << 30.0 << 30.0 << 0.0 << QPoint(0, -57);
    QTest::newRow("right") << 10.0 << 100.0 << 90.0 << QPoint(57, 0);
    QTest::newRow("left") << 10.0 << -80.0 << -90.0 << QPoint(-57, 0);
    // The difference 10 - 350 = -340 wraps to 20. With length 57.24 the tip is (19.58, -53.79),
    // cut towards zero to (19, -53).
    QTest::newRow("across north") << 350.0 << 10.0 << 20.0 << QPoint(19, -53);
    QTest::newRow("u-turn") << 170.0 << 350.0 << 180.0 << QPoint(0, 57);
    // Exactly 180 followed by 0 counts as straight on, although the plain difference would give a
    // u-turn. The next row has the same difference and does give 180.
    QTest::newRow("track end pair") << 180.0 << 0.0 << 0.0 << QPoint(0, -57);
    QTest::newRow("190/10 is a u-turn") << 190.0 << 10.0 << 180.0 << QPoint(0, 57);
    QTest::newRow("minus 180") << 200.0 << 20.0 << 180.0 << QPoint(0, 57);
}

void TestGeometry::turn_and_tip()
{
    QFETCH(double, in);
    QFETCH(double, out);
    QFETCH(double, delta);
    QFETCH(QPoint, tip);
    const double d = turn_angle(in, out);
    QCOMPARE(d + 1000.0, delta + 1000.0);
    const double L = vector_length(220, 159);
    // 0.36 * 159 = 57.24.
    QCOMPARE(L, 57.24);
    QCOMPARE(trunc_point(L * unit_at(d)), tip);
}

void TestGeometry::vector_length_minimum()
{
    // 0.36 * 50 = 18 and 0.36 * 30 = 10.8 are both raised to the minimum of 22, while 0.36 * 250 =
    // 90 stays.
    QCOMPARE(vector_length(300, 50), 22.0);
    QCOMPARE(vector_length(50, 30), 22.0);
    QCOMPARE(vector_length(250, 250), 90.0);
}

void TestGeometry::arrow_head_and_tick()
{
    const QPointF u = unit_at(0.0);
    const QPointF D = vector_length(220, 159) * u;
    const auto head = arrow_head(D, u);
    // The tip is at y = -57.24, and the base corners lie 8 px back at -49.24 and 4 px to either
    // side. Truncation gives -57 and -49.
    QCOMPARE(trunc_point(head[0]), QPoint(0, -57));
    QCOMPARE(trunc_point(head[1]), QPoint(4, -49));
    QCOMPARE(trunc_point(head[2]), QPoint(-4, -49));
    const auto tick = selection_tick(D, u);
    // The tick crosses the shaft halfway, at 57.24 / 2 = 28.62, and reaches 6 px to each side.
    QCOMPARE(trunc_point(tick[0]), QPoint(-6, -28));
    QCOMPARE(trunc_point(tick[1]), QPoint(6, -28));

    // Pointing right the head's base corners lie above and below the shaft, 8 px back.
    const QPointF r = unit_at(90.0);
    const auto hr = arrow_head(57.24 * r, r);
    // Corner 1 stays on the right-hand side of the arrow's direction: +x when it points up, +y
    // when it points right.
    QVERIFY(near(hr[1], QPointF(49.24, 4.0)));
    QVERIFY(near(hr[2], QPointF(49.24, -4.0)));
}

void TestGeometry::handle_point_data()
{
    QTest::addColumn<double>("len");
    QTest::addColumn<double>("from_tip");  // signed: negative lies beyond the tip
    // The rows fit a distance from the tip of 0.35 * len + 7, with the grip at least 6 px from the
    // pivot. For 51.5 this gives 18.025 + 7 = 25.025; for 4 the 6 px limit puts the grip 2 px
    // beyond the tip.
    QTest::newRow("51.5 px") << 51.5 << 25.025;
    QTest::newRow("20 px") << 20.0 << 14.0;
    QTest::newRow("100 px") << 100.0 << 42.0;
    QTest::newRow("4 px, beyond the tip") << 4.0 << -2.0;
}

void TestGeometry::handle_point()
{
    QFETCH(double, len);
    QFETCH(double, from_tip);
    // A branch at 45 degrees away from the centre, so both coordinates matter.
    const QPointF P(10, 5);
    // 135 degrees points down and to the right, so b is about (0.707, 0.707).
    const QPointF b = unit_at(135.0);
    const QPointF T = P + len * b;
    const QPointF H = tulip::handle_point(P, T);
    QVERIFY2(near(H, T - from_tip * b, 1e-9), qPrintable(QStringLiteral("%1,%2").arg(H.x()).arg(H.y())));
}

void TestGeometry::ticks_near_tip()
{
    const auto ticks = branch_ticks(QPointF(0, 0), QPointF(0, -40));
    // Branch pointing up: b = (0,-1), m = (1,0).
    QVERIFY(near(ticks[0][0], QPointF(-6, -34)));
    // The first tick lies 6 px back from the tip and reaches 6 px to each side; the second lies 12
    // px back and reaches 8.
    QVERIFY(near(ticks[0][1], QPointF(6, -34)));
    QVERIFY(near(ticks[1][0], QPointF(-8, -28)));
    QVERIFY(near(ticks[1][1], QPointF(8, -28)));
}

void TestGeometry::new_branch()
{
    const QPointF t = new_branch_tip(220, 159, 0.0, 0.0);
    // The branch leaves 45 degrees clockwise from the exit direction, here up and to the right,
    // with 0.9 of the vector length: 0.9 * 57.24 = 51.516.
    QVERIFY(near(t, QPointF(36.4273, -36.4273), 1e-4));
    QVERIFY(std::fabs(length(t) - 51.516) < 1e-9);
    // The track-end pair gets no special case here: the branch points down-left.
    const QPointF e = new_branch_tip(220, 159, 180.0, 0.0);
    QVERIFY(near(e, QPointF(-36.4273, 36.4273), 1e-4));
}

void TestGeometry::pairs_data()
{
    QTest::addColumn<Json>("v");
    QTest::addColumn<bool>("ok");
    // A pair is a list of exactly two numbers, and whole numbers may be mixed with fractions.
    QTest::newRow("list") << Json::array({1.5, -2}) << true;
    QTest::newRow("three numbers") << Json::array({1, 2, 3}) << false;
    QTest::newRow("one number") << Json::array({1}) << false;
    QTest::newRow("not a list") << Json("1,2") << false;
    QTest::newRow("object") << Json{{"x", 1}, {"y", 2}} << false;
    QTest::newRow("null element") << Json::array({1, nullptr}) << false;
}

void TestGeometry::pairs()
{
    QFETCH(Json, v);
    QFETCH(bool, ok);
    const auto p = read_pair(v);
    QCOMPARE(bool(p), ok);
    // A rejected value leaves p empty, so it may be dereferenced only for the accepted rows.
    // Writing the pair and reading it back must give the same pair.
    if (ok)
        QCOMPARE(read_pair(make_pair_json(*p)), p);
}

void TestGeometry::branch_records()
{
    const Json good{{"pivot", {0.0, 0.0}}, {"punta", {10, 20}}, {"th", 4.0}};
    const auto e = branch_ends(good);
    QVERIFY(e);
    QCOMPARE(e->tip, QPointF(10, 20));
    QCOMPARE(branch_width(good), 4.0);
    // A record without "th" gets the default width of 2.
    QCOMPARE(branch_width(Json{{"pivot", {0, 0}}, {"punta", {1, 1}}}), 2.0);
    // One bad or missing end, or a record that is no object, gives no ends at all rather than half
    // a branch.
    QVERIFY(!branch_ends(Json{{"pivot", {0, 0, 0}}, {"punta", {10, 20}}}));
    QVERIFY(!branch_ends(Json{{"punta", {10, 20}}}));
    QVERIFY(!branch_ends(Json::array()));
}

void TestGeometry::pick_distance_data()
{
    // Branch from (0,0) to (0,-50).
    QTest::addColumn<QPointF>("q");
    QTest::addColumn<double>("dist");  // -1: not picked
    // Here t is the position along the branch, 0 at the pivot and 1 at the tip. This point has t =
    // 30 / 50 = 0.6 and lies 10 px beside the line.
    QTest::newRow("outer half, beside the line") << QPointF(10, -30) << 10.0;
    QTest::newRow("5 px beyond the tip") << QPointF(0, -55) << 5.0;
    // t = 62 / 50 = 1.24 is past the limit, but the point is 12 px from the tip and so within its
    // 14 px circle. The last row is 15 px away and misses both.
    QTest::newRow("past t = 1.2, near tip") << QPointF(0, -62) << 12.0;
    QTest::newRow("inner half") << QPointF(5, -20) << -1.0;
    QTest::newRow("too far from the line") << QPointF(13, -40) << -1.0;
    QTest::newRow("beyond 1.2 and 14 px") << QPointF(0, -65) << -1.0;
}

void TestGeometry::pick_distance()
{
    QFETCH(QPointF, q);
    QFETCH(double, dist);
    const auto d = branch_pick_distance(q, QPointF(0, 0), QPointF(0, -50));
    if (dist < 0) {
        QVERIFY(!d);
    } else {
        QVERIFY(d);
        // The shift by 1 keeps the relative comparison usable for small distances.
        QCOMPARE(*d + 1.0, dist + 1.0);
    }
    // A branch whose two ends coincide has no direction and is not picked, whatever the point.
    QVERIFY(!branch_pick_distance(q, QPointF(3, 3), QPointF(3, 3)));
}

void TestGeometry::icon_sizes_data()
{
    QTest::addColumn<double>("w");
    QTest::addColumn<double>("h");
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("side");
    QTest::newRow("note row") << 220.0 << 159.0 << "/x/curva.png" << 28;
    // The smaller size depends on the exact file name: the look-alike ending in ".bak" gets the
    // normal 28.
    QTest::newRow("railway") << 220.0 << 159.0 << "/lib/Icons/P06_ferrovia.png" << 17;
    QTest::newRow("big canvas") << 400.0 << 250.0 << "a.png" << 30;
    QTest::newRow("railway look-alike") << 220.0 << 159.0 << "/x/P06_ferrovia.png.bak" << 28;
}

void TestGeometry::icon_sizes()
{
    QFETCH(double, w);
    QFETCH(double, h);
    QFETCH(QString, file);
    QFETCH(int, side);
    QCOMPARE(icon_paint_size(w, h, file), side);
}

void TestGeometry::icon_areas()
{
    // The shorter side takes the given size and the other keeps the proportion: 100 by 50 at 28
    // becomes 56 by 28. An empty picture gets a square.
    QCOMPARE(scaled_icon_size(QSize(100, 50), 28), QSize(56, 28));
    QCOMPARE(scaled_icon_size(QSize(50, 100), 17), QSize(17, 34));
    QCOMPARE(scaled_icon_size(QSize(0, 0), 28), QSize(28, 28));

    const QPointF c(110, 79.5);
    const QPointF a = default_icon_anchor(220, 159);
    // The anchor is the icon's corner measured from the canvas centre: 110 - 102 = 8 and 79.5 -
    // 71.5 = 8, so the icon starts 8 px in from the left and top edges.
    QCOMPARE(a, QPointF(-102, -71.5));
    const QSize sz(56, 28);

    const auto up = icon_hit_areas(c, a, 0.0, false, sz);
    QCOMPARE(up.rect, QRect(8, 8, 56, 28));
    // The handle sits on the top right corner, 8 + 56 = 64, and its 10 px square is centred there,
    // starting at (59, 3).
    QVERIFY(near(up.handle, QPointF(64, 8)));
    QCOMPARE(up.handle_rect, QRect(59, 3, 10, 10));

    // Mirrored: same box, handle on the anchor corner.
    const auto fl = icon_hit_areas(c, a, 0.0, true, sz);
    QCOMPARE(fl.rect, QRect(8, 8, 56, 28));
    QVERIFY(near(fl.handle, QPointF(8, 8)));

    // Turned a quarter clockwise about the anchor: the handle lies straight below it.
    const auto q = icon_hit_areas(c, QPointF(0, 0), 90.0, false, sz);
    QVERIFY(near(q.handle, QPointF(110, 79.5 + 56)));
    // The turn takes (x, y) to (-y, x), so the 56 by 28 box becomes 28 wide and 56 high and lies
    // to the left of the anchor.
    QCOMPARE(q.rect, QRectF(110 - 28, 79.5, 28, 56).toRect());
}

// The two functions defined below still run, because the class already declares them as slots.
QTEST_MAIN(TestGeometry)
#include "tst_geometry.moc"

// Positions and widths of a hand-made file far beyond the canvas are drawn at the edge of the
// drawable range, a million pixels out (NaN, from an overflowing difference, at 0): as int,
// and as the numbers of a page, they stay what they are.
void TestGeometry::huge_values_drawn_clamped_data()
{
    QTest::addColumn<QPointF>("at");
    QTest::addColumn<QPointF>("clamped");
    QTest::addColumn<QPoint>("drawn");
    // NaN needs its own rows here because every ordering comparison with it is false, so a plain
    // clamp would let it through.
    const double inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
    const double edge = 1048576.0;
    // Less than one pixel inside the edge: the value is kept and only its fraction is cut, towards
    // zero.
    QTest::newRow("inside") << QPointF(-1048575.25, 1048575.25) << QPointF(-1048575.25, 1048575.25)
                            << QPoint(-1048575, 1048575);
    QTest::newRow("1e300") << QPointF(1e300, -1e300) << QPointF(edge, -edge) << QPoint(1 << 20, -(1 << 20));
    // One past each end of a 32-bit int, where converting the double directly would be undefined
    // behaviour.
    QTest::newRow("just past int") << QPointF(2147483648.0, -2147483649.0) << QPointF(edge, -edge)
                                   << QPoint(1 << 20, -(1 << 20));
    QTest::newRow("infinite") << QPointF(-inf, inf) << QPointF(-edge, edge) << QPoint(-(1 << 20), 1 << 20);
    // Each coordinate is handled separately: x becomes 0 while y keeps its 3.25.
    QTest::newRow("NaN") << QPointF(nan, 3.25) << QPointF(0, 3.25) << QPoint(0, 3);
}

void TestGeometry::huge_values_drawn_clamped()
{
    QFETCH(QPointF, at);
    QFETCH(QPointF, clamped);
    QFETCH(QPoint, drawn);
    QCOMPARE(trunc_point(at), drawn);

    // The icon's hit areas lie where it is painted.
    const IconHitAreas areas = icon_hit_areas(QPointF(110, 80), at, 0.0, false, QSize(28, 28));
    // The anchor is clamped before the centre is added, so an icon at the edge starts at 110 +
    // 1048576 = 1048686.
    const QPointF painted = QPointF(110, 80) + clamped;
    QCOMPARE(areas.rect, QRect(int(painted.x()), int(painted.y()), 28, 28));
    // The handle is centred on the top right corner, so its square starts 28 - 5 = 23 px to the
    // right and 5 px up.
    QCOMPARE(areas.handle_rect, QRect(int(painted.x() + 23), int(painted.y() - 5), 10, 10));

    // A branch as wide as the file says, up to the widest pen (1024 px).
    const Json wide{{"pivot", {0, 0}}, {"punta", {1, 1}}, {"th", at.x()}};
    if (!std::isfinite(at.x()))
        QCOMPARE(branch_width(wide), 2.0);  // not a finite number: the default
    else
        QCOMPARE(branch_width(wide), std::clamp(at.x(), 0.0, 1024.0));
}
