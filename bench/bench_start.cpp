// Benchmark: the start of the program until its map page has loaded, beside a bare web view
// loading the same page. Each start is a process of its own, the two kinds in turn; timed from
// the process started until the page's loadFinished. Run under Xvfb.
//   bench_start [runs]    the comparison (five runs of each by default)
//   bench_start program   one start of the program's window, as main() makes it
//   bench_start bare      one start of a bare QWebEngineView showing the page, a window of the
//                         size the program's window shows at (QV_BARE_SIZE, QV_BARE_WITH below)
// QV_BENCH_TRACE=1 on a single start also prints the sizes drawn, the CPU of the process's
// threads and the page's own timeline (navigation, fetch, document parsed, load event) in ms
// since main().
#include "shell/main_window.h"
#include "shell/startup.h"
#include "bench/bench_support.h"
#include "ui/fonts.h"
#include "ui/map/map_view.h"
#include "ui/map/offline_tiles.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHBoxLayout>
#include <QMainWindow>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <unistd.h>

using namespace benchsupport;

namespace {

QElapsedTimer since_main;
double main_epoch_ms = 0;  // the wall clock at main(), for the page's own times

// Tile servers that refuse at once: no network weighs on either start.
constexpr const char *SATELLITE = "http://127.0.0.1:9/sat/{z}/{y}/{x}";
constexpr const char *LABELS = "http://127.0.0.1:9/lab/{z}/{y}/{x}";
constexpr const char *OUTDOOR = "http://127.0.0.1:9/out/{z}/{x}/{y}.png";

// CPU time (ms) of this process's threads by name, those of a pool (name-N) together.
std::map<std::string, double> thread_cpu_ms()
{
    std::map<std::string, double> by_name;
    const QDir tasks(QStringLiteral("/proc/self/task"));
    const double ms_per_tick = 1000.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
    for (const QString &task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile stat(tasks.filePath(task) + QStringLiteral("/stat"));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray line = stat.readAll();
        const qsizetype open = line.indexOf('('), close = line.lastIndexOf(')');
        if (open < 0 || close < open)
            continue;
        QByteArray name = line.mid(open + 1, close - open - 1);
        const qsizetype dash = name.lastIndexOf('-');
        if (dash > 0 && dash + 1 < name.size()
            && std::all_of(name.begin() + dash + 1, name.end(), [](char c) { return c >= '0' && c <= '9'; }))
            name.truncate(dash);
        // After the name: state, then utime and stime as the 12th and 13th fields.
        const QList<QByteArray> fields = line.mid(close + 2).split(' ');
        if (fields.size() > 12)
            by_name[name.toStdString()] += (fields[11].toDouble() + fields[12].toDouble()) * ms_per_tick;
    }
    return by_name;
}

// Prints when the window was shown and the page loaded (ms since main()), and the CPU time the
// main thread (the web engine's browser side runs there too) spent between the two.
void report_loaded(QWidget *window, QWebEngineView *view, double shown_ms)
{
    const double cpu_at_show = cpu_ms();
    QObject::connect(view, &QWebEngineView::loadFinished, window, [window, view, shown_ms, cpu_at_show](bool ok) {
        std::printf("shown %.1f loaded %.1f %s, main thread %.1f ms\n", shown_ms, since_main.nsecsElapsed() / 1e6,
                    ok ? "ok" : "failed", cpu_ms() - cpu_at_show);
        std::fflush(stdout);
        if (!qEnvironmentVariableIsSet("QV_BENCH_TRACE")) {
            QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(0); });
            return;
        }
        // The sizes drawn, and the CPU of this process's threads so far: the GL here draws in
        // software, on a pool of threads that wakes once a window is large enough.
        std::printf("  window %dx%d, map %dx%d\n", window->width(), window->height(), view->width(), view->height());
        for (const auto &[name, ms] : thread_cpu_ms())
            if (ms > 0)
                std::printf("  cpu %s %.0f\n", name.c_str(), ms);
        // The page's own timeline, in ms since main().
        const double origin = main_epoch_ms;
        view->page()->runJavaScript(
            QStringLiteral("(function(){var t=performance.timing,o=performance.timeOrigin,r=[];"
                           "r.push('navigation '+(o).toFixed(1));"
                           "['fetchStart','responseEnd','domLoading','domInteractive','domContentLoadedEventEnd','loadEventStart']"
                           ".forEach(function(k){r.push(k+' '+(t[k]).toFixed(1));});return r.join('\\n');})()"),
            [origin](const QVariant &v) {
                for (const QString &line : v.toString().split(QLatin1Char('\n'))) {
                    const qsizetype sp = line.indexOf(QLatin1Char(' '));
                    std::printf("  %s %.0f\n", qPrintable(line.left(sp)), line.mid(sp + 1).toDouble() - origin);
                }
                std::fflush(stdout);
                QCoreApplication::exit(0);
            });
    });
}

