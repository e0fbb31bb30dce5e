// The map view on its own, against a scripted page and a bare document: the context menu and
// the external viewers, the page set again after its web process ended, the offline base map's
// configuration and the selection watch. No main window.
#include "ui/map/map_view.h"

#include "app/added_texts.h"
#include "document/roadbook_document.h"
#include "shell/main_window.h"  // the Seams bundle fake_seams.h builds; no window is made
#include "support/fake_seams.h"
#include "support/track_fixtures.h"

#include <QAction>
#include <QClipboard>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMenu>
#include <QtTest>

#include <deque>

// init() puts these two bases into the config, and the rows of reply_reaches_the_viewer_data()
// spell the same hosts out again, so both places change together. One base ends in a slash and the
// other does not; the expected addresses have a single slash after the host in both cases.
static const QString WAYBACK = QStringLiteral("https://wayback.example.org");
static const QString GMAPS = QStringLiteral("https://maps.example.com/");
// Part of the question the view puts to a page to learn whether its map is up. The reload test
// answers scripts that contain it and drops them from its list of the work done afterwards.
static const QString READY = QStringLiteral("window.map.getSource('track-points')");

// Drives one MapView through fakes: scripts sent to the page are recorded in fakes.map, addresses
// in fakes.desktop, and the view's callbacks write into the members below. init() builds
// everything anew for each test or data row and cleanup() takes it down, so a test may change the
// config, the language or the hooks freely.
class TestMapView : public QObject {
    Q_OBJECT

    FakeSeams fakes;
    AppConfig config;
    // The view gets a lambda that returns this member, so a test can switch language after the
    // view is built and the next text asked for follows it.
    QString lang = QStringLiteral("en");
    // Text and duration in milliseconds, in the order the view reported them.
    std::vector<std::pair<QString, int>> messages;
    int move_mode_ends = 0;
    int ticks = 0;
    std::unique_ptr<QWidget> window;
    std::unique_ptr<RoadbookDocument> document;
    // Owned by the fixture: make_view() and cleanup() delete it.
    MapView *view = nullptr;
    QAction *labels = nullptr;
    // Paths are noted as soon as a test knows them, so cleanup() removes the files even when a
    // later check fails and leaves the test early.
    QStringList kml_files;

    // The page answers every coordinate reading with `reply`.
    void answer(const QVariant &reply)
    {
        // The reply is captured by value because the responder runs long after answer() has
        // returned. Both coordinate scripts match: the one for a clicked pixel names
        // readCursorLngLat too, as its fallback.
        fakes.map->responder = [reply](const QString &script) {
            return script.contains(QLatin1String("readCursorLngLat")) ? reply : QVariant();
        };
    }

    // Opens the menu at `pos` and picks the entry at `entry` (-1: closes it without a choice).
    QStringList pick(const QPoint &pos, int entry)
    {
        QStringList labels;
        // Stands in for the blocking menu. The lambda refers to locals of this call, so it holds
        // just for the menu_mappa() below; the next pick() installs its own.
        view->menu_exec = [&](QMenu *menu, const QPoint &) -> QAction * {
            for (QAction *a : menu->actions())
                labels << a->text();
            // The index follows the order of the menu: 0 earth, 1 wayback, 2 gmaps, 3 copy.
            return entry >= 0 ? menu->actions().at(entry) : nullptr;
        };
        view->menu_mappa(pos);
        return labels;
    }

    void make_view()
    {
        // A test that changes the config calls this again to get a view built with the new values.
        // The fakes and the message list are kept, so what the former view left there has to be
        // cleared by the test.
        delete view;
        view = new MapView(window.get(), *document, fakes.map, fakes.prompter, fakes.desktop, config, false,
                           {[this] { return lang; },
                            [this](const QString &text, int ms) { messages.emplace_back(text, ms); },
                            [this] { ++move_mode_ends; }, [this] { ++ticks; }});
        view->set_labels_action(labels);
        view->create_view(window.get());
    }

    int loads_of(const QStringList &scripts, const QString &needle) const
    {
        int n = 0;
        for (const QString &s : scripts)
            n += s.contains(needle) ? 1 : 0;
        return n;
    }

private slots:
    void initTestCase() { isolate_user_settings(); }

