// The map page with no network: the shipped map library, an MBTiles base map, the whole track in view, and a renderer that dies.
#include "app/added_texts.h"
#include "tests/support/documents.h"
#include "support/mbtiles.h"
#include "support/web_page.h"
#include "track/map_bridge.h"
#include "ui/map/offline_tiles.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QScreen>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QWebEngineView>
#include <QStatusBar>
#include <QWebEnginePage>
#include <QtTest>

#include <csignal>
#include <cmath>

class TestOfflineMapWeb : public QObject, RealMapWindow {
    Q_OBJECT

    QTemporaryDir tmp;

    // A window on the real page, configured as the program configures itself (not on the
    // shared helper's copied library), except for the given offline file.
    void open(const QString &offline = QString())
    {
        w.reset();
        qputenv("QUORVEL_PROGRAM_DIR", QV_PROGRAM_DIR);
        qunsetenv("QUORVEL_CDN_BASE");
        Seams s = fakes.seams();
        s.config = AppConfig::load();
        s.config->offline_tiles = offline;
        s.map_page = nullptr;
        s.load_map_page = true;
        w = std::make_unique<MainWindow>(s);
        QVERIFY(!w->startup_failed());
        w->resize(1400, 900);
        w->show();
        w->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(w.get()));
        QVERIFY2(wait_for(QStringLiteral("window.map && map.getSource('track-points') && map.loaded()")),
                 "the map did not load");
    }

    // What the screen shows at a pixel of the map view.
    QColor screen_at(const QPoint &p)
    {
        const QPoint g = w->ui().web->mapToGlobal(p);
        const QImage img = w->screen()->grabWindow(0, g.x(), g.y(), 1, 1).toImage();
        return img.isNull() ? QColor() : img.pixelColor(0, 0);
    }

    static bool near(const QColor &a, const QColor &b, int tol = 30)
    {
        return std::abs(a.red() - b.red()) <= tol && std::abs(a.green() - b.green()) <= tol
            && std::abs(a.blue() - b.blue()) <= tol;
    }

    QPoint project(double lon, double lat)
    {
        const QVariantList l = js(QStringLiteral("(function(){var p=map.project([%1,%2]);return [p.x,p.y];})()")
                                      .arg(lon, 0, 'g', 17).arg(lat, 0, 'g', 17)).toList();
        return l.size() == 2 ? QPoint(qRound(l[0].toDouble()), qRound(l[1].toDouble())) : QPoint(-1, -1);
    }

    void settle() { QVERIFY(wait_for(QStringLiteral("!map.isMoving() && map.loaded()"), 30000)); QTest::qWait(300); }

    void show_track(const TrackStore &db)
    {
        documents::start(w->document(), db);
        w->show_new_document(w->document().titolo());
        w->rebuild_notes_from_db();
        w->invia_traccia_a_mappa();
        QVERIFY(wait_for(QStringLiteral("map.getSource('track-points')._data.features.length===%1").arg(db.size())));
        // The open leaves its recentring for the map's next idle: it comes now, not later over
        // a view the test sets.
        js(QStringLiteral("map.fire('idle');true"));
        settle();
    }

    // Web Mercator, written out here: the west edge of tile column x and the north edge of
    // row y at zoom z.
    static double tile_lon(double x, int z) { return x / std::pow(2.0, z) * 360.0 - 180.0; }
    static double tile_lat(double y, int z)
    {
        const double n = M_PI * (1.0 - 2.0 * y / std::pow(2.0, z));
        return std::atan(std::sinh(n)) * 180.0 / M_PI;
    }

