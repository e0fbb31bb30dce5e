// Benchmark: the map page's load of a long track, timed until the process tree is idle again.
//
// The page runs in QtWebEngine's own processes; their work is read from /proc (user + system
// CPU of every process descended from this one; this one's own main thread is left out, as the
// sampling itself runs there) and the renderer's peak
// memory from its VmHWM. Run under Xvfb with software GL as the web tests do, with
// QTWEBENGINE_DISABLE_SANDBOX=1 and QTWEBENGINE_CHROMIUM_FLAGS=--ignore-gpu-blocklist:
//   xvfb-run -a -s "-screen 0 1600x1000x24" build/bench/bench_map_load [points] [runs]
#include "shell/main_window.h"
#include "tests/support/fake_seams.h"
#include "track/gpx.h"
#include "track/track_point.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <QWebEngineView>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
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
};

TreeSample sample_tree()
{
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
    return s;
}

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

// Armed just before an edit's script: the time from then to the end of the first frame drawn
// once one of the track's sources has its new data and its tiles in view loaded again (the first
// frame that can show the edit; the base imagery, never reachable here, is left out), read back
// with `first_frame_ms`.
const QString kArmFirstFrame = QStringLiteral(
    "(function(){var t0=performance.now(),got={};window.__qvFirstFrame=null;"
    "function d(e){if(e.sourceDataType==='content'&&/^track-/.test(e.sourceId))got[e.sourceId]=true;}"
    "function h(){for(var id in got)if(map.isSourceLoaded(id)){"
    "window.__qvFirstFrame=performance.now()-t0;map.off('render',h);map.off('sourcedata',d);return;}}"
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
double idle_after(const QElapsedTimer &start, double quiet_pct = 15.0)
{
    // QV_BENCH_QUIET_MS lengthens the quiet time asked for, to catch work that starts late.
    const int quiet_ms = qEnvironmentVariableIsSet("QV_BENCH_QUIET_MS") ? qEnvironmentVariableIntValue("QV_BENCH_QUIET_MS") : 1500;
    const double tick_ms = 1000.0 / sysconf(_SC_CLK_TCK);
    TreeSample prev = sample_tree();
    double last_busy = start.elapsed();
    QElapsedTimer slice;
    while (start.elapsed() - last_busy < quiet_ms && start.elapsed() < 120000) {
        slice.start();
        while (slice.elapsed() < 100)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        const TreeSample now = sample_tree();
        const double used_ms = (now.ticks - prev.ticks) * tick_ms;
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

    // A track wandering over a few tens of km, about 10 m a step, the first and last waypoints.
    std::vector<gpx::LatLon> pts;
    for (int i = 0; i < points; ++i)
        pts.push_back({45.0 + i * 0.00006, 7.0 + 0.02 * std::sin(i / 800.0) + i * 0.00003});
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

    // QV_BENCH_EDITS=k: then k edits of the loaded track made through the document and sent as
    // the map follows it, each timed from the send until the tree is idle: a waypoint set at one
    // point (positions kept), then a point removed (later positions shift). Each also gives the
    // time to its first frame, measured in the page.
    const int edits = qEnvironmentVariableIntValue("QV_BENCH_EDITS");
    std::vector<double> t_flag, t_delete, f_flag, f_delete;
    for (int k = 0; k < edits; ++k) {
        const size_t at = w.database_traccia().size() / 3 + size_t(k) * 101;
        for (int kind = 0; kind < 2; ++kind) {
            const int steps = w.document().undo_stack().count();
            if (kind == 0)
                w.document().add_waypoint(static_cast<int>(at), QStringLiteral("bench"));
            else
                w.document().delete_point(static_cast<int>(at + 50), QStringLiteral("bench"));
            const bool changed = w.document().undo_stack().count() > steps;
            if (!changed || !w.map_controller().has_unsent_change())
                return std::fprintf(stderr, "no change to send\n"), 1;
            QElapsedTimer t;
            t.start();
            w.map_controller().page().runJavaScript(kArmFirstFrame);
            w.map_controller().flush();
            (kind == 0 ? t_flag : t_delete).push_back(idle_after(t));
            (kind == 0 ? f_flag : f_delete).push_back(first_frame_ms(w));
            const int n = page_points(w);
            if (n != static_cast<int>(w.database_traccia().size()))
                return std::fprintf(stderr, "track-points holds %d features, not %zu\n", n, w.database_traccia().size()), 1;
        }
    }
    if (edits > 0)
        std::printf("edits sent to the page, %d each, idle after (min, median): waypoint set %.0f %.0f ms; "
                    "point removed %.0f %.0f ms\n",
                    edits, *std::min_element(t_flag.begin(), t_flag.end()), median(t_flag),
                    *std::min_element(t_delete.begin(), t_delete.end()), median(t_delete));
    if (edits > 0)
        std::printf("first frame after the send (min, median; -1: none seen): waypoint set %.0f %.0f ms; "
                    "point removed %.0f %.0f ms\n",
                    *std::min_element(f_flag.begin(), f_flag.end()), median(f_flag),
                    *std::min_element(f_delete.begin(), f_delete.end()), median(f_delete));
    return 0;
}
