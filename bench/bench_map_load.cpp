// Benchmark: the map page's load of a long track, timed until the process tree is idle again.
//
// The page runs in QtWebEngine's own processes; their work is read from /proc (user + system
// CPU of every process descended from this one; this one's own main thread is left out, as the
// sampling itself runs there) and the renderer's peak
// memory from its VmHWM. Run under Xvfb with software GL as the web tests do, with
// QTWEBENGINE_DISABLE_SANDBOX=1 and QTWEBENGINE_CHROMIUM_FLAGS=--ignore-gpu-blocklist:
//   xvfb-run -a -s "-screen 0 1600x1000x24" build/bench/bench_map_load [points] [runs]
// With QV_BENCH_EDITS=k it then times k rounds of point commands, each with its undo and redo,
// made through the document as the keys make them (see below); the program's own CPU counts
// then too, less what the sampling itself spends.
#include "document/roadbook_document.h"
#include "shell/main_window.h"
#include "tests/support/fake_seams.h"
#include "track/edits.h"
#include "track/gpx.h"
#include "track/track_point.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QWebEngineView>

#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace {

struct ProcInfo {
    int ppid = 0;
    long long ticks = 0;     // utime + stime
    bool renderer = false;
    long long hwm_kb = 0;    // peak resident size
};

