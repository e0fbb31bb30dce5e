// Tests of the waypoint metrics, the bearings and the note display formats.
#include "notes/metrics.h"
#include "track/geo.h"
#include "support/hostile.h"

#include <QtTest>

#include <algorithm>
#include <cstring>

namespace {

// The note goes into waypoint_nota, not into waypoint, and a null value makes a plain track point.
// An indice of -1 means not set; make_store then fills it in.
TrackPointPtr point(double lat, double lon, Json wp = Json(), int indice = -1)
{
    auto p = std::make_shared<TrackPoint>();
    p->lat_trackpoint = lat;
    p->lon_trackpoint = lon;
    p->waypoint_nota = std::move(wp);
    p->indice = indice;
    return p;
}

// A store whose indice equals the position, as the store keeps it.
TrackStore make_store(std::vector<TrackPointPtr> pts)
{
    // Only a negative indice is replaced, so one given to point() survives. The points are shared,
    // so the change also reaches pointers the caller kept.
    for (size_t i = 0; i < pts.size(); ++i)
        if (pts[i]->indice < 0)
            pts[i]->indice = static_cast<int>(i);
    return pts;
}

} // namespace

// Json has to be known to Qt's type system to be used as a column of a test table and fetched with
// QFETCH.
Q_DECLARE_METATYPE(Json)

class TestMetrics : public QObject {
    Q_OBJECT

private slots:
    void distance_and_bearing_data();
    void distance_and_bearing();
    void bearing_of_records_data();
    void bearing_of_records();
    void bearing_failures_data();
    void bearing_failures();
    void is_note_data();
    void is_note();
    void metrics_small_stores();
    void metrics_two_point_track();
    void metrics_number_by_track_order();
    void metrics_detour_lengthens_partial();
    void metrics_follow_positions_not_store_order();
    void metrics_by_indice_data();
    void metrics_by_indice();
    void metrics_same_distances_whatever_the_indices();
    void distance_cache_after_an_edit_data();
    void distance_cache_after_an_edit();
    void bearing_in_out_data();
    void bearing_in_out();
    void round_heading_data();
    void round_heading();
    void texts();
    void cap_header_data();
    void cap_header();
};

void TestMetrics::distance_and_bearing_data()
{
    QTest::addColumn<double>("lat1");
    QTest::addColumn<double>("lon1");
    QTest::addColumn<double>("lat2");
    QTest::addColumn<double>("lon2");
    QTest::addColumn<double>("km");
    QTest::addColumn<double>("bearing");
    // One degree along a great circle is 6371 km times pi / 180, about 111.195 km. The four rows
    // go one way each, so a swapped argument or a wrong sign shows in the bearing.
    QTest::newRow("east") << 0.0 << 0.0 << 0.0 << 1.0 << 111.19492664455873 << 90.0;
    QTest::newRow("north") << 0.0 << 0.0 << 1.0 << 0.0 << 111.19492664455873 << 0.0;
    QTest::newRow("south") << 1.0 << 0.0 << 0.0 << 0.0 << 111.19492664455873 << 180.0;
    QTest::newRow("west") << 0.0 << 1.0 << 0.0 << 0.0 << 111.19492664455873 << 270.0;
    // Two equal points have no direction; the expected result is 0, not NaN.
    QTest::newRow("same point") << 45.0 << 7.0 << 45.0 << 7.0 << 0.0 << 0.0;
    // Computed outside the program, evaluating the formulas operation by operation with IEEE
    // doubles: any other order of the operations changes the last bits.
    QTest::newRow("short north-east") << 45.001 << 7.0 << 45.002 << 7.001 << 0.13618422768340568 << 35.26332899890633;
    QTest::newRow("seven decimals") << 45.1001011 << 7.2000769 << 45.1002174 << 7.2001197
                                    << 0.013361174126455221 << 14.56184196053249;
    QTest::newRow("aegean") << 36.862867 << 27.810828 << 36.90301 << 27.763887 << 6.111869944444414
                            << 316.9283678658892;
    QTest::newRow("golden segment") << 45.002 << 7.001 << 45.003 << 7.003 << 0.19258966003175892
                                    << 54.73372461146113;
    QTest::newRow("south-west") << -33.5 << -70.25 << -33.4999 << -70.2502 << 0.021622954886458812
                                << 300.9469362364126;
    // The longitudes differ by almost 360 degrees on paper but by 0.0002 on the ground. With
    // 0.0001 degrees of latitude the bearing is the arc tangent of 2, about 63.43 degrees.
    QTest::newRow("antimeridian") << 0.0 << 179.9999 << 0.0001 << -179.9999 << 0.024863941472089812
                                  << 63.4349488217764;
}

