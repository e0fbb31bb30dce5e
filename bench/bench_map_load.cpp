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
// An edit step is idle at the end of the last 100 ms slice in which the tree used over 15 % of
// a core (CPU ticks of 10 ms, about 115 ms a slice with the reading of /proc), so a step lands
// near 115, 230, ... ms. QV_BENCH_FINE_MS=f reads it in f ms slices as well (each thread's run
// time in ns from schedstat, same 15 %): the end of the last busy fine slice up to the end of the
// last busy 100 ms one, printed beside it; the 100 ms figure of such a run comes from the same
// readings grouped into slices of at least 100 ms (about 100–105 ms each). QV_BENCH_TRACE=1 prints each
// step's slices with the processes' and busy threads' share, and the page's own timeline
// (updateTrack's script, each source's data and tiles, each frame's script).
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
    QByteArray type;         // the web engine's --type=, empty for the program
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
        const int type_at = cmd.indexOf("--type=");
        if (type_at >= 0)
            p.type = cmd.mid(type_at + 7, cmd.indexOf('\0', type_at) - type_at - 7);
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
    std::map<QByteArray, long long> ticks_by_type;   // for the trace
    std::map<QByteArray, long long> ticks_by_thread;  // the trace's: the web engine's threads by name
};

// CPU ticks of each thread of `pid`, added up by the thread's name.
void add_thread_ticks(int pid, std::map<QByteArray, long long> &out)
{
    for (const QString &task : QDir(QStringLiteral("/proc/%1/task").arg(pid)).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QByteArray stat = read_all(QStringLiteral("/proc/%1/task/%2/stat").arg(pid).arg(task));
        const int open = stat.indexOf('('), close = stat.lastIndexOf(')');
        if (open < 0 || close < open)
            continue;
        const QList<QByteArray> f = stat.mid(close + 2).split(' ');
        if (f.size() >= 13)
            out[stat.mid(open + 1, close - open - 1)] += f[11].toLongLong() + f[12].toLongLong();
    }
}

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
        s.ticks_by_type[p.type] += p.ticks;
        if (!p.type.isEmpty() && qEnvironmentVariableIsSet("QV_BENCH_TRACE"))
            add_thread_ticks(pid, s.ticks_by_thread);
        if (p.renderer)
            s.renderer_hwm_kb = std::max(s.renderer_hwm_kb, p.hwm_kb);
    }
    sampling_ms += cpu_ms(CLOCK_THREAD_CPUTIME_ID) - t0;
    s.self_ms = cpu_ms(CLOCK_PROCESS_CPUTIME_ID) - sampling_ms;
    return s;
}

