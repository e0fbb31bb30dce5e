// Benchmark: the note list rebuilt from a 100,000-point track carrying 500 notes.
#include "app/fonts.h"
#include "shell/main_window.h"
#include "notes/metrics.h"
#include "notes/note_row.h"
#include "tests/support/fake_seams.h"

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

namespace {

TrackStore make_track(int points, int notes)
{
    TrackStore db;
    db.reserve(static_cast<size_t>(points));
    for (int i = 0; i < points; ++i) {
        auto p = std::make_shared<TrackPoint>();
        p->indice = i;
        // A gentle zig-zag northwards, about 10 m a step.
        p->lat_trackpoint = 45.0 + i * 0.00009;
        p->lon_trackpoint = 7.0 + ((i / 20) % 2 ? 0.00005 : -0.00005) * (i % 20);
        db.push_back(std::move(p));
    }
    for (int k = 0; k < notes; ++k) {
        const int idx = static_cast<int>(static_cast<long long>(k) * (points - 1) / (notes - 1));
        TrackPoint &p = *db[static_cast<size_t>(idx)];
        p.waypoint_nota = k + 1;
        p.waypoint = k + 1;
        p.testo = QStringLiteral("Nota %1: a destra al bivio").arg(k + 1);
        p.road_type_out = k % 5;
        p.road_type_in = (k + 4) % 5;
        if (k % 7 == 0)
            p.cap_hdr = 12.5, p.cap_km = 3.25;
    }
    return db;
}

// CPU time of this thread in ms: steadier than wall time on a busy machine.
double cpu_ms()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Counts every event the application delivers, to any object.
class EventCounter : public QObject {
public:
    long long count = 0;

protected:
    bool eventFilter(QObject *, QEvent *) override
    {
        ++count;
        return false;
    }
};

// The event loop is idle when a marker posted at the back of the queue comes back with no
// other event delivered in between: showing, polishing, laying out and painting the new rows,
// deleting the old ones, and the timers they started are all done by then.
class IdleProbe : public QObject {
public:
    IdleProbe(const EventCounter &counter, QEventLoop &loop) : _counter(counter), _loop(loop) {}

    void arm()
    {
        _posted_at = _counter.count;
        QCoreApplication::postEvent(this, new QEvent(MARKER), Qt::LowEventPriority);
    }

protected:
    bool event(QEvent *e) override
    {
        if (e->type() != MARKER)
            return QObject::event(e);
        if (_counter.count - _posted_at <= 1)  // the marker alone
            _loop.quit();
        else
            arm();
        return true;
    }

private:
    static constexpr QEvent::Type MARKER = static_cast<QEvent::Type>(QEvent::User + 77);
    const EventCounter &_counter;
    QEventLoop &_loop;
    long long _posted_at = 0;
};

} // namespace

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
    w.database_traccia = make_track(POINTS, NOTES);

    EventCounter counter;
    app.installEventFilter(&counter);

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

        if (w._note_widgets_by_num.size() != size_t(NOTES))
            return std::fprintf(stderr, "rows missing\n"), 1;
        if (old_row)
            return std::fprintf(stderr, "old rows still alive\n"), 1;
        const NoteRow *last = w._note_widgets_by_num.rbegin()->second;
        const QRect g = last->geometry();
        if (!last->isVisible() || g.y() != (NOTES - 1) * w.NOTE_H
            || g.width() != w.note_root->width())
            return std::fprintf(stderr, "rows not laid out\n"), 1;
        old_row = w._note_widgets_by_num.begin()->second;
    }

    std::printf("rebuild_notes_from_db: %d points, %d notes, %d runs (median ms: wall, cpu)\n", POINTS,
                NOTES, RUNS);
    std::printf("  metrics alone          %8.1f\n", median(t_metrics));
    std::printf("  rebuild call           %8.1f %8.1f   (goal < 400)\n", median(t_rebuild), median(c_rebuild));
    std::printf("  until idle after it    %8.1f %8.1f\n", median(t_settle), median(c_settle));
    std::printf("  rebuild + settle       %8.1f %8.1f\n", median(t_rebuild) + median(t_settle),
                median(c_rebuild) + median(c_settle));
    return 0;
}