    void init()
    {
        fakes = FakeSeams();
        // A copy of the fake configuration, which the tests are free to alter.
        config = *fakes.seams().config;
        config.wayback_base = WAYBACK;
        config.gmaps_base = GMAPS;
        lang = QStringLiteral("en");
        messages.clear();
        move_mode_ends = 0;
        ticks = 0;
        window = std::make_unique<QWidget>();
        document = std::make_unique<RoadbookDocument>();
        labels = new QAction(window.get());
        labels->setCheckable(true);
        labels->setChecked(true);
        // Must be null before make_view(), which deletes whatever the pointer holds.
        view = nullptr;
        make_view();
        // A known text, so that reply_reaches_the_viewer() can tell an untouched clipboard from a
        // written one.
        QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    }

    void cleanup()
    {
        // The view goes first, as it was built on the window and the document released after it.
        // The labels action needs no delete: the window is its parent.
        delete view;
        view = nullptr;
        window.reset();
        document.reset();
        for (const QString &f : kml_files)
            QFile::remove(f);
        kml_files.clear();
    }

    // ---------------------------------------------------------------- context menu

    void menu_lists_the_four_entries_and_reads_the_clicked_pixel()
    {
        lang = QStringLiteral("it");
        fakes.map->scripts.clear();
        const QStringList labels = pick(QPoint(120, 80), 3);
        QCOMPARE(labels, (QStringList{i18n::t(lang, QStringLiteral("map.open_earth")),
                                      i18n::t(lang, QStringLiteral("map.open_wayback")),
                                      i18n::t(lang, QStringLiteral("map.open_gmaps")),
                                      i18n::t(lang, QStringLiteral("map.copy_coords"))}));
        // The comparison above has i18n::t on both sides and would hold even if t gave back the
        // bare key. This literal proves that a real Italian text arrives.
        QCOMPARE(labels.front(), QStringLiteral("Apri in Google Earth Pro"));
        QCOMPARE(view->last_ctx_pos(), std::optional<QPoint>(QPoint(120, 80)));
        // Exactly one script is sent. It asks for the clicked pixel, falls back to the cursor
        // position on a page without readLngLatAt, and yields null if the page throws.
        QCOMPARE(fakes.map->scripts,
                 QStringList{QStringLiteral(
                     "(function(){try{return window.readLngLatAt?window.readLngLatAt(120,80):"
                     "(window.readCursorLngLat?window.readCursorLngLat():null);}catch(e){return null;}})()")});
    }

    void menu_closed_without_a_choice_does_nothing()
    {
        fakes.map->scripts.clear();
        pick(QPoint(5, 6), -1);
        QVERIFY(fakes.map->scripts.isEmpty());
        // The position is recorded when the menu opens, whether or not an entry is chosen.
        QCOMPARE(view->last_ctx_pos(), std::optional<QPoint>(QPoint(5, 6)));
    }

    void without_a_right_click_the_cursor_is_read()
    {
        fakes.map->scripts.clear();
        // The view is fresh from init() and no menu was opened on it, so it has no pixel to ask
        // for and the script reads the cursor.
        view->open_external(QStringLiteral("copy"));
        QCOMPARE(fakes.map->scripts,
                 QStringList{QStringLiteral("(function(){try{return window.readCursorLngLat?"
                                            "window.readCursorLngLat():null;}catch(e){return null;}})()")});
    }

