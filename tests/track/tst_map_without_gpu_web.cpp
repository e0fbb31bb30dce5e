// The map on a machine without a GPU, started as the program starts: no engine switches in the
// environment (CTest gives this test none), the GL of the virtual X server, and the page must
// still draw the track.
#include "app/added_texts.h"
#include "tests/support/documents.h"
#include "shell/main_window.h"
#include "shell/startup.h"
#include "support/fake_seams.h"
#include "support/page_script.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QScreen>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineView>
#include <QtTest>

#include <memory>

static engine_gl::Choice g_choice;
static QByteArray g_flags_at_start;   // the engine's variable as the test process found it
static QByteArray g_flags_for_engine; // ... and as the engine read it

class TestMapWithoutGpuWeb : public QObject {
    Q_OBJECT

    FakeSeams fakes;
    std::unique_ptr<MainWindow> w;

    // The window on the program's own configuration and page, as scripts/run starts it; only
    // the dialogs are scripted. Tiles that always fail: the track must draw on the plain
    // background. `before_load` runs on the page before it loads.
    void open(const std::function<void(QWebEnginePage *)> &before_load = {})
    {
        w.reset();
        qputenv("QUORVEL_PROGRAM_DIR", QV_PROGRAM_DIR);
        qputenv("QUORVEL_SATELLITE_TILES", "http://127.0.0.1:9/sat/{z}/{y}/{x}");
        qputenv("QUORVEL_LABEL_TILES", "http://127.0.0.1:9/lab/{z}/{y}/{x}");
        qputenv("QUORVEL_OUTDOOR_TILES", "http://127.0.0.1:9/out/{z}/{x}/{y}.png");
        Seams s = fakes.seams();
        s.config = AppConfig::load();
        s.map_page = nullptr;
        s.load_map_page = true;
        w = std::make_unique<MainWindow>(s);
        startup::after_main_window(g_choice);
        QVERIFY(!w->startup_failed());
        if (before_load)
            before_load(w->ui().web->page());
        w->resize(1400, 900);
        w->show();
        w->activateWindow();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
    }

    // Runs a script in the page's main world and waits for its result.
    QVariant js(const QString &script, int timeout_ms = 5000) { return run_page_script(*w, script, timeout_ms); }

    // Polls an expression until it is true.
    bool wait_for(const QString &expr, int timeout_ms = 30000) { return wait_for_page(*w, expr, timeout_ms); }

    static bool near(const QColor &a, const QColor &b, int tol)
    {
        return std::abs(a.red() - b.red()) <= tol && std::abs(a.green() - b.green()) <= tol
            && std::abs(a.blue() - b.blue()) <= tol;
    }

private slots:
    void initTestCase()
    {
        isolate_user_settings();
        // What CTest promises this test: the program alone decides the engine's switches.
        QVERIFY2(g_flags_at_start.isEmpty(), g_flags_at_start.constData());
    }
    void cleanupTestCase()
    {
        if (w)
            w->document().mark_saved();
        w.reset();
    }

    void a_loaded_track_is_drawn_on_the_map()
    {
        if (qgetenv("QT_XCB_GL_INTEGRATION") == "none")
            QSKIP("needs the display's GL");
        open();
        if (QTest::currentTestFailed())
            return;
        QVERIFY2(wait_for(QStringLiteral("window.map && map.getSource('track-points') && map.loaded()")),
                 qPrintable(QStringLiteral("the map did not start (GL renderer '%1', engine switches '%2'): %3")
                                .arg(g_choice.renderer, QString::fromUtf8(g_flags_for_engine),
                                     js(QStringLiteral("document.getElementById('msg').textContent")).toString())));

        // A track of three pieces along the meridian 7 E, from 45.00 to 45.18 N.
        fakes.prompter->files.push_back(QStringLiteral(QV_TEST_DATA_DIR "/gpx/three_segments.gpx"));
        fakes.prompter->answers.push_back(QMessageBox::No);
        w->carica_gpx();
        QVERIFY(wait_for(QStringLiteral("map.getSource('track-points')._data.features.length===6")));
        js(QStringLiteral("window.fitTrack();true"));
        QVERIFY(wait_for(QStringLiteral("!map.isMoving() && map.loaded()")));
        QTest::qWait(500);

        // The screen where the map is: the line's colour along the meridian, the background
        // beside it.
        const QVariantList top = js(QStringLiteral("(function(){var p=map.project([7.0,45.0]);return [p.x,p.y];})()")).toList();
        const QVariantList bottom = js(QStringLiteral("(function(){var p=map.project([7.0,45.01]);return [p.x,p.y];})()")).toList();
        QCOMPARE(top.size(), 2);
        QCOMPARE(bottom.size(), 2);
        const QPoint a(qRound(top[0].toDouble()), qRound(top[1].toDouble()));
        const QPoint b(qRound(bottom[0].toDouble()), qRound(bottom[1].toDouble()));
        const QPoint origin = w->ui().web->mapToGlobal(QPoint(0, 0));
        const QImage shot = w->screen()->grabWindow(0, origin.x(), origin.y(), w->ui().web->width(), w->ui().web->height()).toImage();
        QVERIFY(!shot.isNull());
        const qreal dpr = shot.devicePixelRatio();
        const QColor line(0x00, 0xe5, 0xff), ground(0xd8, 0xd3, 0xc4);
        int line_pixels = 0, off_line = 0;
        for (int y = 0; y < shot.height(); ++y)
            for (int x = 0; x < shot.width(); ++x)
                if (near(shot.pixelColor(x, y), line, 40)) {
                    ++line_pixels;
                    off_line += std::abs(x / dpr - a.x()) > 8 ? 1 : 0;
                }
        // A vertical line some hundreds of pixels long and three wide, nowhere else.
        QVERIFY2(line_pixels > 300, qPrintable(QString::number(line_pixels)));
        QVERIFY2(off_line == 0, qPrintable(QString::number(off_line)));
        const QPoint mid = (a + b) / 2 * dpr;
        QVERIFY2(near(shot.pixelColor(mid), line, 40), qPrintable(shot.pixelColor(mid).name()));
        const QPoint beside = mid + QPoint(60, 0);
        QVERIFY2(near(shot.pixelColor(beside), ground, 12), qPrintable(shot.pixelColor(beside).name()));
    }