void TestMetrics::distance_and_bearing()
{
    QFETCH(double, lat1);
    QFETCH(double, lon1);
    QFETCH(double, lat2);
    QFETCH(double, lon2);
    QFETCH(double, km);
    QFETCH(double, bearing);
    const auto a = point(lat1, lon1), b = point(lat2, lon2);
    // Seventeen significant digits tell any two doubles apart, so the message shows a difference
    // even in the last bit.
    const auto digits = [](double got, double want) {
        return QString::number(got, 'g', 17) + QStringLiteral(" != ") + QString::number(want, 'g', 17);
    };
    // Compared with == on purpose: QCOMPARE accepts doubles that differ slightly, which would hide
    // a changed order of operations.
    const double got_km = geo::haversine_km(*a, *b);
    QVERIFY2(got_km == km, qPrintable(digits(got_km, km)));
    const double got = metrics::bearing_deg(*a, *b);
    QVERIFY2(got == bearing, qPrintable(digits(got, bearing)));
    // Records with other coordinate names take the same formula.
    const double got_json = metrics::bearing_deg(Json{{"lat", lat1}, {"lng", lon1}}, Json{{"y", lat2}, {"x", lon2}});
    QVERIFY2(got_json == bearing, qPrintable(digits(got_json, bearing)));
}

void TestMetrics::bearing_of_records_data()
{
    // The two records of a row may use different names for the same coordinate, as in the y/x row,
    // and values may be integers or texts with blanks around the number.
    QTest::addColumn<Json>("a");
    QTest::addColumn<Json>("b");
    QTest::addColumn<double>("bearing");
    QTest::newRow("lat/lon") << Json{{"lat", 0}, {"lon", 0}} << Json{{"lat", 0}, {"lon", 1}} << 90.0;
    QTest::newRow("latitude/lng") << Json{{"latitude", 1}, {"lng", 0}} << Json{{"latitude", 0}, {"lng", 0}} << 180.0;
    QTest::newRow("y/x, longitude") << Json{{"y", 0}, {"x", 1}} << Json{{"y", 0}, {"longitude", 0}} << 270.0;
    QTest::newRow("numeric texts") << Json{{"lat", " 0 "}, {"lon", "0"}} << Json{{"lat", "1.0"}, {"lon", "0"}} << 0.0;
    // lat_trackpoint comes first: the stray "lat" must not be read.
    QTest::newRow("first name wins") << Json{{"lat", 50}, {"lat_trackpoint", 0}, {"lon_trackpoint", 0}}
                                     << Json{{"lat_trackpoint", 0}, {"lon_trackpoint", 1}, {"x", -5}} << 90.0;
}

void TestMetrics::bearing_of_records()
{
    QFETCH(Json, a);
    QFETCH(Json, b);
    QFETCH(double, bearing);
    // QCOMPARE's tolerance for doubles is relative, so next to an expected 0 it allows practically
    // nothing. Adding 1 to both sides lets a tiny rounding error pass for the bearing of 0 as
    // well.
    QCOMPARE(metrics::bearing_deg(a, b) + 1.0, bearing + 1.0);
    // A missing result becomes -1, and -1 + 1 is 0. The expected side is at least 1, so an empty
    // optional cannot pass for a bearing of 0.
    QCOMPARE(metrics::try_bearing_deg(a, b).value_or(-1.0) + 1.0, bearing + 1.0);
}

void TestMetrics::bearing_failures_data()
{
    QTest::addColumn<Json>("a");
    // A record fails as a whole when one coordinate is absent, null or not a number; there is no
    // default of 0.
    QTest::newRow("no latitude") << Json{{"lon", 0}};
    QTest::newRow("no longitude") << Json{{"lat", 0}};
    QTest::newRow("null value") << Json{{"lat", nullptr}, {"lon", 0}};
    // A null first name is not skipped in favour of a later one.
    QTest::newRow("null first name") << Json{{"lat_trackpoint", nullptr}, {"lat", 1}, {"lon", 0}};
    QTest::newRow("text not a number") << Json{{"lat", "north"}, {"lon", 0}};
    QTest::newRow("not a record") << Json::array({0, 0});
}