struct Figures {
    std::vector<double> idle, frame, fine;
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

// With QV_BENCH_TRACE, the page's side of a step as it went, read back once idle: the time of
// updateTrack's own script, of each frame's script (the map's _render) and of each source's data
// and tile arriving, in ms from the arming.
const QString kArmPageTrace = QStringLiteral(
    "(function(){var t0=performance.now(),ev=[];window.__qvTrace=ev;"
    "function at(){return Math.round(performance.now()-t0);}"
    "if(!window.__qvTracing){window.__qvTracing=true;"
    "var u=window.updateTrack;window.updateTrack=function(){var a=performance.now();"
    "var r=u.apply(this,arguments);if(window.__qvTrace)window.__qvTrace.push("
    "'update@'+Math.round(a-window.__qvT0)+' '+(performance.now()-a).toFixed(1));return r;};"
    "var l=window.loadTrack;window.loadTrack=function(){var a=performance.now();"
    "var r=l.apply(this,arguments);if(window.__qvTrace)window.__qvTrace.push("
    "'load@'+Math.round(a-window.__qvT0)+' '+(performance.now()-a).toFixed(1));return r;};"
    "var f=map._render;map._render=function(x){var a=performance.now();var r=f.call(this,x);"
    "if(window.__qvTrace)window.__qvTrace.push('frame@'+Math.round(a-window.__qvT0)+' '"
    "+(performance.now()-a).toFixed(1));return r;};"
    "map.on('sourcedata',function(e){if(window.__qvTrace&&/^track-|^selected-point$/.test(e.sourceId))"
    "window.__qvTrace.push((e.tile?'tile ':'data ')+e.sourceId+(e.sourceDataType?' '+e.sourceDataType:'')"
    "+(e.tile?' '+e.tile.tileID.canonical.z:'')+'@'+Math.round(performance.now()-window.__qvT0));});}"
    "window.__qvT0=t0;return true;})()");

QString page_trace(MainWindow &w)
{
    return wait_reply<QString>([&](auto cb) {
               w.map_controller().page().runJavaScript(
                   QStringLiteral("JSON.stringify(window.__qvTrace||[])"),
                   [cb](const QVariant &v) { cb(v.toString()); });
           }).value_or(QString());
}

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
        if (qEnvironmentVariableIsSet("QV_BENCH_TRACE")) {
            std::fprintf(stderr, "%6lld ms: %5.0f ms of CPU (program %.0f", start.elapsed(), used_ms,
                         with_self ? now.self_ms - prev.self_ms : 0.0);
            for (const auto &[type, ticks] : now.ticks_by_type)
                if (ticks != prev.ticks_by_type[type])
                    std::fprintf(stderr, ", %s %.0f", type.isEmpty() ? "other" : type.constData(),
                                 (ticks - prev.ticks_by_type[type]) * tick_ms);
            std::fprintf(stderr, ")");
            for (const auto &[thread, ticks] : now.ticks_by_thread)
                if (ticks - prev.ticks_by_thread[thread] >= 2)
                    std::fprintf(stderr, " [%s %.0f]", thread.constData(), (ticks - prev.ticks_by_thread[thread]) * tick_ms);
            std::fprintf(stderr, "\n");
        }
        prev = now;
    }
    return last_busy;
}

// The processes descended from this one, this one left out.
std::vector<int> tree_pids()
{
    const auto procs = all_processes();
    const int self = static_cast<int>(getpid());
    std::vector<int> out;
    for (const auto &[pid, p] : procs) {
        int up = pid;
        for (int depth = 0; depth < 16 && up > 1 && up != self; ++depth) {
            const auto it = procs.find(up);
            up = it == procs.end() ? 0 : it->second.ppid;
        }
        if (up == self && pid != self)
            out.push_back(pid);
    }
    return out;
}

// One reading of the tree for the finer idle wait: each thread's time on a CPU in ns
// (schedstat), and the processes' CPU ticks as the 100 ms slices read them.
struct FineSample {
    std::map<long long, long long> run_ns;   // by thread id
    long long ticks = 0;
    double self_ms = 0.0;
};

