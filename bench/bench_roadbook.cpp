// Timed save and open of a roadbook with 500 notes on a 100,000-point track.
#include "notes/metrics.h"
#include "notes/roadbook_file.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

// Builds one synthetic track with notes in memory, then repeatedly saves it to a temporary file
// and opens that same file again, timing the two halves separately. The store is made once,
// outside the clock, and stays const, so each run saves the same data. Medians and minima of the
// runs are printed against a 300 ms goal.
static TrackStore make_store(int points, int notes)
{
    TrackStore db;
    db.reserve(static_cast<size_t>(points));
    for (int i = 0; i < points; ++i) {
        auto p = std::make_shared<TrackPoint>();
        p->indice = i;
        p->lat_trackpoint = 45.0 + i * 1.234567e-5;
        // The remainder term climbs to about 0.0031 degrees and drops back every 977 points, on
        // top of a steady eastward drift.
        p->lon_trackpoint = 7.0 + (i % 977) * 3.21e-6 + i * 1e-6;
        db.push_back(p);
    }
    // Needs at least two notes, since notes - 1 is the divisor. With 100,000 points and 500 notes
    // the step is 99999 / 499 = 200, so the last note sits on point 99,800.
    const int step = (points - 1) / (notes - 1);
    for (int n = 0; n < notes; ++n) {
        TrackPoint &p = *db[static_cast<size_t>(std::min(points - 1, n * step))];
        p.waypoint_nota = n + 1;
        p.waypoint = n + 1;
        p.testo = QStringLiteral("Nota %1: bivio a destra, attenzione \u2014 citt\u00e0").arg(n + 1);
        p.cap_hdr = 12.5 + n;
        p.cap_km = 0.25 * n;
        p.road_type_in = n % 5;
        // Equals the incoming type of the next note: n = 4 gives in 4, out 0, and note n = 5 comes
        // in with 0.
        p.road_type_out = (n + 1) % 5;
        p.bivio = Json::parse(R"([{"pivot": [0.0, 0.0], "punta": [40.5, -30.25], "th": 2.0}])");
        p.icone = Json::parse(R"([{"file": "/opt/quorvel/Icons/t01_curva.png", "angle": 15.0, "size": 28, "flipX": false, "pos": [12.0, -8.0]},
                                  {"file": "C:\\Icons\\a03_pericolo.png", "angle": 0.0, "size": 28, "flipX": true}])");
    }
    return db;
}

// Sorts its own copy, so the caller keeps run order. The list must not be empty; seven runs give
// the element at index 3.
static double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int points = 100000, notes = 500, runs = 7;
    const TrackStore db = make_store(points, notes);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("bench.json"));

    std::vector<double> save_ms, open_ms;
    size_t opened_points = 0;
    for (int r = 0; r < runs; ++r) {
        QElapsedTimer t;
        t.start();
        // Metrics are computed inside the timed span, so they count towards the save.
        const Json doc = roadbook::build_document(db, metrics::compute_waypoint_metrics(db), QStringLiteral("Bench"));
        roadbook::write_file_atomic(path, roadbook::to_text(doc));
        save_ms.push_back(t.nsecsElapsed() / 1e6);

        t.restart();
        // Reads what this run has just written, so the save must come first.
        const auto rb = roadbook::open_file(path,
                                            [](const QString &) { return QString(); });
        // Taken while the opened store is still alive, which keeps its destruction out of the
        // figure.
        open_ms.push_back(t.nsecsElapsed() / 1e6);
        opened_points = rb.store.size();
    }
    std::printf("roadbook: %d points, %d notes, file %.1f MB, %zu points read back\n", points, notes,
                QFileInfo(path).size() / 1e6, opened_points);
    // A ratio below 1 meets the goal: a 150 ms median prints 0.50.
    std::printf("save (metrics + document + text + atomic write): median %.1f ms, min %.1f ms (goal < 300 ms, ratio %.2f)\n",
                median(save_ms), *std::min_element(save_ms.begin(), save_ms.end()), median(save_ms) / 300.0);
    std::printf("open (read + parse + new store):                 median %.1f ms, min %.1f ms (goal < 300 ms, ratio %.2f)\n",
                median(open_ms), *std::min_element(open_ms.begin(), open_ms.end()), median(open_ms) / 300.0);
    return 0;
}