void TestMetrics::bearing_failures()
{
    QFETCH(Json, a);
    // The bad record is tried as the first point here and as the second one below, since both have
    // to be checked.
    const Json ok{{"lat", 0}, {"lon", 0}};
    try {
        metrics::bearing_deg(a, ok);
        QFAIL("no failure");
    } catch (const std::runtime_error &e) {
        // The exact text is compared because it is part of what a caller catching
        // std::runtime_error receives.
        QCOMPARE(QString::fromUtf8(e.what()), QStringLiteral("lat/lon mancanti nel punto"));
    }
    QVERIFY_THROWS_EXCEPTION(metrics::BearingError, metrics::bearing_deg(ok, a));
    // The try_ form reports the same failure as an empty optional instead of throwing.
    QVERIFY(!metrics::try_bearing_deg(ok, a));
}

void TestMetrics::is_note_data()
{
    QTest::addColumn<Json>("nota");
    QTest::addColumn<Json>("wp");
    QTest::addColumn<bool>("note");
    // A point is a note when its value is a number above zero, given as a number or as text. The
    // waypoint column is used in the rows where nota is null or empty.
    QTest::newRow("number") << Json(3) << Json() << true;
    // The value must not be cut to an integer before the test: 0.5 would become 0 and the note
    // would be lost.
    QTest::newRow("fraction") << Json(0.5) << Json() << true;
    QTest::newRow("text") << Json("2") << Json() << true;
    QTest::newRow("text with blanks") << Json(" 2 ") << Json() << true;
    QTest::newRow("decimal text") << Json("1.5") << Json() << true;
    // true counts like 1 and false like 0, while a list is not a number even if it holds one.
    QTest::newRow("true") << Json(true) << Json() << true;
    QTest::newRow("empty, waypoint 3") << Json() << Json(3) << true;
    QTest::newRow("empty text, waypoint text") << Json("") << Json("4") << true;
    QTest::newRow("zero and zero") << Json(0) << Json(0) << false;
    QTest::newRow("zero, no copy") << Json(0) << Json() << false;
    QTest::newRow("negative") << Json(-1) << Json() << false;
    QTest::newRow("false") << Json(false) << Json() << false;
    QTest::newRow("word") << Json("tre") << Json() << false;
    QTest::newRow("empty text") << Json("") << Json() << false;
    QTest::newRow("list") << Json::array({1}) << Json() << false;
}

void TestMetrics::is_note()
{
    QFETCH(Json, nota);
    QFETCH(Json, wp);
    QFETCH(bool, note);
    // The record is built by hand because point() sets only waypoint_nota, and the fallback to
    // waypoint has to be tested too.
    TrackPoint p;
    p.waypoint_nota = nota;
    p.waypoint = wp;
    QCOMPARE(metrics::is_note(p), note);
}

void TestMetrics::metrics_small_stores()
{
    QVERIFY(metrics::compute_waypoint_metrics({}).empty());
    // A single point gives no metrics even though it carries a note: there is no track to measure
    // along.
    QVERIFY(metrics::compute_waypoint_metrics(make_store({point(0, 0, 1)})).empty());
    QVERIFY(metrics::compute_waypoint_metrics(make_store({point(0, 0), point(0, 1), point(0, 2)})).empty());
}

void TestMetrics::metrics_two_point_track()
{
    const auto m = metrics::compute_waypoint_metrics(make_store({point(0, 0, 1), point(0, 1, 2)}));
    QCOMPARE(m.size(), size_t(2));
    QCOMPARE(m[0].num, 1);
    QCOMPARE(m[0].idx, 0);
    QCOMPARE(m[0].km_prog, 0.0);
    // The first note has no note before it, so its partial distance is 0.
    QCOMPARE(m[0].km_parz, 0.0);
    QCOMPARE(m[1].num, 2);
    QCOMPARE(m[1].idx, 1);
    QCOMPARE(m[1].km_prog, 111.19492664455873);
    QCOMPARE(m[1].km_parz, 111.19492664455873);
}

