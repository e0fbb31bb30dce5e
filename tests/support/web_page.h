// Web-test support: a main window on the real map page with the local map library, scripts run and awaited.
#pragma once

#include "shell/main_window.h"
#include "support/fake_seams.h"
#include "support/page_script.h"
#include "track/gpx.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QWebEngineView>
#include <QtTest>

#include <memory>
#include <vector>

// A web test derives from this next to QObject; the members are what its test functions use.
class RealMapWindow {
protected:
    QTemporaryDir cdn;
    FakeSeams fakes;
    std::unique_ptr<MainWindow> w;

    // Builds the window on the real page and shows it. A helper's failed check does not stop
    // the caller: test QTest::currentTestFailed() after it.
    void open_window()
    {
        QVERIFY(cdn.isValid());
        // The page asks for maplibre-gl@4.7.1/dist/... relative to its base address, as on the CDN.
        QDir lib(QStringLiteral(QV_MAPLIBRE_DIR));
        QVERIFY2(lib.exists(QStringLiteral("maplibre-gl.js")), "run scripts/setup for the local map library");
        lib.cdUp();
        QVERIFY(QFile::link(lib.absolutePath(), cdn.filePath(QStringLiteral("maplibre-gl@4.7.1"))));
        // The page's own scripts beside it come from the program folder.
        QVERIFY(QFile::link(QStringLiteral(QV_PROGRAM_DIR "/stage_layers.js"), cdn.filePath(QStringLiteral("stage_layers.js"))));

        Seams s = fakes.seams();
        s.map_page = nullptr;  // the web view's own page
        s.load_map_page = true;
        s.config->cdn_base = QUrl::fromLocalFile(cdn.path() + QLatin1Char('/')).toString();
        // Tiles that always fail: the page must work without imagery.
        s.config->satellite_tiles = QStringLiteral("http://127.0.0.1:9/sat/{z}/{y}/{x}");
        s.config->label_tiles = QStringLiteral("http://127.0.0.1:9/lab/{z}/{y}/{x}");
        s.config->outdoor_tiles = QStringLiteral("http://127.0.0.1:9/out/{z}/{x}/{y}.png");
        w = std::make_unique<MainWindow>(s);
        QVERIFY(!w->startup_failed());
        w->resize(1400, 900);
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
    }

    // The start of a web test: settings of its own, the window on the real page, and `ready`
    // true in the page. Test QTest::currentTestFailed() after it.
    void open_window_on_map(const QString &ready = QStringLiteral("window.map && map.getSource('track-points')"))
    {
        isolate_user_settings();
        open_window();
        if (QTest::currentTestFailed())
            return;
        QVERIFY2(wait_for(ready), "the map did not load");
    }

    // Runs a script in the page's main world and waits for its result.
    QVariant js(const QString &script, int timeout_ms = 5000) { return run_page_script(*w, script, timeout_ms); }

    // Polls an expression until it is true.
    bool wait_for(const QString &expr, int timeout_ms = 20000) { return wait_for_page(*w, expr, timeout_ms); }

    // n points going north-east from (45, 7), stored as a GPX load stores them; the tests'
    // views are centred on them.
    static TrackStore sample_store(int n)
    {
        std::vector<gpx::LatLon> pts;
        for (int i = 0; i < n; ++i)
            pts.push_back({45.0 + 0.001 * i, 7.0 + 0.0015 * i});
        return gpx::make_store(pts);
    }

    // Pixel of a track point in the view.
    QPoint project(int i)
    {
        const QVariant v = js(QStringLiteral(
            "(function(){var c=map.getSource('track-points')._data.features[%1].geometry.coordinates;"
            "var p=map.project(c);return [p.x,p.y];})()").arg(i));
        const QVariantList l = v.toList();
        return l.size() == 2 ? QPoint(qRound(l[0].toDouble()), qRound(l[1].toDouble())) : QPoint(-1, -1);
    }

    // The engine's own render widget when it has one: the widget a user's click or key reaches.
    QWidget *map_widget() const { return w->ui().web->focusProxy() ? w->ui().web->focusProxy() : w->ui().web; }

    // Clicks track point i on screen; the page must then hold it as the one selected point.
    void click_point(int i)
    {
        const QPoint p = project(i);
        QVERIFY(w->ui().web->rect().contains(p));
        QTest::mouseClick(map_widget(), Qt::LeftButton, {}, p);
        QVERIFY(wait_for(QStringLiteral("map.getSource('selected-point')._data.features.length===1")));
        QCOMPARE(js(QStringLiteral("map.getSource('selected-point')._data.features[0].properties.id")).toInt(), i);
    }
};