QByteArray read_all(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

std::map<int, ProcInfo> all_processes()
{
    std::map<int, ProcInfo> out;
    for (const QString &name : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool ok = false;
        const int pid = name.toInt(&ok);
        if (!ok)
            continue;
        const QByteArray stat = read_all(QStringLiteral("/proc/%1/stat").arg(pid));
        const int close = stat.lastIndexOf(')');
        if (close < 0)
            continue;
        // Fields after the command name: state ppid ... utime(14) stime(15), counted from 1.
        const QList<QByteArray> f = stat.mid(close + 2).split(' ');
        if (f.size() < 13)
            continue;
        ProcInfo p;
        p.ppid = f[1].toInt();
        p.ticks = f[11].toLongLong() + f[12].toLongLong();
        // Renderers are forked by the zygote and keep its command line.
        const QByteArray cmd = read_all(QStringLiteral("/proc/%1/cmdline").arg(pid));
        p.renderer = cmd.contains("--type=renderer") || cmd.contains("--type=zygote");
        for (const QByteArray &line : read_all(QStringLiteral("/proc/%1/status").arg(pid)).split('\n'))
            if (line.startsWith("VmHWM:"))
                p.hwm_kb = line.mid(6).trimmed().split(' ').value(0).toLongLong();
        out[pid] = p;
    }
    return out;
}

// CPU ticks of the processes descended from this one, and the renderers' peak memory.
struct TreeSample {
    long long ticks = 0;
    long long renderer_hwm_kb = 0;
    double self_ms = 0.0;   // this process, less the time spent in the samplings
};

double cpu_ms(clockid_t clock)
{
    timespec ts{};
    clock_gettime(clock, &ts);
    return ts.tv_sec * 1000.0 + ts.tv_nsec / 1e6;
}

double sampling_ms = 0.0;   // CPU the samplings themselves have used

TreeSample sample_tree()
{
    const double t0 = cpu_ms(CLOCK_THREAD_CPUTIME_ID);
    const auto procs = all_processes();
    const int self = static_cast<int>(getpid());
    TreeSample s;
    for (const auto &[pid, p] : procs) {
        int up = pid;
        for (int depth = 0; depth < 16 && up > 1 && up != self; ++depth) {
            const auto it = procs.find(up);
            up = it == procs.end() ? 0 : it->second.ppid;
        }
        if (up != self || pid == self)
            continue;
        s.ticks += p.ticks;
        if (p.renderer)
            s.renderer_hwm_kb = std::max(s.renderer_hwm_kb, p.hwm_kb);
    }
    sampling_ms += cpu_ms(CLOCK_THREAD_CPUTIME_ID) - t0;
    s.self_ms = cpu_ms(CLOCK_PROCESS_CPUTIME_ID) - sampling_ms;
    return s;
}

struct Figures {
    std::vector<double> idle, frame;
};

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// The page's answer to a read the map controller makes, waited for on the event loop; nothing
// after `timeout_ms`.
template <class T, class Ask>
std::optional<T> wait_reply(Ask ask, int timeout_ms = 60000)
{
    auto got = std::make_shared<std::optional<T>>();
    ask([got](T v) { *got = v; });
    QElapsedTimer t;
    t.start();
    while (!*got && t.elapsed() < timeout_ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return *got;
}

// Armed just before an edit: the time from then to the end of the first frame drawn once the
// track's sources have had new data and every one of them (with its tiles in view) is loaded
// again: the first frame that shows the whole edit. The base imagery, never reachable here, is
// left out. Read back with `first_frame_ms`.
const QString kArmFirstFrame = QStringLiteral(
    "(function(){var t0=performance.now(),got=false;window.__qvFirstFrame=null;"
    "function mine(id){return /^track-|^selected-point$/.test(id);}"
    "function d(e){if(e.sourceDataType==='content'&&mine(e.sourceId))got=true;}"
    "function h(){if(!got)return;for(var id in map.style.sourceCaches)"
    "if(mine(id)&&!map.isSourceLoaded(id))return;"
    "window.__qvFirstFrame=performance.now()-t0;map.off('render',h);map.off('sourcedata',d);}"
    "map.on('sourcedata',d);map.on('render',h);return true;})()");

double first_frame_ms(MainWindow &w)
{
    return wait_reply<double>([&](auto cb) {
               w.map_controller().page().runJavaScript(
                   QStringLiteral("window.__qvFirstFrame"),
                   [cb](const QVariant &v) { cb(v.isValid() && !v.isNull() ? v.toDouble() : -1.0); });
           }).value_or(-1.0);
}

int page_points(MainWindow &w)
{
    return wait_reply<int>([&](auto cb) { w.map_controller().read_point_count(cb); }).value_or(-1);
}

// Waits until the tree has used under `quiet_pct` % of one core in every 100 ms slice for
// `quiet_ms`; returns the time from `start` to the end of the last busy slice.
// With `with_self`, this process's CPU counts too.
double idle_after(const QElapsedTimer &start, bool with_self = false, double quiet_pct = 15.0)
{
    // QV_BENCH_QUIET_MS lengthens the quiet time asked for, to catch work that starts late.
    const int quiet_ms = qEnvironmentVariableIsSet("QV_BENCH_QUIET_MS") ? qEnvironmentVariableIntValue("QV_BENCH_QUIET_MS") : 1500;
    const double tick_ms = 1000.0 / sysconf(_SC_CLK_TCK);
    TreeSample prev = sample_tree();
    double last_busy = start.elapsed();
    QElapsedTimer slice;
    while (start.elapsed() - last_busy < quiet_ms && start.elapsed() < 120000) {
        slice.start();
        // Waited on in the event loop, which sleeps when nothing comes: the program's own
        // CPU is then its work alone.
        QEventLoop loop;
        QTimer::singleShot(100, &loop, &QEventLoop::quit);
        loop.exec();
        const TreeSample now = sample_tree();
        const double used_ms = (now.ticks - prev.ticks) * tick_ms + (with_self ? now.self_ms - prev.self_ms : 0.0);
        if (used_ms > quiet_pct * slice.elapsed() / 100.0)
            last_busy = start.elapsed();
        if (qEnvironmentVariableIsSet("QV_BENCH_TRACE"))
            std::fprintf(stderr, "%6lld ms: %5.0f ms of CPU\n", start.elapsed(), used_ms);
        prev = now;
    }
    return last_busy;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    isolate_user_settings();
    // Lines in order with the errors, when the output goes to a pipe.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const int points = argc > 1 ? std::max(2, QString::fromLocal8Bit(argv[1]).toInt()) : 100000;
    // Later loads in the same page find the engine warmed up: the first load is what a user
    // waits for, so run the program several times rather than asking it for several runs.
    const int runs = argc > 2 ? std::max(1, QString::fromLocal8Bit(argv[2]).toInt()) : 1;

    // The page's library from the local copy, reached as on the CDN.
    QTemporaryDir cdn;
    QDir lib(qEnvironmentVariableIsSet("QV_MAPLIBRE_DIR")
                 ? qEnvironmentVariable("QV_MAPLIBRE_DIR")
                 : QCoreApplication::applicationDirPath() + QStringLiteral("/../../.deps/node_modules/maplibre-gl/dist"));
    if (!lib.exists(QStringLiteral("maplibre-gl.js")))
        return std::fprintf(stderr, "no local map library at %s\n", qPrintable(lib.path())), 1;
    lib.cdUp();
    QFile::link(lib.absolutePath(), cdn.filePath(QStringLiteral("maplibre-gl@4.7.1")));

    FakeSeams fakes;
    Seams s = fakes.seams(QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("../bin")));
    s.map_page = nullptr;
    s.load_map_page = true;
    s.config->cdn_base = QUrl::fromLocalFile(cdn.path() + QLatin1Char('/')).toString();
    s.config->satellite_tiles = QStringLiteral("http://127.0.0.1:9/sat/{z}/{y}/{x}");
    s.config->label_tiles = QStringLiteral("http://127.0.0.1:9/lab/{z}/{y}/{x}");
    s.config->outdoor_tiles = QStringLiteral("http://127.0.0.1:9/out/{z}/{x}/{y}.png");
    MainWindow w(s);
    w.resize(1600, 1000);
    w.show();

    QElapsedTimer boot;
    boot.start();
    while (!wait_reply<bool>([&](auto cb) { w.map_controller().read_loaded(cb); }, 2000).value_or(false)) {
        if (boot.elapsed() > 60000)
            return std::fprintf(stderr, "the map did not load\n"), 1;
        QThread::msleep(50);
    }
    idle_after(boot);

    // A track wandering over a few tens of km, about 10 m a step, the first and last waypoints;
    // a longer one turns back north to south every 100,000 points, so that it stays on the map.
    std::vector<gpx::LatLon> pts;
    for (int i = 0; i < points; ++i) {
        const int leg = i / 100000, in_leg = i % 100000;
        const double north = leg % 2 == 0 ? in_leg : 100000 - in_leg;
        pts.push_back({45.0 + north * 0.00006, 7.0 + 0.02 * std::sin(i / 800.0) + i * 0.00003});
    }
    const TrackStore db = gpx::make_store(pts);

    std::vector<double> t_idle;
    long long hwm = 0;
    for (int run = 0; run < runs; ++run) {
        // A fresh copy each run: the edits below change the document's records in place.
        TrackStore copy;
        for (const auto &p : db)
            copy.push_back(std::make_shared<TrackPoint>(*p));
        w.document().start_new(std::move(copy), QStringLiteral("bench"), QStringLiteral("bench"), 2);
        QElapsedTimer t;
        t.start();
        // What a GPX load sends: the whole store, then the recentring once drawn.
        w.invia_traccia_a_mappa();
        w.map_controller().recenter();
        t_idle.push_back(idle_after(t));
        hwm = std::max(hwm, sample_tree().renderer_hwm_kb);
        const int n = page_points(w);
        if (n != points)
            return std::fprintf(stderr, "track-points holds %d features, not %d\n", n, points), 1;
        // The recentring is part of what is timed: idle before it would time only half the load.
        const double zoom =
            wait_reply<double>([&](auto cb) { w.map_controller().read_zoom(cb); }).value_or(-1.0);
        if (zoom < 13.9)
            return std::fprintf(stderr, "the map is at zoom %.2f, not recentred on the track\n", zoom), 1;
        std::printf("  run %d: idle after %.0f ms\n", run + 1, t_idle.back());
        std::fflush(stdout);
    }
    std::printf("map page load of %d points, %d runs: idle after min %.0f ms, median %.0f ms; "
                "renderer peak %.0f MB\n",
                points, runs, *std::min_element(t_idle.begin(), t_idle.end()), median(t_idle), hwm / 1024.0);

    // QV_BENCH_EDITS=k: then k rounds of the point commands a user gives on the map, each made
    // through the document as the keys make it (command -> map controller, which follows the
    // document's signals -> page), then undone and done again: W, M, A, Del and T near a third
    // of the track, with the view on them. Each step is timed from the command until the whole
    // process tree is idle (the program included) and until the page's first frame showing it;
    // then k reductions, each undone and done again. QV_BENCH_REDUCTIONS changes their number.
    const int edits = qEnvironmentVariableIntValue("QV_BENCH_EDITS");
    if (edits <= 0)
        return 0;
    const int reductions = qEnvironmentVariableIsSet("QV_BENCH_REDUCTIONS")
        ? qEnvironmentVariableIntValue("QV_BENCH_REDUCTIONS") : edits;
    RoadbookDocument &doc = w.document();
    const size_t at0 = doc.database_traccia().size() / 3;
    {
        const TrackPoint &p = *doc.database_traccia()[at0];
        w.map_controller().page().runJavaScript(QStringLiteral("map.jumpTo({center:[%1,%2],zoom:15});true")
                                                    .arg(p.lon_trackpoint, 0, 'g', 17)
                                                    .arg(p.lat_trackpoint, 0, 'g', 17));
        QElapsedTimer t;
        t.start();
        idle_after(t);
    }
    std::map<QString, Figures> figures;
    std::vector<QString> order;
    // One step: `act` changes the document; timed until idle and until its first frame.
    auto step = [&](const QString &name, const std::function<void()> &act) -> bool {
        if (!figures.count(name))
            order.push_back(name);
        QElapsedTimer t;
        t.start();
        w.map_controller().page().runJavaScript(kArmFirstFrame);
        act();
        figures[name].idle.push_back(idle_after(t, true));
        figures[name].frame.push_back(first_frame_ms(w));
        const int n = page_points(w);
        if (n != static_cast<int>(doc.database_traccia().size())) {
            std::fprintf(stderr, "after %s the page holds %d points, not %zu\n", qPrintable(name), n,
                         doc.database_traccia().size());
            return false;
        }
        return true;
    };
    // A command with its undo and redo, each a step.
    auto command = [&](const QString &name, const std::function<void()> &act) -> bool {
        // The newest step, as the history's limit may drop the oldest ones on a push.
        auto newest = [&]() -> const QUndoCommand * {
            const QUndoStack &stack = doc.undo_stack();
            return stack.index() > 0 ? stack.command(stack.index() - 1) : nullptr;
        };
        const QUndoCommand *was = newest();
        if (!step(name, act))
            return false;
        if (newest() == was || !newest())
            return std::fprintf(stderr, "%s pushed no command\n", qPrintable(name)), false;
        return step(name + QStringLiteral(" undo"), [&] { doc.undo(); })
            && step(name + QStringLiteral(" redo"), [&] { doc.redo(); });
    };
    const QString text = QStringLiteral("bench");
    for (int k = 0; k < edits; ++k) {
        const int at = static_cast<int>(at0) + k * 101;
        const auto &db = doc.database_traccia();
        const TrackPoint &a = *db[static_cast<size_t>(at + 20)], &b = *db[static_cast<size_t>(at + 21)];
        const double mlat = db[static_cast<size_t>(at + 10)]->lat_trackpoint + 0.0003;
        const double mlon = db[static_cast<size_t>(at + 10)]->lon_trackpoint + 0.0003;
        TrackPointPtr mid = edits::make_inserted_point(a, (a.lat_trackpoint + b.lat_trackpoint) / 2.0,
                                                       (a.lon_trackpoint + b.lon_trackpoint) / 2.0);
        if (!command(QStringLiteral("W"), [&] { doc.add_waypoint(at, text); })
            || !command(QStringLiteral("M"), [&] { doc.move_point(at + 10, mlat, mlon, text); })
            || !command(QStringLiteral("A"), [&] { doc.insert_point(at + 20, mid, text); })
            || !command(QStringLiteral("Del"), [&] { doc.delete_point(at + 30, text); })
            || !command(QStringLiteral("T"), [&] { doc.to_trackpoint(at, text); }))
            return 1;
    }
    auto print = [&](const QString &what, int rounds) {
        std::printf("%s on %d points, %d rounds, min / median in ms: until idle; first frame (-1: none seen)\n",
                    qPrintable(what), points, rounds);
        for (const QString &name : order) {
            const Figures &f = figures[name];
            std::printf("  %-16s %6.0f %6.0f ; %6.0f %6.0f\n", qPrintable(name),
                        *std::min_element(f.idle.begin(), f.idle.end()), median(f.idle),
                        *std::min_element(f.frame.begin(), f.frame.end()), median(f.frame));
        }
        figures.clear();
        order.clear();
    };
    print(QStringLiteral("edits"), edits);
    for (int k = 0; k < reductions; ++k) {
        // A fifth of the points kept, the two ends among them.
        TrackStore kept;
        const TrackStore &db = doc.database_traccia();
        for (size_t i = 0; i < db.size(); i += 5)
            kept.push_back(db[i]);
        if (kept.back() != db.back())
            kept.push_back(db.back());
        if (!command(QStringLiteral("reduction"), [&] { doc.reduce(std::move(kept), text); }))
            return 1;
        // Back to the whole track for the next round, untimed.
        doc.undo();
        QElapsedTimer t;
        t.start();
        idle_after(t);
    }
    if (reductions > 0)
        print(QStringLiteral("reductions"), reductions);
    return 0;
}
