// What the map draws of the stage data: circles on the ground, speed zone stretches and note
// numbers, on small tracks whose expected values are worked out here.
#include "support/track_fixtures.h"
#include "track/stage_overlay.h"

#include <QtTest>

#include <cmath>

namespace {

// Every expected distance in these tests is worked out on this sphere, so it must stay the radius
// the code under test uses. At 6371000 m one degree of arc is about 111195 m, and a radius off by
// 0.1 % would shift an 800 m circle by 0.8 m, far outside the 1 mm tolerance.
constexpr double R_M = 6371000.0;  // the sphere the program measures distances on
constexpr double PI = 3.14159265358979323846;

struct Vec {
    double x, y, z;
};

// Turns degrees into a point on the unit sphere: x points to latitude 0, longitude 0, y to
// longitude 90 east and z to the north pole. Latitude comes first here, while the ring and GeoJSON
// positions below hold longitude first.
Vec unit(double lat_deg, double lon_deg)
{
    const double la = lat_deg * PI / 180.0, lo = lon_deg * PI / 180.0;
    return {std::cos(la) * std::cos(lo), std::cos(la) * std::sin(lo), std::sin(la)};
}

// Metres along the sphere between two unit vectors: the angle from the cross and dot products,
// which stays exact for short distances where an arc cosine does not.
double metres(const Vec &a, const Vec &b)
{
    // For unit vectors the length of the cross product is the sine of the angle and the dot
    // product its cosine. atan2 takes both, so rounding cannot push an argument out of range.
    const Vec c{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
    const double cross = std::sqrt(c.x * c.x + c.y * c.y + c.z * c.z);
    return std::atan2(cross, a.x * b.x + a.y * b.y + a.z * b.z) * R_M;
}

// Both coordinates grow with the position, so no two points coincide and a test can recompute
// where point i must lie: point 4 is at 45.004, 7.002.
gpx::LatLon at_of(int i) { return {45.0 + 0.001 * i, 7.0 + 0.0005 * i}; }

// Ten points; stage data given as "position:json" on notes numbered in order.
TrackStore store_with(const QStringList &notes)
{
    std::vector<int> positions;
    // The positions are needed before the track exists, hence two passes over the notes: this one
    // reads the number before the colon, the later one attaches the data to the finished points.
    for (const QString &n : notes)
        positions.push_back(n.section(QLatin1Char(':'), 0, 0).toInt());
    TrackStore db = fixtures::track(10, positions, at_of);
    for (const QString &n : notes) {
        // Takes everything after the first colon, so the colons inside the JSON survive:
        // "4:{"fz":{}}" gives position 4 and {"fz":{}}.
        const QString json = n.section(QLatin1Char(':'), 1);
        // "1:" leaves an empty text, which is no valid JSON; such a note is not parsed and keeps
        // the stage the fixture gave it.
        if (!json.isEmpty())
            db[size_t(n.section(QLatin1Char(':'), 0, 0).toInt())]->stage = Json::parse(json.toStdString());
    }
    return db;
}

} // namespace

// The tests build a ten-point store, ask stage_overlay for plain structs (circles, zones, numbers)
// and then check the GeoJSON made from those same structs. A slot with a _data partner runs once
// for each of its rows.
class TestStageOverlay : public QObject {
    Q_OBJECT

private slots:
    void a_ring_lies_on_its_circle_data()
    {
        QTest::addColumn<double>("lat");
        QTest::addColumn<double>("lon");
        QTest::addColumn<double>("radius");
        QTest::newRow("clear radius in the Alps") << 45.0 << 7.0 << 90.0;
        QTest::newRow("open radius in the Alps") << 45.0 << 7.0 << 800.0;
        QTest::newRow("wide circle on the equator") << 0.0 << 0.0 << 5000.0;
        // At 78.2 degrees a degree of longitude is only about 0.2 of a degree of latitude, so the
        // ring must be nearly five times as wide in degrees as it is high. A ring that ignored
        // this would fail here most clearly.
        QTest::newRow("far north") << 78.2 << 15.6 << 800.0;
        QTest::newRow("south and west") << -33.9 << -70.6 << 300.0;
    }
    void a_ring_lies_on_its_circle()
    {
        QFETCH(double, lat);
        QFETCH(double, lon);
        QFETCH(double, radius);
        const std::vector<double> r = stage_overlay::ring(lat, lon, radius);
        // The ring is a flat list of longitude, latitude pairs, so its size is even. Eight numbers
        // are four positions, the least for a closed ring: a triangle and its repeated first
        // corner.
        QVERIFY(r.size() >= 8 && r.size() % 2 == 0);
        const size_t n = r.size() / 2;
        // Closed: the last position is the first.
        QCOMPARE(r[2 * (n - 1)], r[0]);
        QCOMPARE(r[2 * (n - 1) + 1], r[1]);
        const Vec centre = unit(lat, lon);
        double area2 = 0.0;
        // Shrinks longitude differences to the scale of latitude ones. Only the sign of the area
        // is tested, so it can stay in square degrees and doubled.
        const double k = std::cos(lat * PI / 180.0);
        // Walks the n - 1 edges. The last pass has i = n - 2 and reads up to index 2n - 1, the
        // final number of the list.
        for (size_t i = 0; i + 1 < n; ++i) {
            const Vec a = unit(r[2 * i + 1], r[2 * i]), b = unit(r[2 * i + 3], r[2 * i + 2]);
            // Every vertex on the circle to the millimetre.
            QVERIFY2(std::abs(metres(centre, a) - radius) < 1e-3,
                     qPrintable(QStringLiteral("vertex %1 at %2 m").arg(i).arg(metres(centre, a), 0, 'f', 4)));
            // And no edge cuts more than half a metre into it.
            Vec m{a.x + b.x, a.y + b.y, a.z + b.z};
            // The sum of two unit vectors points at the middle of the arc between them; dividing
            // by its length puts that middle back on the sphere. With both ends on the circle, the
            // middle is where the edge comes closest to the centre. For evenly spaced vertices the
            // half metre asks for about 30 edges at 90 m and about 223 at 5000 m.
            const double len = std::sqrt(m.x * m.x + m.y * m.y + m.z * m.z);
            m = {m.x / len, m.y / len, m.z / len};
            QVERIFY2(metres(centre, m) > radius - 0.5,
                     qPrintable(QStringLiteral("edge %1 at %2 m").arg(i).arg(metres(centre, m), 0, 'f', 4)));
            // Shoelace area on a local plane: positive when the ring turns anticlockwise.
            area2 += (r[2 * i] - lon) * k * (r[2 * i + 3] - lat) - (r[2 * i + 2] - lon) * k * (r[2 * i + 1] - lat);
        }
        // Anticlockwise is the direction GeoJSON asks of an outer ring. A ring collapsed to no
        // area fails as well.
        QVERIFY(area2 > 0.0);
    }