FineSample fine_sample(const std::vector<int> &pids)
{
    const double t0 = cpu_ms(CLOCK_THREAD_CPUTIME_ID);
    FineSample s;
    for (const int pid : pids) {
        const QByteArray stat = read_all(QStringLiteral("/proc/%1/stat").arg(pid));
        const int close = stat.lastIndexOf(')');
        if (close >= 0) {
            const QList<QByteArray> f = stat.mid(close + 2).split(' ');
            if (f.size() >= 13)
                s.ticks += f[11].toLongLong() + f[12].toLongLong();
        }
        for (const QString &task : QDir(QStringLiteral("/proc/%1/task").arg(pid)).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
            s.run_ns[task.toLongLong()] =
                read_all(QStringLiteral("/proc/%1/task/%2/schedstat").arg(pid).arg(task)).split(' ').value(0).toLongLong();
    }
    sampling_ms += cpu_ms(CLOCK_THREAD_CPUTIME_ID) - t0;
    s.self_ms = cpu_ms(CLOCK_PROCESS_CPUTIME_ID) - sampling_ms;
    return s;
}

// The tree's CPU between two readings in ms: threads present in both count their growth, threads
// started between them all of their time (one that ended between them is lost).
double fine_used_ms(const FineSample &prev, const FineSample &now)
{
    long long ns = 0;
    for (const auto &[tid, run] : now.run_ns) {
        const auto it = prev.run_ns.find(tid);
        ns += it == prev.run_ns.end() ? run : std::max(0LL, run - it->second);
    }
    return ns / 1e6;
}

struct Idle {
    double coarse = 0.0;   // end of the last busy 100 ms slice
    double fine = -1.0;    // end of the last busy finer slice, when measured
};

// idle_after with QV_BENCH_FINE_MS=f: the tree read every f ms (its processes as they were at the
// start), a slice of f ms busy past the same share of a core; the same readings grouped into
// slices of at least 100 ms give the 100 ms figure, read from the same CPU ticks as idle_after.
// The finer figure is the end of the last busy fine slice up to the end of the last busy 100 ms
// one: where in that slice the work ended. (Fine slices alone see every lone blip of a few ms
// later on, a timer of the program or of the engine, as busy.)
Idle fine_idle_after(const QElapsedTimer &start, int fine_ms, double quiet_pct = 15.0)
{
    const int quiet_ms = qEnvironmentVariableIsSet("QV_BENCH_QUIET_MS") ? qEnvironmentVariableIntValue("QV_BENCH_QUIET_MS") : 1500;
    const double tick_ms = 1000.0 / sysconf(_SC_CLK_TCK);
    const std::vector<int> pids = tree_pids();
    FineSample prev = fine_sample(pids), slice_start = prev;
    Idle out;
    out.coarse = out.fine = start.elapsed();
    double fine_in_slice = out.fine;   // the last busy fine slice's end in the 100 ms slice under way
    QElapsedTimer fine, coarse;
    coarse.start();
    while (start.elapsed() - out.coarse < quiet_ms && start.elapsed() < 120000) {
        fine.start();
        QEventLoop loop;
        QTimer::singleShot(fine_ms, Qt::PreciseTimer, &loop, &QEventLoop::quit);
        loop.exec();
        const FineSample now = fine_sample(pids);
        const double used = fine_used_ms(prev, now) + now.self_ms - prev.self_ms;
        if (used > quiet_pct * fine.elapsed() / 100.0)
            fine_in_slice = start.elapsed();
        prev = now;
        if (coarse.elapsed() >= 100) {
            const double ticks_used = (now.ticks - slice_start.ticks) * tick_ms + now.self_ms - slice_start.self_ms;
            if (ticks_used > quiet_pct * coarse.elapsed() / 100.0) {
                out.coarse = start.elapsed();
                out.fine = fine_in_slice;
            }
            slice_start = now;
            coarse.start();
        }
    }
    return out;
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
    // QV_BENCH_FINE_MS=f: each step's idle read in slices of f ms as well (see fine_idle_after).
    const int fine_ms = qEnvironmentVariableIntValue("QV_BENCH_FINE_MS");
    // One step: `act` changes the document; timed until idle and until its first frame.
    auto step = [&](const QString &name, const std::function<void()> &act) -> bool {
        if (!figures.count(name))
            order.push_back(name);
        QElapsedTimer t;
        t.start();
        const bool trace = qEnvironmentVariableIsSet("QV_BENCH_TRACE");
        if (trace) {
            std::fprintf(stderr, "== %s\n", qPrintable(name));
            w.map_controller().page().runJavaScript(kArmPageTrace);
        }
        w.map_controller().page().runJavaScript(kArmFirstFrame);
        act();
        if (fine_ms > 0) {
            const Idle got = fine_idle_after(t, fine_ms);
            figures[name].idle.push_back(got.coarse);
            figures[name].fine.push_back(got.fine);
        } else {
            figures[name].idle.push_back(idle_after(t, true));
        }
        figures[name].frame.push_back(first_frame_ms(w));
        if (trace)
            std::fprintf(stderr, "   page: %s\n", qPrintable(page_trace(w)));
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
        std::printf("%s on %d points, %d rounds, min / median in ms: until idle; first frame (-1: none seen)%s\n",
                    qPrintable(what), points, rounds,
                    fine_ms > 0 ? qPrintable(QStringLiteral("; until idle in %1 ms slices").arg(fine_ms)) : "");
        for (const QString &name : order) {
            const Figures &f = figures[name];
            std::printf("  %-16s %6.0f %6.0f ; %6.0f %6.0f", qPrintable(name),
                        *std::min_element(f.idle.begin(), f.idle.end()), median(f.idle),
                        *std::min_element(f.frame.begin(), f.frame.end()), median(f.frame));
            if (!f.fine.empty())
                std::printf(" ; %6.0f %6.0f", *std::min_element(f.fine.begin(), f.fine.end()), median(f.fine));
            std::printf("\n");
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