int program_start(int argc, char **argv)
{
    // As main() starts the window; the page, its library and the tile addresses from the
    // environment the comparison sets.
    startup::before_application();
    QApplication app(argc, argv);
    const engine_gl::Choice gl = startup::after_application();
    MainWindow w;
    startup::after_main_window(gl);
    if (w.startup_failed())
        return 1;
    w.showMaximized();
    report_loaded(&w, w.ui().web, since_main.nsecsElapsed() / 1e6);
    return app.exec();
}

// The bare view's size: the program's window as it first shows (without a window manager, as
// under Xvfb, showMaximized leaves a window at the size it had, so a view left at Qt's default
// would draw a quarter of the pixels the program's window does, and the engine draws in
// software here). QV_BARE_SIZE=WxH gives another, 640x480 the default the comparison once had.
QSize bare_size()
{
    const QStringList wh = qEnvironmentVariable("QV_BARE_SIZE").split(QLatin1Char('x'));
    if (wh.size() == 2 && wh[0].toInt() > 0 && wh[1].toInt() > 0)
        return {wh[0].toInt(), wh[1].toInt()};
    return MAIN_WINDOW_START_SIZE;
}

// QV_BARE_WITH names the program's pieces the bare start takes on, comma-separated, to see what
// each costs: scheme (the tile scheme registered before the application), font (the interface
// font), profile (the map's own profile on disk with its cache), window (the view as the
// central widget of a main window, rather than a window of its own), column (the view beside an
// empty white column, 2 : 1 and at least 602 px wide as the roadbook column, in a main window).
bool bare_with(const char *piece)
{
    return qEnvironmentVariable("QV_BARE_WITH").split(QLatin1Char(',')).contains(QLatin1String(piece));
}

int bare_start(int argc, char **argv)
{
    if (bare_with("scheme"))
        offline_tiles::register_scheme();
    QApplication app(argc, argv);
    if (bare_with("font"))
        use_interface_font();
    // The same drawing path the program chooses for its engine.
    engine_gl::choose();
    QFile f(qEnvironmentVariable("QUORVEL_PROGRAM_DIR") + QStringLiteral("/mappa.html"));
    if (!f.open(QIODevice::ReadOnly))
        return std::fprintf(stderr, "no page at %s\n", qPrintable(f.fileName())), 1;
    QString html = QString::fromUtf8(f.readAll());
    // The tile addresses, as the program gives them to the page.
    html.insert(html.indexOf(QLatin1String("<head>")) + 6,
                QStringLiteral("<script>window.QUORVEL_CONFIG={\"satellite\":\"%1\",\"labels\":\"%2\",\"outdoor\":\"%3\","
                               "\"offline\":null};</script>")
                    .arg(QLatin1String(SATELLITE), QLatin1String(LABELS), QLatin1String(OUTDOOR)));
    QMainWindow window;
    auto *view = new QWebEngineView;
    QWidget *shown = view;
    if (bare_with("column")) {
        auto *central = new QWidget;
        auto *row = new QHBoxLayout(central);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(0);
        row->addWidget(view, 2);
        auto *column = new QWidget;
        column->setMinimumWidth(602);
        column->setStyleSheet(QStringLiteral("background:#ffffff;"));
        row->addWidget(column, 1);
        window.setCentralWidget(central);
        shown = &window;
    } else if (bare_with("window")) {
        window.setCentralWidget(view);
        shown = &window;
    }
    shown->resize(bare_size());
    if (bare_with("profile"))
        view->setPage(new QWebEnginePage(MapView::profile(), view));
    view->setHtml(html, QUrl(qEnvironmentVariable("QUORVEL_CDN_BASE")));
    shown->showMaximized();
    report_loaded(shown, view, since_main.nsecsElapsed() / 1e6);
    const int status = app.exec();
    if (shown == view)
        delete view;
    return status;
}

struct Start {
    double process_ms = -1;  // from the process started to the page loaded
    double shown_ms = -1;    // from main() to the window shown, and to the page loaded
    double loaded_ms = -1;
    double main_cpu_ms = -1;  // CPU of the main thread between the two
};