void TestMetrics::metrics_number_by_track_order()
{
    // The values 5, 2 and 9 only mark the points as notes. The numbers are given afresh as 1, 2, 3
    // along the track, while idx keeps counting the plain point at position 1.
    const auto m = metrics::compute_waypoint_metrics(
        make_store({point(0, 0, 5), point(0, 0.5), point(0, 1, 2), point(0, 2, 9)}));
    QCOMPARE(m.size(), size_t(3));
    QCOMPARE(m[0].num, 1);
    QCOMPARE(m[1].num, 2);
    QCOMPARE(m[2].num, 3);
    QCOMPARE(m[1].idx, 2);
    QCOMPARE(m[2].idx, 3);
    // The partial distance is the difference of the two progressive ones, not a separate
    // measurement that could round differently.
    QCOMPARE(m[2].km_parz, m[2].km_prog - m[1].km_prog);
}

void TestMetrics::metrics_detour_lengthens_partial()
{
    // Two notes 0.01 degrees apart, with a plain point one degree off the line between them.
    const auto direct = metrics::compute_waypoint_metrics(make_store({point(0, 0, 1), point(0, 0.01, 2)}));
    const auto detour = metrics::compute_waypoint_metrics(
        make_store({point(0, 0, 1), point(1, 0.005), point(0, 0.01, 2)}));
    QCOMPARE(detour.size(), size_t(2));
    QCOMPARE(detour[1].idx, 2);
    // 0.01 degrees along the equator are about 1.11 km.
    QVERIFY(direct[1].km_parz < 1.2);
    // The way over the plain point has two legs of slightly more than one degree each, about 222.4
    // km together. A partial measured straight from note to note would still be 1.11 km.
    QVERIFY(detour[1].km_parz > 222.0);
    QCOMPARE(detour[1].km_parz, detour[1].km_prog);
}

void TestMetrics::metrics_follow_positions_not_store_order()
{
    // Every point counts for the progressive distance, the notes come out in store order and
    // idx is the point's indice.
    const auto m = metrics::compute_waypoint_metrics(
        make_store({point(0, 0), point(0, 1, 7), point(0, 2), point(0, 3, 1)}));
    QCOMPARE(m.size(), size_t(2));
    QCOMPARE(m[0].idx, 1);
    // The first note lies one degree after the start, so its progressive distance is 111.19 km
    // while its partial is 0: partials count from note to note, not from the start of the track.
    QCOMPARE(m[0].km_prog, 111.19492664455873);
    QCOMPARE(m[0].km_parz, 0.0);
    QCOMPARE(m[1].idx, 3);
    QCOMPARE(m[1].km_prog, 3 * 111.19492664455873);
    QCOMPARE(m[1].km_parz, 2 * 111.19492664455873);
}

void TestMetrics::metrics_by_indice_data()
{
    // Points one degree apart along the equator; `notes` are the positions carrying a note.
    QTest::addColumn<QList<int>>("indices");
    QTest::addColumn<QList<int>>("notes");
    QTest::addColumn<QList<int>>("idx");  // expected, in note order
    QTest::addColumn<QList<int>>("at");   // the position whose distance each note takes
    // The rows differ in how indice relates to the position. In the first they agree; in the
    // shifted and displaced ones the distances must still follow the positions while idx reports
    // the stored number.
    QTest::newRow("every indice its position") << QList<int>{0, 1, 2, 3} << QList<int>{1, 3}
                                               << QList<int>{1, 3} << QList<int>{1, 3};
    QTest::newRow("indices shifted") << QList<int>{10, 11, 12, 13} << QList<int>{1, 3}
                                     << QList<int>{11, 13} << QList<int>{1, 3};
    QTest::newRow("last indice out of place") << QList<int>{0, 1, 2, 7} << QList<int>{0, 3}
                                              << QList<int>{0, 7} << QList<int>{0, 3};
    QTest::newRow("first indice out of place") << QList<int>{4, 1, 2, 3} << QList<int>{0, 2}
                                               << QList<int>{4, 2} << QList<int>{0, 2};
    // Indice 5 is seen again at position 2, so its note follows the note at position 1.
    QTest::newRow("repeated indice, last position") << QList<int>{5, 6, 5, 8} << QList<int>{0, 1}
                                                    << QList<int>{6, 5} << QList<int>{1, 2};
}