    void circles_of_the_waypoint_elements_data()
    {
        QTest::addColumn<QString>("stage");
        QTest::addColumn<QStringList>("expected");  // "key ring radius" in order
        QTest::newRow("waypoint with both radii")
            << R"({"wpm":{"open":800,"clear":90}})" << QStringList{"wpm open 800", "wpm clear 90"};
        QTest::newRow("clear radius alone") << R"({"wpc":{"clear":50,"name":"CP1"}})" << QStringList{"wpc clear 50"};
        QTest::newRow("element without radii") << R"({"dz":{},"speed":50})" << QStringList{};
        // Circles of the same kind and radius on one note are expected once, under wps, although
        // dss comes first in the text.
        QTest::newRow("two elements, the same circles")
            << R"({"dss":{"open":800,"clear":200},"wps":{"open":800,"clear":200}})"
            << QStringList{"wps open 800", "wps clear 200"};
        // The kind of circle counts as well as the radius: 800 m clear is not a repeat of 800 m
        // open, so both stay.
        QTest::newRow("a clear radius equal to another's open one")
            << R"({"dss":{"clear":800},"wps":{"open":800,"clear":90}})"
            << QStringList{"wps open 800", "wps clear 90", "dss clear 800"};
        // The wpv circles are expected before the checkpoint one, although checkpoint stands first
        // in the JSON text.
        QTest::newRow("elements in their written order")
            << R"({"checkpoint":{"open":300},"wpv":{"open":1000,"clear":150}})"
            << QStringList{"wpv open 1000", "wpv clear 150", "checkpoint open 300"};
        QTest::newRow("markers and values give no circle")
            << R"({"fuel":true,"danger":2,"reset":0})" << QStringList{};
    }
    void circles_of_the_waypoint_elements()
    {
        QFETCH(QString, stage);
        QFETCH(QStringList, expected);
        // The note at point 4 has the data; the note at point 1 has none.
        const TrackStore db = store_with({QStringLiteral("1:"), QStringLiteral("4:") + stage});
        // Each circle is written in the same three words as the rows, such as "wpm open 800", so
        // one list comparison checks number, order and content together.
        QStringList got;
        for (const stage_overlay::Circle &c : stage_overlay::circles(db)) {
            got << QStringLiteral("%1 %2 %3")
                       .arg(QString::fromStdString(c.key), c.clear ? "clear" : "open")
                       .arg(c.radius_m);
            QCOMPARE(c.lat, at_of(4).lat);
            QCOMPARE(c.lon, at_of(4).lon);
        }
        QCOMPARE(got, expected);

        // As the page takes them: one polygon a circle, its properties the circle's.
        const Json fc = stage_overlay::circle_features(stage_overlay::circles(db));
        QCOMPARE(fc["type"], Json("FeatureCollection"));
        // QCOMPARE leaves the test function when it fails, so the loop below cannot index past the
        // features.
        QCOMPARE(fc["features"].size(), size_t(expected.size()));
        for (int i = 0; i < expected.size(); ++i) {
            const Json &f = fc["features"][size_t(i)];
            const QStringList want = expected[i].split(QLatin1Char(' '));
            QCOMPARE(f["geometry"]["type"], Json("Polygon"));
            QCOMPARE(f["properties"]["key"], Json(want[0].toStdString()));
            QCOMPARE(f["properties"]["ring"], Json(want[1].toStdString()));
            // Converted to a number first, because the property must be a JSON number and not the
            // text "800".
            QCOMPARE(f["properties"]["radius"], Json(want[2].toLongLong()));
            // The first index picks the polygon's only checked ring, the second its first
            // position, with longitude before latitude.
            const Json &first = f["geometry"]["coordinates"][0][0];
            // The first vertex lies due north of the note by the radius.
            QCOMPARE(first[0].get<double>(), at_of(4).lon);
            QVERIFY(std::abs(metres(unit(at_of(4).lat, at_of(4).lon),
                                    unit(first[1].get<double>(), first[0].get<double>()))
                             - want[2].toDouble())
                    < 1e-3);
        }
    }