    // Where WebGL is refused all the same, the page says so in the interface language, and
    // again in the new one after a change.
    void without_webgl_the_page_says_what_to_do()
    {
        w.reset();
        QSettings(QStringLiteral("Telvik"), QStringLiteral("Quorvel")).setValue(QStringLiteral("lang"), QStringLiteral("es"));
        open([](QWebEnginePage *page) {
            QWebEngineScript no_webgl;
            no_webgl.setName(QStringLiteral("no-webgl"));
            no_webgl.setInjectionPoint(QWebEngineScript::DocumentCreation);
            no_webgl.setWorldId(QWebEngineScript::MainWorld);
            no_webgl.setSourceCode(QStringLiteral(
                "(function(){var g=HTMLCanvasElement.prototype.getContext;"
                "HTMLCanvasElement.prototype.getContext=function(k){"
                "return /webgl/i.test(k)?null:g.apply(this,arguments);};})();"));
            page->scripts().insert(no_webgl);
        });
        if (QTest::currentTestFailed())
            return;
        const QString msg = QStringLiteral("document.getElementById('msg')");
        QVERIFY(wait_for(msg + QStringLiteral(".style.display==='block'")));
        QCOMPARE(js(msg + QStringLiteral(".textContent")).toString(), i18n::added(QStringLiteral("es"), QStringLiteral("map.no_webgl")));
        QVERIFY(js(QStringLiteral("window.map===null")).toBool());

        w->set_language(QStringLiteral("en"));
        QVERIFY(wait_for(msg + QStringLiteral(".textContent.indexOf('graphics card driver')>0"), 5000));
        QCOMPARE(js(msg + QStringLiteral(".textContent")).toString(), i18n::added(QStringLiteral("en"), QStringLiteral("map.no_webgl")));
    }

    // With no GL at all (CTest runs this alone with Qt's GL integration off) the window still
    // comes up, the view drawn in software, and the page says what to do.
    void without_any_gl_the_window_comes_up_and_says_what_to_do()
    {
        if (qgetenv("QT_XCB_GL_INTEGRATION") != "none")
            QSKIP("runs in its own CTest entry, without GL");
        w.reset();
        QSettings(QStringLiteral("Telvik"), QStringLiteral("Quorvel")).setValue(QStringLiteral("lang"), QStringLiteral("it"));
        open();
        if (QTest::currentTestFailed())
            return;
        const QString msg = QStringLiteral("document.getElementById('msg')");
        QVERIFY(wait_for(msg + QStringLiteral(".style.display==='block'")));
        QCOMPARE(js(msg + QStringLiteral(".textContent")).toString(), i18n::added(QStringLiteral("it"), QStringLiteral("map.no_webgl")));
        QTest::qWait(500);
        QVERIFY(w->isVisible());
    }
};

// The program's own start, with the test run where the program shows its window.
int main(int argc, char **argv)
{
    g_flags_at_start = qgetenv(engine_gl::FLAGS_VARIABLE);
    startup::before_application();
    QApplication app(argc, argv);
    g_choice = startup::after_application();
    g_flags_for_engine = qgetenv(engine_gl::FLAGS_VARIABLE);
    TestMapWithoutGpuWeb t;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&t, argc, argv);
}

#include "tst_map_without_gpu_web.moc"