void TestMetrics::metrics_by_indice()
{
    QFETCH(QList<int>, indices);
    QFETCH(QList<int>, notes);
    QFETCH(QList<int>, idx);
    QFETCH(QList<int>, at);
    TrackStore store;
    // The note value is i + 1 because a value of 0 would not count as a note, and position 0
    // carries one in several rows.
    for (int i = 0; i < indices.size(); ++i)
        store.push_back(point(0, i, notes.contains(i) ? Json(i + 1) : Json(), indices[i]));
    const auto m = metrics::compute_waypoint_metrics(store);
    QCOMPARE(qsizetype(m.size()), idx.size());
    // The legs are equal, so a distance is this length times the number of degrees from the start.
    const double degree = geo::haversine_km(0, 0, 0, 1);
    for (int k = 0; k < idx.size(); ++k) {
        QCOMPARE(m[k].num, k + 1);
        QCOMPARE(m[k].idx, idx[k]);
        QCOMPARE(m[k].km_prog, at[k] * degree);
        // For the repeated indice, at is 1 and 2: the progressive distances are one and two
        // degrees, and the second partial is (2 - 1) degrees.
        QCOMPARE(m[k].km_parz, k == 0 ? 0.0 : (at[k] - at[k - 1]) * degree);
    }
}

void TestMetrics::metrics_same_distances_whatever_the_indices()
{
    // The same track numbered by position and with every indice shifted: the notes, their order
    // and their distances agree to the last bit.
    TrackStore by_position, shifted;
    // The small uneven steps in latitude and longitude make legs of different lengths. Adding them
    // up in another order or from another start would round differently, which equal legs might
    // not reveal.
    for (int i = 0; i < 400; ++i) {
        const double lat = 45.0 + i * 0.0007 + (i % 7) * 0.00013, lon = 7.0 + ((i * 37) % 11) * 0.0003;
        const Json note = i % 9 == 4 ? Json(i) : Json();
        by_position.push_back(point(lat, lon, note, i));
        shifted.push_back(point(lat, lon, note, i + 1000));
    }
    const auto a = metrics::compute_waypoint_metrics(by_position);
    const auto b = metrics::compute_waypoint_metrics(shifted);
    // Notes sit at 4, 13, 22 and so on up to 391, that is 44 of them below 400.
    QCOMPARE(a.size(), size_t(44));
    QCOMPARE(b.size(), a.size());
    for (size_t k = 0; k < a.size(); ++k) {
        QCOMPARE(b[k].num, a[k].num);
        QCOMPARE(b[k].idx, a[k].idx + 1000);
        // Plain == is used since QCOMPARE would let a small rounding difference pass.
        QVERIFY(b[k].km_prog == a[k].km_prog);
        QVERIFY(b[k].km_parz == a[k].km_parz);
    }
}

void TestMetrics::bearing_in_out_data()
{
    QTest::addColumn<int>("idx");
    QTest::addColumn<bool>("empty");
    QTest::addColumn<double>("in");
    QTest::addColumn<double>("out");
    // Both ends have the fixed pair 180 in and 0 out, whatever the track does there: it leaves the
    // first point eastwards, at 90, and reaches the last one northwards, at 0.
    QTest::newRow("first") << 0 << false << 180.0 << 0.0;
    QTest::newRow("last") << 2 << false << 180.0 << 0.0;
    // The middle point is entered going east, 90, and left going north, 0.
    QTest::newRow("middle uses neighbours") << 1 << false << 90.0 << 0.0;
    // A position outside the store gives two empty results instead of the values used for the
    // ends.
    QTest::newRow("before start") << -1 << true << 0.0 << 0.0;
    QTest::newRow("past end") << 3 << true << 0.0 << 0.0;
}

void TestMetrics::bearing_in_out()
{
    QFETCH(int, idx);
    QFETCH(bool, empty);
    QFETCH(double, in);
    QFETCH(double, out);
    // East along the equator, then north.
    const auto store = make_store({point(0, 0), point(0, 1), point(1, 1)});
    const auto [bi, bo] = metrics::bearing_in_out(store, idx);
    QCOMPARE(!bi, empty);
    QCOMPARE(!bo, empty);
    if (!empty) {
        QCOMPARE(*bi + 1.0, in + 1.0);
        QCOMPARE(*bo + 1.0, out + 1.0);
    }
    // A single point has no neighbour, so even its valid position 0 gives nothing, unlike the ends
    // of a longer track.
    const auto [si, so] = metrics::bearing_in_out(make_store({point(0, 0, 1)}), 0);
    QVERIFY(!si && !so);
}

