// The roadbook checks, rule by rule, on small tracks laid along a meridian: there a track point
// m metres from the start lies m / R radians of latitude north of it, so every distance below is
// known from the layout alone.
#include "notes/checks.h"
#include "notes/metrics.h"

#include <QtTest>

#include <cmath>

namespace {

constexpr double R_M = 6371000.0;

// A note: the track point it stands on, its stage data (JSON text, "" for none), its CAP header
// and its icons' file names.
struct PlacedNote {
    int point;
    const char *stage = "";
    Json cap = Json();
    QStringList icons = {};
};

struct Fixture {
    std::vector<int> track_m;  // each point's position along the meridian, in metres
    std::vector<PlacedNote> notes;
};

// Positions from `from` to `to` (both included) every 10 m, appended to `track`.
void leg(std::vector<int> &track, int from, int to)
{
    const int step = to >= from ? 10 : -10;
    for (int m = from;; m += step) {
        if (track.empty() || track.back() != m)
            track.push_back(m);
        if (m == to)
            break;
    }
}

std::vector<int> straight(int to)
{
    std::vector<int> t;
    leg(t, 0, to);
    return t;
}

// The point of the first pass over `m` metres.
int at(int m) { return m / 10; }

TrackStore build(const Fixture &f)
{
    TrackStore db;
    for (size_t i = 0; i < f.track_m.size(); ++i) {
        auto p = std::make_shared<TrackPoint>();
        p->indice = int(i);
        p->lat_trackpoint = 45.0 + f.track_m[i] / R_M * (180.0 / M_PI);
        p->lon_trackpoint = 7.0;
        db.push_back(p);
    }
    int num = 0;
    for (const PlacedNote &n : f.notes) {
        TrackPoint &p = *db[size_t(n.point)];
        p.waypoint_nota = ++num;
        p.waypoint = num;
        if (*n.stage)
            p.stage = Json::parse(n.stage);
        p.cap_hdr = n.cap;
        for (const QString &file : n.icons)
            p.icone.push_back(Json{{"file", file.toStdString()}, {"pos", {0.0, 0.0}}, {"size", 28}});
    }
    return db;
}

} // namespace

Q_DECLARE_METATYPE(Fixture)

