// Benchmark: opening a roadbook of 10,000 notes, from the command until the window answers again.
#include "ui/fonts.h"
#include "shell/main_window.h"
#include "bench/bench_support.h"
#include "notes/metrics.h"
#include "notes/roadbook_file.h"
#include "tests/support/fake_seams.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <vector>

using namespace benchsupport;


int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    use_interface_font();
    isolate_user_settings();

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
