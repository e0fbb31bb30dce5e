// Benchmark: the note list rebuilt from a 100,000-point track carrying 500 notes.
#include "ui/fonts.h"
#include "tests/support/documents.h"
#include "shell/main_window.h"
#include "notes/metrics.h"
#include "ui/notes/note_row.h"
#include "tests/support/fake_seams.h"
#include "bench/bench_support.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEvent>
#include <QEventLoop>
#include <QPointer>
#include <QScrollArea>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

using namespace benchsupport;

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    use_interface_font();  // as the program does: the row fonts follow it
    isolate_user_settings();

    constexpr int POINTS = 100000, NOTES = 500, RUNS = 5;
    FakeSeams fakes;
    MainWindow w(fakes.seams(QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("../bin"))));
    w.resize(1600, 1000);
    w.show();
    QApplication::processEvents();
    documents::start(w.document(), long_roadbook(POINTS, NOTES), QStringLiteral("Lungo"), QStringLiteral("lungo"));

    EventCounter counter;
    app.installEventFilter(&counter);
    // The rows' memory: what the process holds once the list is built and settled, beyond what
    // it held with the document alone, shared among the rows.
    const long long rss_before = status_kb("VmRSS");
    // The window over the document, as an open shows it; the runs below rebuild its rows.
    w.show_new_document(QStringLiteral("Lungo"));
    std::vector<double> kb_per_row;

    std::vector<double> t_metrics, t_rebuild, t_settle, c_rebuild, c_settle;
    QPointer<NoteRow> old_row;
    for (int run = 0; run < RUNS; ++run) {
        QElapsedTimer t;
        t.start();
        const auto m = w._compute_waypoint_metrics();
        t_metrics.push_back(t.nsecsElapsed() / 1e6);
        if (m.size() != size_t(NOTES))
            return std::fprintf(stderr, "expected %d notes, got %zu\n", NOTES, m.size()), 1;

        // The rebuild runs from inside the event loop, as it does in the program, so the old
        // rows' deferred deletion is part of what follows it.
        QEventLoop loop;
        IdleProbe idle(counter, loop);
        double c0 = 0.0;
        QTimer::singleShot(0, &loop, [&] {
            t.restart();
            c0 = cpu_ms();
            w.rebuild_notes_from_db();
            t_rebuild.push_back(t.nsecsElapsed() / 1e6);
            c_rebuild.push_back(cpu_ms() - c0);
            t.restart();
            c0 = cpu_ms();
            idle.arm();
        });
        QTimer::singleShot(60000, &loop, [&] { std::fprintf(stderr, "never idle\n"), std::exit(1); });
        loop.exec();
        t_settle.push_back(t.nsecsElapsed() / 1e6);
        c_settle.push_back(cpu_ms() - c0);

        if (w.note_list().rows_by_num().size() != size_t(NOTES))
            return std::fprintf(stderr, "rows missing\n"), 1;
        if (old_row)
            return std::fprintf(stderr, "old rows still alive\n"), 1;
        const NoteRow *last = w.note_list().rows_by_num().rbegin()->second;
        const QRect g = last->geometry();
        // The list shows the rows near its viewport; every row has its place.
        if (!w.note_list().rows_by_num().begin()->second->isVisible() || g.y() != (NOTES - 1) * NoteList::NOTE_H
            || g.width() != w.ui().note_root->width())
            return std::fprintf(stderr, "rows not laid out\n"), 1;
        old_row = w.note_list().rows_by_num().begin()->second;
        kb_per_row.push_back(double(status_kb("VmRSS") - rss_before) / NOTES);
    }

    std::vector<double> t_total, c_total;
    for (size_t i = 0; i < t_rebuild.size(); ++i) {
        t_total.push_back(t_rebuild[i] + t_settle[i]);
        c_total.push_back(c_rebuild[i] + c_settle[i]);
    }
    std::printf("rebuild_notes_from_db: %d points, %d notes, %d runs (ms: wall min, median; cpu min, median)\n",
                POINTS, NOTES, RUNS);
    const auto line = [](const char *what, const std::vector<double> &wall, const std::vector<double> &cpu) {
        std::printf("  %-22s %8.1f %8.1f   %8.1f %8.1f\n", what, minimum(wall), median(wall), minimum(cpu), median(cpu));
    };
    std::printf("  metrics alone          %8.1f %8.1f\n", minimum(t_metrics), median(t_metrics));
    line("rebuild call", t_rebuild, c_rebuild);
    line("until idle after it", t_settle, c_settle);
    line("rebuild + idle", t_total, c_total);
    std::printf("  (goal: rebuild + idle < 400 ms)\n");
    std::printf("  memory per row: settled %.0f kB (median), peak of the process %.0f kB per row\n",
                median(kb_per_row), double(status_kb("VmHWM") - rss_before) / NOTES);
    return 0;
}