void TestMetrics::round_heading_data()
{
    QTest::addColumn<double>("deg");
    QTest::addColumn<int>("rounded");
    // An exact half goes to the even neighbour: 44.5 down to 44, 45.5 up to 46. Ordinary rounding
    // would give 45 for the first.
    QTest::newRow("44.5 to even") << 44.5 << 44;
    QTest::newRow("45.5 to even") << 45.5 << 46;
    QTest::newRow("44.49") << 44.49 << 44;
    QTest::newRow("44.51") << 44.51 << 45;
    // Rounding does not wrap: 359.5 becomes 360 and is not turned into 0.
    QTest::newRow("359.5") << 359.5 << 360;
    QTest::newRow("359.6") << 359.6 << 360;
    QTest::newRow("0.5") << 0.5 << 0;
    QTest::newRow("negative half") << -2.5 << -2;
    // A hand-made file: beyond the int range the nearest end, never an undefined conversion.
    QTest::newRow("1e300") << 1e300 << std::numeric_limits<int>::max();
    QTest::newRow("-1e300") << -1e300 << std::numeric_limits<int>::min();
    // This is one more than the largest int, the smallest whole value that no longer fits.
    QTest::newRow("just past the int range") << 2147483648.0 << std::numeric_limits<int>::max();
    QTest::newRow("NaN") << std::numeric_limits<double>::quiet_NaN() << 0;
}

void TestMetrics::round_heading()
{
    QFETCH(double, deg);
    QFETCH(int, rounded);
    QCOMPARE(metrics::round_heading(deg), rounded);
    // The sign after the number is U+00BA, the ordinal indicator, and not the degree sign U+00B0,
    // which looks much the same.
    QCOMPARE(metrics::heading_text(deg), QString::number(rounded) + QChar(0x00BA));
}

void TestMetrics::texts()
{
    QCOMPARE(metrics::format_km(12.3), QStringLiteral("12.30"));
    QCOMPARE(metrics::format_km(0.0), QStringLiteral("0.00"));
    QCOMPARE(metrics::format_km(3.456), QStringLiteral("3.46"));
    QCOMPARE(metrics::heading_text(359.6), QStringLiteral("360\u00BA"));
    // Guards against someone replacing the ordinal indicator with the real degree sign, a change
    // hard to see when reading.
    QVERIFY(!metrics::heading_text(60).contains(QChar(0x00B0)));
    QCOMPARE(metrics::small_cap_text(60.2), QStringLiteral("60\u00BA"));
    // An unknown heading still shows the sign, after two dashes.
    QCOMPARE(metrics::small_cap_text(std::nullopt), QStringLiteral("--\u00BA"));

    // Small CAP of a store position: to the next track point; none after the last one.
    const auto store = make_store({point(0, 0, 1), point(0, 1), point(1, 1, 2)});
    // Position 0 looks east to the plain point at position 1, not onwards to the next note.
    // Position 1 looks north, and position 2 has nothing after it.
    QCOMPARE(metrics::small_cap_text(store, 0), QStringLiteral("90\u00BA"));
    QCOMPARE(metrics::small_cap_text(store, 1), QStringLiteral("0\u00BA"));
    QCOMPARE(metrics::small_cap_text(store, 2), QStringLiteral("--\u00BA"));
    QCOMPARE(metrics::small_cap_text(store, -1), QStringLiteral("--\u00BA"));

    QCOMPARE(metrics::coords_text(45.1234567, 7.0), QStringLiteral("45.123457\u00BA    7.000000\u00BA"));
    QCOMPARE(metrics::coords_text(-0.5, -120.25), QStringLiteral("-0.500000\u00BA    -120.250000\u00BA"));
    // One missing coordinate turns both into dashes, since half a position is of no use. NaN is
    // treated as missing too.
    QCOMPARE(metrics::coords_text(std::nullopt, 7.0), QStringLiteral("\u2014    \u2014"));
    QCOMPARE(metrics::coords_text(qQNaN(), 7.0), QStringLiteral("\u2014    \u2014"));
}