    // Replies are JSON text with the longitude first. Earth appears here with unusable replies
    // alone; its good replies write a file and are covered by earth_gets_a_kml_file().
    void reply_reaches_the_viewer_data()
    {
        QTest::addColumn<QVariant>("reply");
        QTest::addColumn<int>("entry");      // 0 earth, 1 wayback, 2 gmaps, 3 copy
        QTest::addColumn<QString>("url");    // expected address handed to the desktop ("" none)
        QTest::addColumn<QString>("clip");   // expected clipboard text ("" unchanged)

        const QVariant a = QStringLiteral("[7.5,45.25]");
        // Longitude stays first and the commas are escaped: [7.5,45.25] becomes 7.5%2C45.25%2C17.
        QTest::newRow("wayback") << a << 1
            << QStringLiteral("https://wayback.example.org/wayback/#mapCenter=7.5%2C45.25%2C17") << QString();
        // Here the order is turned round, latitude first: [7.5,45.25] becomes 45.25,7.5.
        QTest::newRow("gmaps") << a << 2
            << QStringLiteral("https://maps.example.com/maps/search/?api=1&query=45.25,7.5") << QString();
        QTest::newRow("copy") << a << 3 << QString() << QStringLiteral("45.250000,7.500000");
        QTest::newRow("whole numbers wayback") << QVariant(QStringLiteral("[7, 45]")) << 1
            << QStringLiteral("https://wayback.example.org/wayback/#mapCenter=7%2C45%2C17") << QString();
        // A whole number written as 7.0 must come out as 7, the same as in the row above.
        QTest::newRow("whole doubles wayback") << QVariant(QStringLiteral("[7.0, 45.0]")) << 1
            << QStringLiteral("https://wayback.example.org/wayback/#mapCenter=7%2C45%2C17") << QString();
        QTest::newRow("seven decimals gmaps") << QVariant(QStringLiteral("[7.1808554, 45.1125273]")) << 2
            << QStringLiteral("https://maps.example.com/maps/search/?api=1&query=45.1125273,7.1808554") << QString();
        QTest::newRow("whole numbers copy") << QVariant(QStringLiteral("[7, 45]")) << 3
            << QString() << QStringLiteral("45.000000,7.000000");
        // The clipboard text has six decimals, unlike the addresses, which keep all seven in the
        // row for gmaps. The latitude ends in a 5 at the seventh place and is expected as
        // -33.987654, so a change of rounding shows here.
        QTest::newRow("negative copy") << QVariant(QStringLiteral("[-70.1234564,-33.9876545]")) << 3
            << QString() << QStringLiteral("-33.987654,-70.123456");
        // Four unusable replies for each of the four entries, 16 rows: none may open an address,
        // touch the clipboard or report a message.
        for (int e = 0; e < 4; ++e) {
            QTest::addRow("null %d", e) << QVariant(QStringLiteral("null")) << e << QString() << QString();
            QTest::addRow("no reply %d", e) << QVariant() << e << QString() << QString();
            QTest::addRow("malformed %d", e) << QVariant(QStringLiteral("[7.5]")) << e << QString() << QString();
            // Numbers given as strings are refused, not converted.
            QTest::addRow("not numbers %d", e) << QVariant(QStringLiteral("[\"7.5\",\"45\"]")) << e << QString() << QString();
        }
    }