class TestChecks : public QObject {
    Q_OBJECT

private slots:
    void rules_data()
    {
        QTest::addColumn<Fixture>("fixture");
        QTest::addColumn<QStringList>("expected");

        const auto far = straight(3000);
        // Start, a waypoint, a closed speed zone and the finish, all far enough apart.
        QTest::newRow("a stage without problems")
            << Fixture{far,
                       {{0, R"({"dss": {}})"},
                        {at(1000), R"({"wpm": {"open": 800, "clear": 90}})"},
                        {at(1500), R"({"dz": {}, "speed": 50})"},
                        {at(2000), R"({"fz": {}})"},
                        {at(3000), R"({"ass": {}})", 360.0}}}
            << QStringList{};

        // No stage data: no start, finish or zone is asked for, but CAP headers, icons and gaps are
        // looked at all the same (0 and 360 are both in range).
        QTest::newRow("no stage data: the rules of every roadbook")
            << Fixture{far,
                       {{0, "", -10.0},
                        {at(1000), "", 400.0, {"icons/nowhere.png", "icons/found.png", "other/nowhere.png"}},
                        {at(1200), "", 360.0},
                        {at(3000), "", 0.0, {"found.png"}}}}
            << QStringList{"note 1: cap-range: CAP header -10 is outside 0\u2026360.",
                           "note 2: icon-missing: Icon file not found: nowhere.png",
                           "note 2: cap-range: CAP header 400 is outside 0\u2026360.",
                           "note 3: short-gap: Only 200 m after note 2 (less than 300 m)."};

        QTest::newRow("no start and no finish")
            << Fixture{far, {{0}, {at(1000), R"({"fuel": true})"}, {at(3000)}}}
            << QStringList{"note 1: dss-count: The roadbook has no DSS (start of the selective section).",
                           "note 3: ass-count: The roadbook has no ASS (finish of the selective section)."};
        QTest::newRow("two starts and two finishes")
            << Fixture{far,
                       {{0, R"({"dss": {}})"}, {at(1000), R"({"dss": {}})"}, {at(2000), R"({"ass": {}})"},
                        {at(3000), R"({"ass": {}})"}}}
            << QStringList{"note 2: dss-count: Another DSS: the first is at note 1.",
                           "note 4: ass-count: Another ASS: the first is at note 3."};
        QTest::newRow("finish before the start")
            << Fixture{far, {{0, R"({"ass": {}})"}, {at(3000), R"({"dss": {}})"}}}
            << QStringList{"note 2: dss-after-ass: The DSS does not come before the ASS of note 1."};
        QTest::newRow("start and finish on one note")
            << Fixture{far, {{0}, {at(1000), R"({"dss": {}, "ass": {}})"}, {at(3000)}}}
            << QStringList{"note 2: dss-after-ass: The DSS does not come before the ASS of note 2."};

        // 100 m plus the clear radius along the track, from the DSS to the first waypoint only.
        QTest::newRow("first waypoint far enough from the start; later ones are not measured")
            << Fixture{far,
                       {{0}, {at(500), R"({"dss": {}})"}, {at(1180), R"({"wps": {}})"},
                        {at(1500), R"({"wpm": {"clear": 950}})"}, {at(3000), R"({"ass": {}})"}}}
            << QStringList{};
        QTest::newRow("first waypoint too near the start, clear 90")
            << Fixture{far,
                       {{0}, {at(500), R"({"dss": {}})"}, {at(680), R"({"wps": {"open": 800, "clear": 90}})"},
                        {at(1500), R"({"wpm": {"clear": 10}})"}, {at(3000), R"({"ass": {}})"}}}
            << QStringList{"note 3: wp-near-start: First waypoint after the DSS of note 2 is 180 m along the track: "
                           "it needs at least 190 m (100 m plus its clear radius).",
                           "note 3: short-gap: Only 180 m after note 2 (less than 300 m)."};
        QTest::newRow("a waypoint on the DSS note is not after it; clear 250")
            << Fixture{far,
                       {{0, R"({"dss": {}, "wpc": {"clear": 10}})"}, {at(320), R"({"checkpoint": {"clear": 250}})"},
                        {at(3000), R"({"ass": {}})"}}}
            << QStringList{"note 2: wp-near-start: First waypoint after the DSS of note 1 is 320 m along the track: "
                           "it needs at least 350 m (100 m plus its clear radius)."};
        QTest::newRow("waypoint without a clear radius: 100 m are enough")
            << Fixture{far, {{0, R"({"dss": {}})"}, {at(120), R"({"wpv": {}})"}, {at(3000), R"({"ass": {}})"}}}
            << QStringList{"note 2: short-gap: Only 120 m after note 1 (less than 300 m)."};

        QTest::newRow("speed zone without a limit")
            << Fixture{far,
                       {{0, R"({"dss": {}})"}, {at(1000), R"({"dz": {}})"}, {at(2000), R"({"fz": {}})"},
                        {at(3000), R"({"ass": {}})"}}}
            << QStringList{"note 2: dz-without-speed: DZ without a speed limit."};
        QTest::newRow("speed zone left open before the next")
            << Fixture{far,
                       {{0, R"({"dss": {}})"}, {at(1000), R"({"dz": {}, "speed": 50})"},
                        {at(1500), R"({"dz": {}, "speed": 30})"}, {at(2000), R"({"fz": {}})"},
                        {at(3000), R"({"ass": {}})"}}}
            << QStringList{"note 2: dz-not-closed: The speed zone is not closed by an FZ before the DZ of note 3."};
        QTest::newRow("speed zone left open before the finish")
            << Fixture{far, {{0, R"({"dss": {}})"}, {at(1000), R"({"dz": {}, "speed": 50})"}, {at(3000), R"({"ass": {}})"}}}
            << QStringList{"note 2: dz-not-closed: The speed zone is not closed by an FZ before the ASS of note 3."};
        QTest::newRow("speed zones closed on the next one's note and on the finish")
            << Fixture{far,
                       {{0, R"({"dss": {}})"}, {at(1000), R"({"dz": {}, "speed": 50})"},
                        {at(1500), R"({"fz": {}, "dz": {}, "speed": 30})"}, {at(3000), R"({"ass": {}, "fz": {}})"}}}
            << QStringList{};
        QTest::newRow("speed zone never closed, end without a start")
            << Fixture{far,
                       {{0, R"({"dss": {}})"}, {at(1000), R"({"fz": {}})"}, {at(2000), R"({"ass": {}})"},
                        {at(3000), R"({"dz": {}, "speed": 50})"}}}
            << QStringList{"note 2: fz-without-dz: FZ without an open speed zone (DZ).",
                           "note 4: dz-not-closed: The speed zone is never closed by an FZ."};

        QTest::newRow("clear radius larger than the open one")
            << Fixture{far,
                       {{0, R"({"dss": {"open": 100, "clear": 200}})"},
                        {at(1000), R"({"wpe": {"open": 90, "clear": 90}})"},
                        {at(2000), R"({"wpp": {"open": 50, "clear": 90}})"}, {at(3000), R"({"ass": {}})"}}}
            << QStringList{"note 1: radii-order: DSS: clear radius 200 m is larger than the open radius 100 m.",
                           "note 3: radii-order: WPP: clear radius 90 m is larger than the open radius 50 m."};

        QTest::newRow("clear circles of consecutive waypoints")
            << Fixture{far,
                       {{0, R"({"dss": {}})"}, {at(1000), R"({"wpm": {"clear": 90}})"},
                        {at(1400), R"({"wps": {"clear": 90}})"},  // 400 m from the last: apart
                        {at(1750), R"({"wpn": {}})"},              // no circle: no pair with it
                        {at(2100), R"({"wpm": {"clear": 650}})"},  // 700 m from note 3: would overlap
                        {at(2420), R"({"wps": {"clear": 150}})"},  // 320 m < 650 + 150
                        {at(3000), R"({"ass": {}})"}}}
            << QStringList{"note 6: clear-overlap: The clear circle overlaps that of note 5: 320 m apart, "
                           "radii 650 m + 150 m."};

        // The track goes to 1500 m and comes back to 1100 m: the second waypoint is 900 m after
        // the first along the track but 100 m from it, and the track passes its circle twice.
        std::vector<int> back;
        leg(back, 0, 1500);
        leg(back, 1500, 1100);
        QTest::newRow("circles measured straight, not along the track")
            << Fixture{back,
                       {{0, R"({"dss": {}})"}, {at(1000), R"({"wpm": {"clear": 60}})"},
                        {int(back.size()) - 1, R"({"wps": {"clear": 60}, "ass": {}})"}}}
            << QStringList{"note 3: clear-overlap: The clear circle overlaps that of note 2: 100 m apart, radii 60 m + 60 m.",
                           "note 3: track-reenters-clear: The track enters the clear circle (60 m) 2 times."};

        // Out to 1000 m, back to 400 m, out again to 2000 m: three passes over 600 m.
        std::vector<int> loop;
        leg(loop, 0, 1000);
        leg(loop, 1000, 400);
        leg(loop, 400, 2000);
        QTest::newRow("track through a clear circle three times")
            << Fixture{loop,
                       {{0, R"({"dss": {}})"}, {at(600), R"({"wpm": {"open": 800, "clear": 90}})"},
                        {int(loop.size()) - 1, R"({"ass": {}, "wpe": {"clear": 90}})"}}}
            << QStringList{"note 2: track-reenters-clear: The track enters the clear circle (90 m) 3 times."};
        // Out to 1000 m and back to 660 m: the second pass stays 60 m from the waypoint.
        std::vector<int> graze;
        leg(graze, 0, 1000);
        leg(graze, 1000, 660);
        QTest::newRow("track back inside a clear circle, short of its centre")
            << Fixture{graze,
                       {{0, R"({"dss": {}})"}, {at(600), R"({"wpm": {"clear": 90}})"},
                        {int(graze.size()) - 1, R"({"ass": {}})"}}}
            << QStringList{"note 2: track-reenters-clear: The track enters the clear circle (90 m) 2 times."};
    }