void TestMetrics::cap_header_data()
{
    QTest::addColumn<Json>("hdr");
    QTest::addColumn<Json>("km");
    QTest::addColumn<QString>("text");  // empty: no header
    // The heading is rounded to a whole number and the distance to two decimals: 12.4 becomes 12
    // and 3.456 becomes 3.46.
    QTest::newRow("with km") << Json(12.4) << Json(3.456) << QStringLiteral("CAP 12\u00BA  km 3.46");
    QTest::newRow("km empty") << Json(12.4) << Json() << QStringLiteral("CAP 12\u00BA");
    QTest::newRow("km empty text") << Json(12.4) << Json("") << QStringLiteral("CAP 12\u00BA");
    // Numbers stored as text are read as numbers. 359.7 rounds to 360, which is shown as it is.
    QTest::newRow("texts from a file") << Json("359.7") << Json("1") << QStringLiteral("CAP 360\u00BA  km 1.00");
    // Without a heading there is no header, even when a distance is known.
    QTest::newRow("no heading") << Json() << Json(3.0) << QString();
    QTest::newRow("heading empty text") << Json("") << Json(3.0) << QString();
    // Headings of a hand-made file are brought into the turn before rounding, as the
    // OpenRally export writes them.
    const auto cap = [](int h) { return QStringLiteral("CAP %1\u00BA").arg(h); };
    // -10 is brought to 350, 720.4 to 0.4 and so to 0, and -0.2 to 359.8, which then rounds to
    // 360. Rounding first would turn -0.2 into 0.
    QTest::newRow("-10") << Json(-10.0) << Json() << cap(350);
    QTest::newRow("720.4") << Json(720.4) << Json() << cap(0);
    QTest::newRow("-0.2") << Json(-0.2) << Json() << cap(360);
    // Doubles this large are whole numbers, so the remainder is whole too and rounding leaves it
    // alone. The header must show that remainder and not a value limited to the int range.
    QTest::newRow("1e300") << Json(1e300) << Json(2.5) << cap(whole_mod_360(1e300)) + QStringLiteral("  km 2.50");
    QTest::newRow("-1e300") << Json(-1e300) << Json() << cap(whole_mod_360(-1e300));
    QTest::newRow("largest double") << Json(std::numeric_limits<double>::max()) << Json()
                                    << cap(whole_mod_360(std::numeric_limits<double>::max()));
}

void TestMetrics::cap_header()
{
    QFETCH(Json, hdr);
    QFETCH(Json, km);
    QFETCH(QString, text);
    const auto got = metrics::cap_header_text(hdr, km);
    // A missing header and an empty one are different results: the empty text in the table stands
    // for no header. In the other case value_or makes a missing header fail the comparison.
    if (text.isEmpty())
        QVERIFY(!got);
    else
        QCOMPARE(got.value_or(QString()), text);
}

void TestMetrics::distance_cache_after_an_edit_data()
{
    QTest::addColumn<QString>("edit");
    // The names are compared as text in the test to choose the edit. One that matches no branch
    // leaves the track unchanged, which is what "nothing" relies on, so the two places must be
    // kept in step.
    for (const char *e : {"nothing", "move one", "move two apart", "insert first", "insert middle", "insert last",
                          "delete first", "delete middle", "delete last", "reverse", "halve", "drift indices",
                          "new records, same places"})
        QTest::newRow(e) << QString::fromLatin1(e);
}