    void zone_stretches_data()
    {
        QTest::addColumn<QStringList>("notes");
        QTest::addColumn<QStringList>("expected");  // "first-last speed closed|open"
        QTest::newRow("DZ closed by FZ") << QStringList{R"(1:{"dz":{},"speed":50})", R"(4:{"fz":{}})"}
                                         << QStringList{"1-4 50 closed"};
        // The track has points 0 to 9, so a zone left open ends at 9.
        QTest::newRow("DZ never closed runs to the end")
            << QStringList{"0:", R"(6:{"dz":{},"speed":30})"} << QStringList{"6-9 30 open"};
        QTest::newRow("FZ without a DZ") << QStringList{R"(3:{"fz":{}})", R"(5:{"wpm":{"open":800}})"}
                                         << QStringList{};
        // Point 4 belongs to both stretches: it is the last of one and the first of the next.
        QTest::newRow("one note ends a zone and starts the next")
            << QStringList{R"(1:{"dz":{},"speed":50})", R"(4:{"dz":{},"fz":{},"speed":70})", R"(7:{"fz":{}})"}
            << QStringList{"1-4 50 closed", "4-7 70 closed"};
        // The first stretch still ends at point 5, but it counts as open because a dz and not an
        // fz ended it.
        QTest::newRow("DZ after DZ ends the first")
            << QStringList{R"(1:{"dz":{},"speed":50})", R"(5:{"dz":{},"speed":90})", R"(8:{"fz":{}})"}
            << QStringList{"1-5 50 open", "5-8 90 closed"};
        // A missing speed does not suppress the zone; the "-" stands for the empty optional.
        QTest::newRow("DZ without a speed") << QStringList{R"(2:{"dz":{}})", R"(3:{"fz":{}})"}
                                            << QStringList{"2-3 - closed"};
        QTest::newRow("no stage data") << QStringList{"0:", "9:"} << QStringList{};
    }
    void zone_stretches()
    {
        QFETCH(QStringList, notes);
        QFETCH(QStringList, expected);
        const TrackStore db = store_with(notes);
        const std::vector<stage_overlay::Zone> zones = stage_overlay::zones(db);
        QStringList got;
        for (const stage_overlay::Zone &z : zones)
            got << QStringLiteral("%1-%2 %3 %4")
                       .arg(z.first)
                       .arg(z.last)
                       .arg(z.speed ? QString::number(*z.speed) : QStringLiteral("-"),
                            z.closed ? QStringLiteral("closed") : QStringLiteral("open"));
        QCOMPARE(got, expected);

        // The line runs through every track point of the stretch, as the page takes it.
        const Json fc = stage_overlay::zone_features(zones);
        QCOMPARE(fc["features"].size(), size_t(expected.size()));
        for (int z = 0; z < expected.size(); ++z) {
            const QStringList span = expected[z].section(QLatin1Char(' '), 0, 0).split(QLatin1Char('-'));
            const int first = span[0].toInt(), last = span[1].toInt();
            const Json &f = fc["features"][size_t(z)];
            QCOMPARE(f["geometry"]["type"], Json("LineString"));
            QCOMPARE(f["properties"]["closed"], Json(expected[z].endsWith(QLatin1String("closed"))));
            const Json &coords = f["geometry"]["coordinates"];
            // Both ends belong to the line, so stretch 1-4 has four positions.
            QCOMPARE(coords.size(), size_t(last - first + 1));
            for (int i = first; i <= last; ++i) {
                QCOMPARE(coords[size_t(i - first)][0].get<double>(), at_of(i).lon);
                QCOMPARE(coords[size_t(i - first)][1].get<double>(), at_of(i).lat);
            }
        }
    }

    void numbers_beside_the_waypoint_dots()
    {
        TrackStore db = fixtures::track(10, {0, 3, 9}, at_of);
        // A note number 0 is drawn as no dot, so it gets no number either.
        db[6]->waypoint_nota = 0;
        const Json fc = stage_overlay::number_features(stage_overlay::numbers(db));
        // Four points hold a note number, but the 0 at point 6 must be left out without disturbing
        // the other three.
        QCOMPARE(fc["features"].size(), size_t(3));
        const int at[] = {0, 3, 9};
        for (int k = 0; k < 3; ++k) {
            const Json &f = fc["features"][size_t(k)];
            QCOMPARE(f["geometry"]["type"], Json("Point"));
            QCOMPARE(f["geometry"]["coordinates"][0].get<double>(), at_of(at[k]).lon);
            QCOMPARE(f["geometry"]["coordinates"][1].get<double>(), at_of(at[k]).lat);
            // The label is text, and it is the note's number rather than its position: point 9 is
            // labelled "3".
            QCOMPARE(f["properties"]["label"], Json(std::to_string(k + 1)));
        }
    }
};

QTEST_GUILESS_MAIN(TestStageOverlay)
#include "tst_stage_overlay.moc"