private slots:
    void initTestCase() { isolate_user_settings(); }
    void cleanupTestCase() { if (w) w->document().mark_saved(); w.reset(); }

    void the_page_loads_its_library_from_the_program_folder_with_no_network()
    {
        open();
        if (QTest::currentTestFailed())
            return;
        QVERIFY(js(QStringLiteral("typeof maplibregl!=='undefined'")).toBool());
        const QString lib = js(QStringLiteral("document.querySelector('script[src*=\"maplibre-gl.js\"]').src")).toString();
        QCOMPARE(lib, QUrl::fromLocalFile(QStringLiteral(QV_PROGRAM_DIR "/maplibre-gl@4.7.1/dist/maplibre-gl.js")).toString());
        QVERIFY(QFile::exists(QStringLiteral(QV_PROGRAM_DIR "/maplibre-gl@4.7.1/dist/LICENSE.txt")));

        // The track is drawn on the plain background, the only thing there is offline.
        show_track(gpx::make_store({{45.0, 7.0}, {45.002, 7.003}, {45.004, 7.006}}));
        js(QStringLiteral("map.jumpTo({center:[7.003,45.002],zoom:15});true"));
        settle();
        const QPoint a = project(7.0, 45.0), b = project(7.003, 45.002);
        const QPoint mid = (a + b) / 2;
        QVERIFY2(near(screen_at(mid), QColor(0x00, 0xe5, 0xff), 40), qPrintable(screen_at(mid).name()));
        QVERIFY2(near(screen_at(mid + QPoint(0, 80)), QColor(0xd8, 0xd3, 0xc4), 12), qPrintable(screen_at(mid + QPoint(0, 80)).name()));
    }

    void mbtiles_tiles_are_drawn_data()
    {
        QTest::addColumn<bool>("xyz");
        QTest::newRow("tms rows") << false;
        QTest::newRow("xyz rows") << true;
    }

    void mbtiles_tiles_are_drawn()
    {
        QFETCH(bool, xyz);
        const int z = 10, x = 531, y = 368;
        const QString file = tmp.filePath(xyz ? "xyz.mbtiles" : "tms.mbtiles");
        QVERIFY(mbtiles_fixture::write(file, {{z, x, y, Qt::red, "PNG"}, {z, x, y + 1, Qt::blue, "JPEG"}}, xyz));
        open(file);
        if (QTest::currentTestFailed())
            return;
        // Centred where the two tiles meet, in the middle of their column. The map's zoom counts
        // 512-pixel tiles, so zoom z - 1 shows the file's 256-pixel tiles of zoom z at their size.
        const double lon = tile_lon(x + 0.5, z), lat = tile_lat(y + 1, z);
        js(QStringLiteral("map.jumpTo({center:[%1,%2],zoom:%3});true").arg(lon, 0, 'g', 17).arg(lat, 0, 'g', 17).arg(z - 1));
        settle();
        const QPoint c = project(lon, lat);
        QVERIFY(w->ui().web->rect().contains(c));
        QTRY_VERIFY_WITH_TIMEOUT(near(screen_at(c + QPoint(0, -64)), Qt::red), 10000);
        QVERIFY2(near(screen_at(c + QPoint(0, 64)), Qt::blue), qPrintable(screen_at(c + QPoint(0, 64)).name()));
        // A tile the file lacks is empty: the background shows through.
        const QColor missing = screen_at(c + QPoint(-200, -64));
        QVERIFY2(near(missing, QColor(0xd8, 0xd3, 0xc4), 12), qPrintable(missing.name()));
    }

    void the_whole_track_comes_into_view_data()
    {
        QTest::addColumn<bool>("button");
        QTest::newRow("key F") << false;
        QTest::newRow("button under the zoom buttons") << true;
    }

    void the_whole_track_comes_into_view()
    {
        QFETCH(bool, button);
        if (!w || !w->config().offline_tiles.isEmpty())
            open();
        if (QTest::currentTestFailed())
            return;
        std::vector<gpx::LatLon> pts;
        for (int i = 0; i < 30; ++i)
            pts.push_back({31.0 + 0.004 * i + 0.01 * std::sin(i * 0.5), -4.0 + 0.007 * i});
        show_track(gpx::make_store(pts));
        double w0 = 1e9, s0 = 1e9, e0 = -1e9, n0 = -1e9;
        for (const auto &p : pts) {
            w0 = std::min(w0, p.lon); e0 = std::max(e0, p.lon);
            s0 = std::min(s0, p.lat); n0 = std::max(n0, p.lat);
        }
        js(QStringLiteral("map.jumpTo({center:[100,-30],zoom:5});true"));
        settle();
        if (button) {
            const QVariantList r = js(QStringLiteral(
                "(function(){var b=document.querySelector('button.qv-fit').getBoundingClientRect();"
                "var z=document.querySelector('.maplibregl-ctrl-zoom-out').getBoundingClientRect();"
                "return [b.left+b.width/2,b.top+b.height/2,b.top,z.bottom,b.left,z.left];})()")).toList();
            QCOMPARE(r.size(), 6);
            QVERIFY(r[2].toDouble() >= r[3].toDouble());          // under the zoom buttons
            QCOMPARE(r[4].toDouble(), r[5].toDouble());           // in their column
            QTest::mouseClick(map_widget(), Qt::LeftButton, {}, QPoint(qRound(r[0].toDouble()), qRound(r[1].toDouble())));
        } else {
            map_widget()->setFocus();
            QTest::keyClick(map_widget(), Qt::Key_F);
        }
        QVERIFY(wait_for(QStringLiteral("Math.abs(map.getCenter().lng-100)>1")));
        settle();
        const QVariantList b = js(QStringLiteral("(function(){var b=map.getBounds();return [b.getWest(),b.getSouth(),b.getEast(),b.getNorth()];})()")).toList();
        QCOMPARE(b.size(), 4);
        QVERIFY(b[0].toDouble() <= w0 && b[1].toDouble() <= s0 && b[2].toDouble() >= e0 && b[3].toDouble() >= n0);
        // A small margin: the track fills most of the view one way or the other.
        const double fill = std::max((e0 - w0) / (b[2].toDouble() - b[0].toDouble()),
                                     (n0 - s0) / (b[3].toDouble() - b[1].toDouble()));
        QVERIFY2(fill > 0.7, qPrintable(QString::number(fill)));
    }

    void a_killed_render_process_is_recovered()
    {
        if (!w || !w->config().offline_tiles.isEmpty())
            open();
        if (QTest::currentTestFailed())
            return;
        show_track(gpx::make_store({{45.0, 7.0}, {45.002, 7.003}, {45.004, 7.006}, {45.006, 7.009}}));
        js(QStringLiteral("map.getSource('selected-point').setData({type:'FeatureCollection',features:"
                          "[map.getSource('track-points')._data.features[2]]});true"));
        QTRY_COMPARE_WITH_TIMEOUT(w->map_controller().last_selection(), std::optional<int>(2), 3000);
        documents::modify(w->document());
        const size_t n = w->database_traccia().size();
        // A language other than the one the window started in: the page that comes back
        // speaks the one of the moment.
        const QString start_lang = w->current_lang();
        const QString lang = start_lang == QLatin1String("en") ? QStringLiteral("es") : QStringLiteral("en");
        QVERIFY(i18n::added(lang, "map.fit_track") != i18n::added(start_lang, "map.fit_track"));
        QVERIFY(i18n::added(lang, "map.no_webgl") != i18n::added(start_lang, "map.no_webgl"));
        w->set_language(lang);

        const qint64 pid = w->ui().web->page()->renderProcessPid();
        QVERIFY(pid > 0);
        QSignalSpy died(w->ui().web->page(), &QWebEnginePage::renderProcessTerminated);
        QCOMPARE(::kill(static_cast<pid_t>(pid), SIGKILL), 0);
        QVERIFY(died.wait(10000));

        QTRY_COMPARE_WITH_TIMEOUT(w->statusBar()->currentMessage(),
                                  i18n::added(w->current_lang(), "status.map_reloaded"), 30000);
        QVERIFY(w->ui().web->page()->renderProcessPid() != pid);
        QVERIFY(wait_for(QStringLiteral("map.getSource('track-points')._data.features.length===%1").arg(n)));
        QVERIFY(wait_for(QStringLiteral("map.getSource('selected-point')._data.features[0].properties.id===2")));
        QVERIFY(w->file_modificato_flag());
        QCOMPARE(w->database_traccia().size(), n);
        QCOMPARE(js(QStringLiteral("document.querySelector('button.qv-fit').title")).toString(),
                 i18n::added(lang, "map.fit_track"));
        // The message of a map that cannot start comes only with the page's configuration.
        QCOMPARE(js(QStringLiteral("window.QUORVEL_CONFIG.noWebgl")).toString(),
                 i18n::added(lang, "map.no_webgl"));
        w->set_language(start_lang);
        w->document().mark_saved();
    }
};

int main(int argc, char **argv)
{
    // As the program does: the tile scheme before the application. No proxy answers, so
    // nothing outside this machine can be reached.
    offline_tiles::register_scheme();
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", qgetenv("QTWEBENGINE_CHROMIUM_FLAGS") + " --proxy-server=127.0.0.1:9");
    QApplication app(argc, argv);
    TestOfflineMapWeb t;
    return QTest::qExec(&t, argc, argv);
}

#include "tst_offline_map_web.moc"
