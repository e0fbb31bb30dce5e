// Benchmark: the memory the note list takes as it is scrolled from the first row to the last.
//
// The window with a roadbook of 2,000 notes on 100,000 points (or as many notes as the first
// argument says) is built and left idle; the note list is then scrolled end to end a page at
// a time, each page drawn before the next. The resident set (VmRSS) is read after the build
// and after the scroll, each also once glibc has given its free pages back (malloc_trim), and
// the peak (VmHWM) at the end; the growth is what the scroll added. Run it once per figure.
//   build/bench/bench_scroll_memory [notes]
#include "bench/bench_support.h"
#include "shell/main_window.h"
#include "tests/support/fake_seams.h"
#include "track/store.h"
#include "ui/fonts.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QScrollArea>
#include <QScrollBar>

#include <malloc.h>

#include <cstdio>

using namespace benchsupport;

namespace {

// Every event the window started is delivered, its paintings included.
void settle(EventCounter &counter)
{
    QEventLoop loop;
    IdleProbe probe(counter, loop);
    probe.arm();
    loop.exec();
}

struct Rss {
    double mb = 0, trimmed_mb = 0;
};

Rss rss_now()
{
    Rss r;
    r.mb = status_kb("VmRSS") / 1024.0;
    malloc_trim(0);
    r.trimmed_mb = status_kb("VmRSS") / 1024.0;
    return r;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX"))
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    QApplication app(argc, argv);
    use_interface_font();
    isolate_user_settings();
    const int notes = int_arg(argc, argv, 1, 2000, 3);
    EventCounter counter;
    app.installEventFilter(&counter);

    FakeSeams fakes;
    MainWindow w(fakes.seams(QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("../bin"))));
    w.resize(1600, 1000);
    w.show();
    {
        TrackStore db = long_roadbook(100000, notes);
        const int count = store::count_waypoints(db);
        w.document().start_new(std::move(db), QStringLiteral("lungo"), QStringLiteral("Lungo"), count);
    }
    w.show_new_document(w.document().titolo());
    w.rebuild_notes_from_db();
    settle(counter);
    const Rss built = rss_now();

    QScrollArea *scroll = w.ui().note_scroll;
    QScrollBar *bar = scroll->verticalScrollBar();
    const int page = std::max(1, scroll->viewport()->height());
    QElapsedTimer t;
    t.start();
    int pages = 0;
    for (int v = 0;; v += page) {
        bar->setValue(std::min(v, bar->maximum()));
        settle(counter);
        ++pages;
        if (v >= bar->maximum())
            break;
    }
    const double ms = t.nsecsElapsed() / 1e6;
    const Rss scrolled = rss_now();

    std::printf("notes %d  pages %d  scroll %.0f ms\n", notes, pages, ms);
    std::printf("RSS built %.1f MB (trimmed %.1f)  scrolled %.1f MB (trimmed %.1f)  peak %.1f MB\n", built.mb,
                built.trimmed_mb, scrolled.mb, scrolled.trimmed_mb, status_kb("VmHWM") / 1024.0);
    std::printf("added by the scroll %.1f MB (trimmed %.1f)\n", scrolled.mb - built.trimmed_mb,
                scrolled.trimmed_mb - built.trimmed_mb);
    return bar->value() == bar->maximum() ? 0 : 1;
}
