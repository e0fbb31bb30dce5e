// Benchmark: the start of the program until its map page has loaded, beside a bare web view
// loading the same page. Each start is a process of its own, the two kinds in turn; timed from
// the process started until the page's loadFinished. Run under Xvfb.
//   bench_start [runs]    the comparison (five runs of each by default)
//   bench_start program   one start of the program's window, as main() makes it
//   bench_start bare      one start of a bare QWebEngineView showing the page
// QV_BENCH_TRACE=1 on a single start also prints the page's own timeline (navigation, fetch,
// document parsed, load event) in ms since main().
#include "shell/main_window.h"
#include "shell/startup.h"
#include "bench/bench_support.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <cstdio>
#include <cstring>
#include <vector>

using namespace benchsupport;

namespace {

QElapsedTimer since_main;
double main_epoch_ms = 0;  // the wall clock at main(), for the page's own times

// Tile servers that refuse at once: no network weighs on either start.
constexpr const char *SATELLITE = "http://127.0.0.1:9/sat/{z}/{y}/{x}";
constexpr const char *LABELS = "http://127.0.0.1:9/lab/{z}/{y}/{x}";
constexpr const char *OUTDOOR = "http://127.0.0.1:9/out/{z}/{x}/{y}.png";

// Prints when the window was shown and the page loaded (ms since main()), and the CPU time the
// main thread (the web engine's browser side runs there too) spent between the two.
void report_loaded(QWidget *window, QWebEngineView *view, double shown_ms)
{
    const double cpu_at_show = cpu_ms();
    QObject::connect(view, &QWebEngineView::loadFinished, window, [view, shown_ms, cpu_at_show](bool ok) {
        std::printf("shown %.1f loaded %.1f %s, main thread %.1f ms\n", shown_ms, since_main.nsecsElapsed() / 1e6,
                    ok ? "ok" : "failed", cpu_ms() - cpu_at_show);
        std::fflush(stdout);
        if (!qEnvironmentVariableIsSet("QV_BENCH_TRACE")) {
            QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(0); });
            return;
        }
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

int bare_start(int argc, char **argv)
{
    QApplication app(argc, argv);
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
    QWebEngineView view;
    view.setHtml(html, QUrl(qEnvironmentVariable("QUORVEL_CDN_BASE")));
    view.showMaximized();
    report_loaded(&view, &view, since_main.nsecsElapsed() / 1e6);
    return app.exec();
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
    std::printf("start until the map page has loaded, %d runs each in turn (ms, min and median): program %.0f %.0f; "
                "bare web view %.0f %.0f; program / bare %.2f (goal < 1.1). From shown to loaded: program %.0f %.0f; "
                "bare %.0f %.0f\n",
                runs, minimum(p_proc), median(p_proc), minimum(b_proc), median(b_proc), median(p_proc) / median(b_proc),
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