Start run_child(const QString &kind, const QProcessEnvironment &env)
{
    QProcess child;
    child.setProcessEnvironment(env);
    // The engine's remarks on standard error are not part of the figures.
    child.setStandardErrorFile(QProcess::nullDevice());
    QElapsedTimer t;
    t.start();
    child.start(QCoreApplication::applicationFilePath(), {kind});
    Start s;
    QByteArray out;
    while (child.state() != QProcess::NotRunning || child.bytesAvailable() > 0) {
        child.waitForReadyRead(100);
        out += child.readAll();
        // The program may say other things first.
        const qsizetype at = out.indexOf("shown ");
        if (s.process_ms < 0 && at >= 0 && out.indexOf('\n', at) > 0)
            s.process_ms = t.nsecsElapsed() / 1e6;
        if (t.elapsed() > 120000) {
            child.kill();
            break;
        }
    }
    child.waitForFinished(5000);
    const QByteArray line = out.mid(out.indexOf("shown "));
    if (std::sscanf(line.constData(), "shown %lf loaded %lf ok, main thread %lf", &s.shown_ms, &s.loaded_ms,
                    &s.main_cpu_ms) != 3)
        std::fprintf(stderr, "%s: %s\n", qPrintable(kind), out.constData());
    return s;
}

int compare(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int runs = int_arg(argc, argv, 1, 5, 1);

    // The page's library from the local copy, reached as on the CDN; a home of its own, so
    // that the program's profile, settings and cache are the same from run to run.
    QTemporaryDir cdn, home;
    QDir lib(qEnvironmentVariableIsSet("QV_MAPLIBRE_DIR")
                 ? qEnvironmentVariable("QV_MAPLIBRE_DIR")
                 : QCoreApplication::applicationDirPath() + QStringLiteral("/../../.deps/node_modules/maplibre-gl/dist"));
    if (!lib.exists(QStringLiteral("maplibre-gl.js")))
        return std::fprintf(stderr, "no local map library at %s\n", qPrintable(lib.path())), 1;
    lib.cdUp();
    QFile::link(lib.absolutePath(), cdn.filePath(QStringLiteral("maplibre-gl@4.7.1")));

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home.filePath(QStringLiteral("cache")));
    env.insert(QStringLiteral("QUORVEL_PROGRAM_DIR"),
               QDir(QCoreApplication::applicationDirPath()).absoluteFilePath(QStringLiteral("../bin")));
    env.insert(QStringLiteral("QUORVEL_CDN_BASE"), QUrl::fromLocalFile(cdn.path() + QLatin1Char('/')).toString());
    env.insert(QStringLiteral("QUORVEL_SATELLITE_TILES"), QString::fromLatin1(SATELLITE));
    env.insert(QStringLiteral("QUORVEL_LABEL_TILES"), QString::fromLatin1(LABELS));
    env.insert(QStringLiteral("QUORVEL_OUTDOOR_TILES"), QString::fromLatin1(OUTDOOR));

    // A first start of each, not counted: the program's profile and cache are made on disk, and
    // the system's file cache holds the libraries for both.
    run_child(QStringLiteral("program"), env);
    run_child(QStringLiteral("bare"), env);
    std::vector<double> p_proc, p_gap, b_proc, b_gap;
    for (int run = 0; run < runs; ++run) {
        const Start p = run_child(QStringLiteral("program"), env);
        const Start b = run_child(QStringLiteral("bare"), env);
        if (p.loaded_ms < 0 || b.loaded_ms < 0)
            return 1;
        p_proc.push_back(p.process_ms), p_gap.push_back(p.loaded_ms - p.shown_ms);
        b_proc.push_back(b.process_ms), b_gap.push_back(b.loaded_ms - b.shown_ms);
        std::printf("  run %d: program %.0f ms (shown at %.0f, loaded %.0f later, main thread busy %.0f); "
                    "bare %.0f ms (shown at %.0f, loaded %.0f later, main thread busy %.0f)\n",
                    run + 1, p.process_ms, p.shown_ms, p.loaded_ms - p.shown_ms, p.main_cpu_ms, b.process_ms,
                    b.shown_ms, b.loaded_ms - b.shown_ms, b.main_cpu_ms);
        std::fflush(stdout);
    }
    const QSize bare = bare_size();
    std::printf("start until the map page has loaded, %d runs each in turn (ms, min and median): program %.0f %.0f; "
                "bare web view (%dx%d) %.0f %.0f; program / bare %.2f (goal < 1.1). From shown to loaded: program %.0f %.0f; "
                "bare %.0f %.0f\n",
                runs, minimum(p_proc), median(p_proc), bare.width(), bare.height(), minimum(b_proc), median(b_proc),
                median(p_proc) / median(b_proc),
                minimum(p_gap), median(p_gap), minimum(b_gap), median(b_gap));
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    since_main.start();
    main_epoch_ms = static_cast<double>(QDateTime::currentMSecsSinceEpoch());
    if (argc > 1 && std::strcmp(argv[1], "program") == 0)
        return program_start(argc, argv);
    if (argc > 1 && std::strcmp(argv[1], "bare") == 0)
        return bare_start(argc, argv);
    return compare(argc, argv);
}