    void rules()
    {
        QFETCH(Fixture, fixture);
        QFETCH(QStringList, expected);
        const TrackStore db = build(fixture);
        const auto found = [](const QString &name) { return name == QLatin1String("found.png"); };
        QStringList lines;
        for (const checks::Problem &p : checks::check_roadbook(db, metrics::compute_waypoint_metrics(db), found,
                                                               QStringLiteral("en")))
            lines << checks::line(p);
        QCOMPARE(lines, expected);
    }

    // Only the gaps are warnings: a roadbook with nothing else wrong has no errors.
    void severity()
    {
        const TrackStore gaps = build({straight(3000), {{0}, {at(100)}, {at(200)}}});
        const auto ok = [](const QString &) { return true; };
        const auto warned = checks::check_roadbook(gaps, metrics::compute_waypoint_metrics(gaps), ok, QStringLiteral("en"));
        QCOMPARE(int(warned.size()), 2);
        QVERIFY(!checks::has_errors(warned));

        const TrackStore cap = build({straight(3000), {{0, "", 361.0}, {at(3000)}}});
        const auto wrong = checks::check_roadbook(cap, metrics::compute_waypoint_metrics(cap), ok, QStringLiteral("it"));
        QCOMPARE(checks::error_count(wrong), 1);
        QCOMPARE(wrong.front().text, QStringLiteral("Intestazione CAP 361 fuori da 0\u2026360."));
    }
};

QTEST_GUILESS_MAIN(TestChecks)
#include "tst_checks.moc"