// The cache measures again only where points changed; whatever the edit, its notes and
// distances are those of a full measurement, to the bit.
void TestMetrics::distance_cache_after_an_edit()
{
    QFETCH(QString, edit);
    auto at = [](int i) {
        return point(45.0 + i * 0.0007 + (i % 7) * 0.00013, 7.0 + ((i * 37) % 11) * 0.0003, i % 9 == 4 ? Json(i) : Json());
    };
    std::vector<TrackPointPtr> pts;
    for (int i = 0; i < 300; ++i)
        pts.push_back(at(i));
    TrackStore db = make_store(pts);
    metrics::DistanceCache cache;
    // The first call fills the cache for the unedited track. Without it the later call would
    // measure from scratch and prove nothing about reuse.
    cache.waypoint_metrics(db);

    // New points lie about a degree away from the track, so the sums change clearly. An odd i
    // gives a note and an even one a plain point: the inserts at the start and the end add a note,
    // the one in the middle does not.
    const auto fresh = [&](int i) { return point(46.0 + i * 0.0001, 8.0 - i * 0.0002, i % 2 ? Json(900 + i) : Json()); };
    if (edit == "move one") {
        // The point is changed in place, so the store still holds the same pointers. The cache has
        // to notice this by the coordinates.
        db[120]->lat_trackpoint += 0.001;
    } else if (edit == "move two apart") {
        // Two changes far apart, with a stretch of unchanged points between them whose sums still
        // shift because of the first.
        db[10]->lon_trackpoint -= 0.002;
        db[250]->lat_trackpoint += 0.003;
    } else if (edit == "insert first") {
        db.insert(db.begin(), fresh(1));
    } else if (edit == "insert middle") {
        db.insert(db.begin() + 150, fresh(2));
    } else if (edit == "insert last") {
        db.push_back(fresh(3));
    } else if (edit == "delete first") {
        db.erase(db.begin());
    } else if (edit == "delete middle") {
        db.erase(db.begin() + 151);
    } else if (edit == "delete last") {
        db.pop_back();
    } else if (edit == "reverse") {
        std::reverse(db.begin(), db.end());
    } else if (edit == "halve") {
        db.resize(150);
    } else if (edit == "new records, same places") {
        // The opposite case: the pointers are all new and the contents are equal, so the distances
        // must come out the same.
        for (auto &p : db)
            p = std::make_shared<TrackPoint>(*p);
    }
    // After the other edits indice is set back to the position, as the store keeps it. Here it is
    // left 7 off for all points: idx must follow while the distances stay.
    if (edit == "drift indices") {
        for (auto &p : db)
            p->indice += 7;
    } else {
        for (size_t i = 0; i < db.size(); ++i)
            db[i]->indice = static_cast<int>(i);
    }

    // The running sum along the track, measured here leg by leg.
    const auto measured = [](const TrackStore &store) {
        // This is the reference the cache is held to: one sum from the first point on, with no
        // reuse. The legs must be added in this order, since another order could change the last
        // bits.
        std::vector<NoteMetrics> out;
        double km = 0.0;
        for (size_t i = 0; i < store.size(); ++i) {
            if (i > 0)
                km += geo::haversine_km(*store[i - 1], *store[i]);
            // The partial is the distance since the previous note, never below 0, and 0 for the
            // first. out.size() is read before the note is added, hence the + 1 for numbers from
            // 1.
            if (metrics::is_note(*store[i]))
                out.push_back({int(out.size()) + 1, store[i]->indice, km, out.empty() ? 0.0 : std::max(0.0, km - out.back().km_prog)});
        }
        return out;
    };
    const auto want = measured(db);
    const auto got = cache.waypoint_metrics(db);
    QCOMPARE(got.size(), want.size());
    // An edit that left no notes would make the loop below pass without comparing anything.
    QVERIFY(!want.empty());
    for (size_t k = 0; k < want.size(); ++k) {
        QCOMPARE(got[k].num, want[k].num);
        QCOMPARE(got[k].idx, want[k].idx);
        // memcmp is stricter than ==: it also tells 0.0 from -0.0.
        QVERIFY2(std::memcmp(&got[k].km_prog, &want[k].km_prog, sizeof(double)) == 0,
                 qPrintable(QString::number(got[k].km_prog, 'g', 17) + " != " + QString::number(want[k].km_prog, 'g', 17)));
        QVERIFY(std::memcmp(&got[k].km_parz, &want[k].km_parz, sizeof(double)) == 0);
    }
    // A second edit on top of the first is measured from the state the first left.
    db[db.size() / 3]->lon_trackpoint += 0.0005;
    // The moved point is a third of the way along, position 100 of 300. After an edit in the
    // middle this lies before the first change, so the cache has to go back further than it did
    // the first time.
    const auto want2 = measured(db);
    const auto got2 = cache.waypoint_metrics(db);
    QCOMPARE(got2.size(), want2.size());
    for (size_t k = 0; k < want2.size(); ++k)
        QVERIFY(std::memcmp(&got2[k].km_prog, &want2[k].km_prog, sizeof(double)) == 0);
}

QTEST_MAIN(TestMetrics)
#include "tst_metrics.moc"
