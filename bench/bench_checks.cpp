// One run of the roadbook checks, as the open check panel repeats it after edits: a long track
// whose notes are all waypoints with clear circles, so the re-entry rule looks at the track once
// per waypoint. Arguments: points (100000), notes (500), runs (15).
#include "bench/bench_support.h"
#include "notes/checks.h"
#include "notes/metrics.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int points = benchsupport::int_arg(argc, argv, 1, 100000, 100);
    const int notes = benchsupport::int_arg(argc, argv, 2, 500, 3);
    const int runs = benchsupport::int_arg(argc, argv, 3, 15, 1);
    TrackStore db = benchsupport::long_roadbook(points, notes);
    int k = 0;
    for (const TrackPointPtr &p : db) {
        if (p->waypoint_nota <= 0)
            continue;
        Json stage = Json::object();
        stage["wpm"] = Json{{"open", 800}, {"clear", 90}};
        if (k == 0)
            stage["dss"] = Json::object();
        if (k == notes - 1)
            stage["ass"] = Json::object();
        if (k % 50 == 10)
            stage["dz"] = Json::object(), stage["speed"] = 50;
        if (k % 50 == 20)
            stage["fz"] = Json::object();
        p->stage = std::move(stage);
        ++k;
    }
    const std::vector<NoteMetrics> metrics = metrics::compute_waypoint_metrics(db);
    std::vector<double> ms;
    size_t found = 0;
    for (int r = 0; r < runs; ++r) {
        const double t0 = benchsupport::cpu_ms();
        found = checks::check_roadbook(db, metrics, [](const QString &) { return true; }, QStringLiteral("en")).size();
        ms.push_back(benchsupport::cpu_ms() - t0);
    }
    std::printf("checks: %d points, %d notes, %zu problems: min %.2f ms, median %.2f ms (%d runs)\n", points, notes,
                found, benchsupport::minimum(ms), benchsupport::median(ms), runs);
    return 0;
}
