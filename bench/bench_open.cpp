// Benchmark: reading a roadbook of 100,000 points and 500 notes (the reader before and after
// its track array was read from the text, beside a SIMD JSON parser reading the same file),
// then opening a roadbook of 10,000 notes, from the command until the window answers again.
// "bench_open read" stops after the reading.
#include "ui/fonts.h"
#include "shell/main_window.h"
#include "bench/bench_support.h"
#include "notes/metrics.h"
#include "notes/roadbook_file.h"
#include "tests/support/fake_seams.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <cstring>
#include <vector>

#ifdef QV_HAVE_SIMDJSON
#include <simdjson.h>
#endif

using namespace benchsupport;


// A roadbook as people make them: notes with texts, a junction drawing and two icons each.
static TrackStore noted_roadbook(int points, int notes)
{
    TrackStore db = long_roadbook(points, notes);
    const Json bivio = Json::parse(R"([{"pivot": [0.0, 0.0], "punta": [40.5, -30.25], "th": 2.0}])");
    const Json icons = Json::parse(R"([{"file": "/opt/quorvel/Icons/t01_curva.png", "angle": 15.0, "size": 28, "flipX": false, "pos": [12.0, -8.0]},
                                       {"file": "a03_pericolo.png", "angle": 0.0, "size": 28, "flipX": true}])");
    // Coordinates with all their digits, as a GPS gives them.
    for (size_t i = 0; i < db.size(); ++i) {
        db[i]->lat_trackpoint += static_cast<double>(i % 977) * 1.234567e-7;
        db[i]->lon_trackpoint += static_cast<double>(i % 613) * 3.21e-7;
        if (db[i]->is_waypoint())
            db[i]->bivio = bivio, db[i]->icone = icons;
    }
    return db;
}

// Five reads of one file each way, in turn, so that a busy machine weighs on all alike.
static void bench_read()
{
    constexpr int POINTS = 100000, NOTES = 500, RUNS = 5;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("lungo.json"));
    {
        const TrackStore db = noted_roadbook(POINTS, NOTES);
        const Json doc = roadbook::build_document(db, metrics::compute_waypoint_metrics(db), QStringLiteral("Lungo"));
        roadbook::write_file_atomic(path, roadbook::to_text(doc));
    }
    const auto no_icons = [](const QString &) { return QString(); };
    std::vector<double> t_json, t_text, t_simd;
    size_t points_json = 0, points_text = 0, points_simd = 0, notes_simd = 0;
    for (int run = 0; run < RUNS; ++run) {
        QElapsedTimer t;
        t.start();
        points_json = roadbook::read_document(roadbook::read_file(path), path, no_icons).store.size();
        t_json.push_back(t.nsecsElapsed() / 1e6);

        t.restart();
        points_text = roadbook::open_file(path, no_icons).store.size();
        t_text.push_back(t.nsecsElapsed() / 1e6);

#ifdef QV_HAVE_SIMDJSON
        // The file read and parsed, and every coordinate taken out as a double.
        t.restart();
        simdjson::dom::parser parser;
        const simdjson::dom::element doc = parser.load(path.toStdString());
        std::vector<std::pair<double, double>> coords;
        for (const simdjson::dom::element e : doc["track"].get_array())
            coords.emplace_back(double(e["lat"]), double(e["lon"]));
        notes_simd = 0;
        for (const simdjson::dom::element n : doc["notes"].get_array())
            notes_simd += n["testo"].get_string().value().size() > 0;
        points_simd = coords.size();
        t_simd.push_back(t.nsecsElapsed() / 1e6);
#endif
    }
    std::printf("read a roadbook of %d points and %d notes (%.1f MB), %d runs each in turn (ms, min and median):\n",
                POINTS, NOTES, QFileInfo(path).size() / 1e6, RUNS);
    std::printf("  JSON values, then the reading rules: %.1f %.1f (%zu points)\n", minimum(t_json), median(t_json), points_json);
    std::printf("  track array read from the text:      %.1f %.1f (%zu points)\n", minimum(t_text), median(t_text), points_text);
    if (!t_simd.empty())
        std::printf("  SIMD JSON parser (simdjson):         %.1f %.1f (%zu points, %zu notes); reader / SIMD: %.2f (goal < 3)\n",
                    minimum(t_simd), median(t_simd), points_simd, notes_simd, median(t_text) / median(t_simd));
    else
        std::printf("  (no SIMD JSON parser was found when this was built)\n");
    std::fflush(stdout);
}

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    use_interface_font();
    isolate_user_settings();

    bench_read();
    if (argc > 1 && std::strcmp(argv[1], "read") == 0)
        return 0;

    const int notes = int_arg(argc, argv, 1, 10000, 2);
    const int runs = int_arg(argc, argv, 2, 3, 1);
    constexpr int POINTS = 100000;

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("lungo.json"));
    {
        const TrackStore db = long_roadbook(POINTS, notes);
        const Json doc = roadbook::build_document(db, metrics::compute_waypoint_metrics(db), QStringLiteral("Lungo"));
        roadbook::write_file_atomic(path, roadbook::to_text(doc));
    }

    FakeSeams fakes;
    MainWindow w(fakes.seams(QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("../bin"))));
    w.resize(1600, 1000);
    w.show();
    QApplication::processEvents();

    EventCounter counter;
    app.installEventFilter(&counter);
    std::vector<double> t_call, t_idle;
    for (int run = 0; run < runs; ++run) {
        fakes.prompter->files.push_back(path);
        QEventLoop loop;
        IdleProbe idle(counter, loop);
        QElapsedTimer t;
        // From the menu command, inside the event loop, as the user starts it.
        QTimer::singleShot(0, &loop, [&] {
            t.start();
            w.apri_roadbook();
            t_call.push_back(t.nsecsElapsed() / 1e6);
            idle.arm();
        });
        QTimer::singleShot(300000, &loop, [&] { std::fprintf(stderr, "never idle\n"), std::exit(1); });
        loop.exec();
        t_idle.push_back(t.nsecsElapsed() / 1e6);
        if (w.note_list().rows_by_num().size() != size_t(notes))
            return std::fprintf(stderr, "%zu rows, not %d\n", w.note_list().rows_by_num().size(), notes), 1;
        std::printf("  run %d: command %.0f ms, answering again after %.0f ms\n", run + 1, t_call.back(), t_idle.back());
        std::fflush(stdout);
    }
    std::printf("open a roadbook of %d notes on %d points, %d runs (ms, min and median): command %.0f %.0f; "
                "window answers after %.0f %.0f (goal < 3000)\n",
                notes, POINTS, runs, minimum(t_call), median(t_call), minimum(t_idle), median(t_idle));
    return 0;
}