    void reply_reaches_the_viewer()
    {
        QFETCH(QVariant, reply);
        QFETCH(int, entry);
        QFETCH(QString, url);
        QFETCH(QString, clip);
        answer(reply);
        pick(QPoint(10, 10), entry);
        // The rows that expect nothing depend on this pause: checked at once, they would pass
        // before the reply had been handled.
        QTest::qWait(20);  // the page's reply comes later, on the event loop
        QTRY_VERIFY(!fakes.map->scripts.isEmpty());
        QCoreApplication::processEvents();

        if (url.isEmpty()) {
            QCOMPARE(int(fakes.desktop->opened.size()), 0);
        } else {
            QCOMPARE(int(fakes.desktop->opened.size()), 1);
            // Compared fully encoded, so that escapes such as %2C are part of the check.
            QCOMPARE(fakes.desktop->opened[0].toString(QUrl::FullyEncoded), url);
        }
        if (clip.isEmpty()) {
            QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("before"));
            // Opening a viewer reports nothing either: the wayback and gmaps rows come through
            // here as well.
            QVERIFY(messages.empty());
        } else {
            QCOMPARE(QGuiApplication::clipboard()->text(), clip);
            QCOMPARE(int(messages.size()), 1);
            // The text is Italian while lang is "en": this message does not follow the language
            // callback.
            QCOMPARE(messages[0].first, QStringLiteral("Coordinate copiate: ") + clip);
            QCOMPARE(messages[0].second, 3000);
        }
    }

    void earth_gets_a_kml_file_data()
    {
        QTest::addColumn<QString>("reply");
        QTest::addColumn<QString>("lon");
        QTest::addColumn<QString>("lat");
        QTest::newRow("decimals") << QStringLiteral("[7.5,45.25]") << QStringLiteral("7.5") << QStringLiteral("45.25");
        QTest::newRow("whole numbers") << QStringLiteral("[7,45]") << QStringLiteral("7") << QStringLiteral("45");
        QTest::newRow("whole doubles") << QStringLiteral("[7.0,45.0]") << QStringLiteral("7") << QStringLiteral("45");
        QTest::newRow("seven decimals") << QStringLiteral("[7.1808554,45.1125273]") << QStringLiteral("7.1808554")
                                        << QStringLiteral("45.1125273");
        // All thirteen decimals must survive into the file, where the clipboard would keep six.
        QTest::newRow("full precision") << QStringLiteral("[-0.1234567890123,51.5]")
                                        << QStringLiteral("-0.1234567890123") << QStringLiteral("51.5");
    }

    void earth_gets_a_kml_file()
    {
        QFETCH(QString, reply);
        QFETCH(QString, lon);
        QFETCH(QString, lat);
        // Hands the reply straight to the view, without the page or the event loop, so the result
        // can be checked on the next line.
        view->on_ext_coords(reply, QStringLiteral("earth"));
        QCOMPARE(int(fakes.desktop->opened.size()), 1);
        const QUrl url = fakes.desktop->opened[0];
        QVERIFY(url.isLocalFile());
        const QFileInfo fi(url.toLocalFile());
        kml_files << fi.absoluteFilePath();
        QCOMPARE(fi.absolutePath(), QFileInfo(QDir::tempPath()).absoluteFilePath());
        QVERIFY(fi.fileName().startsWith(QLatin1String("rb_cursor_")));
        QVERIFY(fi.fileName().endsWith(QLatin1String(".kml")));
        QFile f(fi.absoluteFilePath());
        QVERIFY(f.open(QIODevice::ReadOnly));
        // The file is compared as a whole, indentation included. Both values go in with one arg()
        // call, and each fills two places: the LookAt element and the point, which takes longitude
        // before latitude.
        const QString expected =
            QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                           "    <kml xmlns=\"http://www.opengis.net/kml/2.2\"><Document>\n"
                           "    <name>RB Cursor</name>\n"
                           "    <LookAt><longitude>%1</longitude><latitude>%2</latitude><range>2000</range>"
                           "<tilt>0</tilt><heading>0</heading></LookAt>\n"
                           "    <Placemark><name>Cursor</name><Point><coordinates>%1,%2,0</coordinates></Point></Placemark>\n"
                           "    </Document></kml>")
                .arg(lon, lat);
        QCOMPARE(QString::fromUtf8(f.readAll()), expected);

        // Each request leaves its own file.
        view->on_ext_coords(reply, QStringLiteral("earth"));
        QCOMPARE(int(fakes.desktop->opened.size()), 2);
        kml_files << fakes.desktop->opened[1].toLocalFile();
        QVERIFY(fakes.desktop->opened[1] != url);
    }

    void each_reply_keeps_its_request_kind()
    {
        // Two requests in flight: the replies arrive later, in order, each with its own kind.
        answer(QStringLiteral("[7.5,45.25]"));
        // Both requests get the same coordinates, so the addresses can differ only through the
        // kind kept with each request.
        view->open_external(QStringLiteral("gmaps"));
        view->open_external(QStringLiteral("wayback"));
        QTRY_COMPARE(int(fakes.desktop->opened.size()), 2);
        QVERIFY(fakes.desktop->opened[0].path().startsWith(QLatin1String("/maps/search/")));
        QVERIFY(fakes.desktop->opened[1].path().startsWith(QLatin1String("/wayback/")));
    }

    // ---------------------------------------------------------------- the page set again

    // The page is built again with the texts of the language of that moment, and once its map
    // answers it gets the track, the labels as the menu says and the selection back.
    void a_page_that_ended_is_built_again_and_given_the_document()
    {
        const QString page_path = QDir(config.program_dir).filePath(QStringLiteral("mappa.html"));
        QFile page_file(page_path);
        QVERIFY(page_file.open(QIODevice::ReadOnly));
        const QString source = QString::fromUtf8(page_file.readAll());
        QVERIFY(view->read_page(page_path));
        QStringList loaded;
        // Keeps the page text instead of loading it. A failed QCOMPARE in here leaves just the
        // lambda, so the text is stored first and the test still sees that a load took place.
        view->load_html = [&](const QString &html, const QUrl &base) {
            loaded << html;
            QCOMPARE(base, QUrl(config.cdn_base));
        };
        const TrackStore db = fixtures::track(4, {0, 3}, [](int i) { return gpx::LatLon{44.5 + i, 7.25 + i}; });
        document->start_new(db, QStringLiteral("t"), QStringLiteral("t"), 2);
        view->send_track();
        QTest::qWait(0);  // the stage drawing of the document goes before the page ends
        // Selection, labels and language are all changed after the track was first sent. The
        // rebuilt page can show them only if the view reads the state of the moment, not that of
        // the first load.
        view->controller().selection_set_by_program(2);
        labels->setChecked(false);
        lang = QStringLiteral("es");
        int asked = 0;
        // The map says it is ready at the third question: asked goes 1, 2, 3 and the answers are
        // false, false, true. The check that asked is still 3 later shows that the view stops
        // asking once it has a yes.
        fakes.map->responder = [&](const QString &s) -> QVariant {
            return s.contains(READY) ? QVariant(++asked >= 3) : QVariant();
        };
        // From here the record holds just what follows the end of the page.
        fakes.map->scripts.clear();

        view->on_process_ended(2, 9);
        QCOMPARE(move_mode_ends, 1);
        QVERIFY(loaded.isEmpty());  // after the signal, not inside it
        QTRY_COMPARE(loaded.size(), 1);
        Json cfg = Json::object();
        cfg["satellite"] = config.satellite_tiles.toStdString();
        cfg["labels"] = config.label_tiles.toStdString();
        cfg["outdoor"] = config.outdoor_tiles.toStdString();
        cfg["offline"] = nullptr;
        cfg["fitTitle"] = i18n::added(QStringLiteral("es"), QStringLiteral("map.fit_track")).toStdString();
        cfg["noWebgl"] = i18n::added(QStringLiteral("es"), QStringLiteral("map.no_webgl")).toStdString();
        cfg["noLibrary"] = i18n::added(QStringLiteral("es"), QStringLiteral("map.no_library")).toStdString();
        QString expected = source;
        // The script goes right behind the six characters of "<head>", so the configuration exists
        // before any script further down the page runs. "</" is written as "<\/", which means the
        // same inside a JSON string but keeps a value containing "</script>" from closing the
        // element early.
        expected.insert(source.indexOf(QLatin1String("<head>"), 0, Qt::CaseInsensitive) + 6,
                        QStringLiteral("<script>window.QUORVEL_CONFIG=")
                            + QString::fromStdString(cfg.dump()).replace(QLatin1String("</"), QLatin1String("<\\/"))
                            + QStringLiteral(";</script>"));
        QCOMPARE(loaded[0], expected);

        QTRY_COMPARE(int(messages.size()), 1);
        QCOMPARE(messages[0], std::make_pair(i18n::added(QStringLiteral("es"), QStringLiteral("status.map_reloaded")), 5000));
        QCOMPARE(asked, 3);
        // After the answers: the whole track, the labels off, the selection at 2, and then the
        // stage layers' drawing.
        QTRY_VERIFY(fakes.map->ran(QStringLiteral("window.setStageOverlay(")));
        // The readiness questions are left out because their number depends on the responder; the
        // four scripts that remain must come in a fixed order.
        QStringList after;
        for (const QString &s : fakes.map->scripts)
            if (!s.contains(READY))
                after << s;
        QCOMPARE(after.size(), 4);
        QVERIFY(after[3].startsWith(QStringLiteral("window.setStageOverlay&&window.setStageOverlay({\"circles\":")));
        QVERIFY(after[0].startsWith(QStringLiteral("window.loadTrack(")));
        // Each point reads latitude, longitude, waypoint flag: i=0 gives 44.5,7.25,1 and i=1 gives
        // 45.5,8.25,0. The flag is 1 at 0 and 3, the waypoints the track was made with.
        for (int i = 0; i < 4; ++i)
            QVERIFY(after[0].contains(QStringLiteral("%1,%2,%3").arg(44.5 + i).arg(7.25 + i).arg(i == 0 || i == 3 ? 1 : 0)));
        QCOMPARE(after[1], QStringLiteral("window.toggleLabels(false)"));
        QVERIFY(after[2].contains(QStringLiteral("var i=2;")));
        QCOMPARE(view->controller().last_selection(), std::optional<int>(2));
    }

    // A page that ends again and again is not set again for ever: three times within a minute
    // at most.
    void crash_loop_stops_reloading_data()
    {
        QTest::addColumn<QList<qint64>>("times");  // when the page ended, ms
        QTest::addColumn<int>("loads");
        QTest::addColumn<bool>("stopped");
        QTest::newRow("three") << QList<qint64>{0, 1000, 2000} << 3 << false;
        // At 59000 the end at 0 still counts, so this is the fourth within the minute and it is
        // not reloaded.
        QTest::newRow("four within a minute") << QList<qint64>{0, 1000, 2000, 59000} << 3 << true;
        // At 60001 the end at 0 is more than a minute old and drops out. Those at 1000 and 2000
        // remain, so this one is the third and is reloaded.
        QTest::newRow("the first a minute before") << QList<qint64>{0, 1000, 2000, 60001} << 4 << false;
        // At 61001 the ends at 0 and 1000 have dropped out, and 2000 remains. The two new ends
        // make three, so all five are reloaded.
        QTest::newRow("two a minute before") << QList<qint64>{0, 1000, 2000, 61001, 61002} << 5 << false;
    }
    void crash_loop_stops_reloading()
    {
        QFETCH(QList<qint64>, times);
        QFETCH(int, loads);
        QFETCH(bool, stopped);
        QVERIFY(view->read_page(QDir(config.program_dir).filePath(QStringLiteral("mappa.html"))));
        int loaded = 0;
        view->load_html = [&](const QString &, const QUrl &) { ++loaded; };
        std::deque<qint64> clock(times.begin(), times.end());
        // Gives one time per ended page. The view must read the clock once for each end; a second
        // reading would shift the times and run the queue empty.
        view->clock = [&] {
            const qint64 t = clock.front();
            clock.pop_front();
            return t;
        };
        for (int i = 0; i < times.size(); ++i) {
            view->on_process_ended(1, 1);
            // The reload is put off until after the signal, so the event loop has to turn between
            // two ends for each to get its own load.
            QCoreApplication::processEvents();
        }
        QTRY_COMPARE(loaded, loads);
        // The wait above ends as soon as the count is reached; this pause would let a surplus load
        // show itself.
        QTest::qWait(50);
        QCOMPARE(loaded, loads);
        // Move mode is ended for each dead page, also for the one that is not loaded again.
        QCOMPARE(move_mode_ends, int(times.size()));
        const QString stop = i18n::added(lang, QStringLiteral("status.map_stopped"));
        bool said = false;
        for (const auto &m : messages)
            said = said || (m.first == stop && m.second == 0);
        QCOMPARE(said, stopped);
    }

    // ---------------------------------------------------------------- offline base map

    void an_offline_file_that_cannot_be_read_leaves_the_online_map()
    {
        QTemporaryDir dir;
        config.offline_tiles = dir.filePath(QStringLiteral("missing.mbtiles"));
        // Builds the view again with the changed path. Messages are cleared afterwards so that
        // just the call below is counted.
        make_view();
        messages.clear();
        QVERIFY(view->offline_page_config().is_null());
        QCOMPARE(int(messages.size()), 1);
        QCOMPARE(messages[0].second, 0);
        // The file named, then why it could not be read.
        const QString head = i18n::added(lang, QStringLiteral("status.offline_tiles_failed"),
                                         {{QStringLiteral("path"), QDir::toNativeSeparators(config.offline_tiles)},
                                          {QStringLiteral("err"), QString()}});
        // The head was made with an empty reason, so this check relies on the reason standing last
        // in the text. The longer size then proves that a reason was given.
        QVERIFY2(messages[0].first.startsWith(head), qPrintable(messages[0].first));
        QVERIFY(messages[0].first.size() > head.size());

        config.offline_tiles.clear();
        make_view();
        messages.clear();
        // With no offline file configured the result is null as well, but nothing is reported,
        // since nothing failed.
        QVERIFY(view->offline_page_config().is_null());
        QVERIFY(messages.empty());
    }

    // ---------------------------------------------------------------- selection watch

    void the_selection_watch_ticks_every_quarter_second()
    {
        // There is no timer until the watch is started.
        QVERIFY(!view->selection_watch());
        view->start_selection_watch();
        QVERIFY(view->selection_watch()->isActive());
        QCOMPARE(view->selection_watch()->interval(), 250);
        QElapsedTimer clock;
        clock.start();
        QTRY_COMPARE_WITH_TIMEOUT(ticks, 2, 2000);
        // Two ticks of 250 ms take about 500 ms; the bound of 400 leaves room for timer tolerance
        // while still catching a much shorter interval.
        QVERIFY(clock.elapsed() >= 400);
        view->selection_watch()->stop();
        const int now = ticks;
        // Longer than one interval, so a timer still running would have ticked again.
        QTest::qWait(300);
        QCOMPARE(ticks, now);
    }
};

// The main function made here creates the application object, which the widgets and the clipboard
// need, before any test runs.
QTEST_MAIN(TestMapView)
#include "tst_map_view_widgets.moc"
