// The map's context menu and external viewers, and the two map style actions.
#include "shell/main_window.h"
#include "support/fake_seams.h"

#include <QAction>
#include <QClipboard>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMenu>
#include <QStatusBar>
#include <QtTest>

static const QString WAYBACK = QStringLiteral("https://wayback.example.org");
static const QString GMAPS = QStringLiteral("https://maps.example.com/");

class TestMapMenu : public QObject {
    Q_OBJECT

    FakeSeams fakes;
    std::unique_ptr<MainWindow> w;
    QStringList kml_files;

    // The page answers every coordinate reading with `reply`.
    void answer(const QVariant &reply)
    {
        fakes.map->responder = [reply](const QString &script) {
            return script.contains(QLatin1String("readCursorLngLat")) ? reply : QVariant();
        };
    }

    // Opens the menu at `pos` and picks the entry at `entry` (-1: closes it without a choice).
    QStringList pick(const QPoint &pos, int entry)
    {
        QStringList labels;
        w->_map_menu_exec = [&](QMenu *menu, const QPoint &) -> QAction * {
            for (QAction *a : menu->actions())
                labels << a->text();
            return entry >= 0 ? menu->actions().at(entry) : nullptr;
        };
        w->_menu_mappa(pos);
        return labels;
    }

private slots:
    void initTestCase() { isolate_user_settings(); }

    void init()
    {
        fakes = FakeSeams();
        Seams s = fakes.seams();
        s.config->wayback_base = WAYBACK;
        s.config->gmaps_base = GMAPS;
        w = std::make_unique<MainWindow>(s);
        w->_sel_watch->stop();
        QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    }

    void cleanup()
    {
        w.reset();
        for (const QString &f : kml_files)
            QFile::remove(f);
        kml_files.clear();
    }

    void menu_lists_the_four_entries_and_reads_the_clicked_pixel()
    {
        w->set_language(QStringLiteral("it"));
        fakes.map->scripts.clear();
        const QStringList labels = pick(QPoint(120, 80), 3);
        QCOMPARE(labels, (QStringList{w->t(QStringLiteral("map.open_earth")), w->t(QStringLiteral("map.open_wayback")),
                                      w->t(QStringLiteral("map.open_gmaps")), w->t(QStringLiteral("map.copy_coords"))}));
        QCOMPARE(labels.front(), QStringLiteral("Apri in Google Earth Pro"));
        QCOMPARE(w->_last_ctx_pos, std::optional<QPoint>(QPoint(120, 80)));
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
        QCOMPARE(w->_last_ctx_pos, std::optional<QPoint>(QPoint(5, 6)));
    }

    void without_a_right_click_the_cursor_is_read()
    {
        fakes.map->scripts.clear();
        w->_open_external(QStringLiteral("copy"));
        QCOMPARE(fakes.map->scripts,
                 QStringList{QStringLiteral("(function(){try{return window.readCursorLngLat?"
                                            "window.readCursorLngLat():null;}catch(e){return null;}})()")});
    }

    void reply_reaches_the_viewer_data()
    {
        QTest::addColumn<QVariant>("reply");
        QTest::addColumn<int>("entry");      // 0 earth, 1 wayback, 2 gmaps, 3 copy
        QTest::addColumn<QString>("url");    // expected address handed to the desktop ("" none)
        QTest::addColumn<QString>("clip");   // expected clipboard text ("" unchanged)

        const QVariant a = QStringLiteral("[7.5,45.25]");
        QTest::newRow("wayback") << a << 1
            << QStringLiteral("https://wayback.example.org/wayback/#mapCenter=7.5%2C45.25%2C17") << QString();
        QTest::newRow("gmaps") << a << 2
            << QStringLiteral("https://maps.example.com/maps/search/?api=1&query=45.25,7.5") << QString();
        QTest::newRow("copy") << a << 3 << QString() << QStringLiteral("45.250000,7.500000");
        QTest::newRow("whole numbers wayback") << QVariant(QStringLiteral("[7, 45]")) << 1
            << QStringLiteral("https://wayback.example.org/wayback/#mapCenter=7%2C45%2C17") << QString();
        QTest::newRow("whole doubles wayback") << QVariant(QStringLiteral("[7.0, 45.0]")) << 1
            << QStringLiteral("https://wayback.example.org/wayback/#mapCenter=7%2C45%2C17") << QString();
        QTest::newRow("seven decimals gmaps") << QVariant(QStringLiteral("[7.1808554, 45.1125273]")) << 2
            << QStringLiteral("https://maps.example.com/maps/search/?api=1&query=45.1125273,7.1808554") << QString();
        QTest::newRow("whole numbers copy") << QVariant(QStringLiteral("[7, 45]")) << 3
            << QString() << QStringLiteral("45.000000,7.000000");
        QTest::newRow("negative copy") << QVariant(QStringLiteral("[-70.1234564,-33.9876545]")) << 3
            << QString() << QStringLiteral("-33.987654,-70.123456");
        for (int e = 0; e < 4; ++e) {
            QTest::addRow("null %d", e) << QVariant(QStringLiteral("null")) << e << QString() << QString();
            QTest::addRow("no reply %d", e) << QVariant() << e << QString() << QString();
            QTest::addRow("malformed %d", e) << QVariant(QStringLiteral("[7.5]")) << e << QString() << QString();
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
        w->statusBar()->clearMessage();
        pick(QPoint(10, 10), entry);
        QTest::qWait(20);  // the page's reply comes later, on the event loop
        QTRY_VERIFY(!fakes.map->scripts.isEmpty());
        QCoreApplication::processEvents();

        if (url.isEmpty()) {
            QCOMPARE(int(fakes.desktop->opened.size()), 0);
        } else {
            QCOMPARE(int(fakes.desktop->opened.size()), 1);
            QCOMPARE(fakes.desktop->opened[0].toString(QUrl::FullyEncoded), url);
        }
        if (clip.isEmpty()) {
            QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("before"));
            QCOMPARE(w->statusBar()->currentMessage(), QString());
        } else {
            QCOMPARE(QGuiApplication::clipboard()->text(), clip);
            QCOMPARE(w->statusBar()->currentMessage(), QStringLiteral("Coordinate copiate: ") + clip);
        }
    }

    void copied_message_lasts_three_seconds()
    {
        w->_on_ext_coords(QStringLiteral("[7.5,45.25]"), QStringLiteral("copy"));
        QCOMPARE(w->statusBar()->currentMessage(), QStringLiteral("Coordinate copiate: 45.250000,7.500000"));
        QTest::qWait(2500);
        QCOMPARE(w->statusBar()->currentMessage(), QStringLiteral("Coordinate copiate: 45.250000,7.500000"));
        QTRY_COMPARE_WITH_TIMEOUT(w->statusBar()->currentMessage(), QString(), 1500);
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
        QTest::newRow("full precision") << QStringLiteral("[-0.1234567890123,51.5]")
                                        << QStringLiteral("-0.1234567890123") << QStringLiteral("51.5");
    }

    void earth_gets_a_kml_file()
    {
        QFETCH(QString, reply);
        QFETCH(QString, lon);
        QFETCH(QString, lat);
        w->_on_ext_coords(reply, QStringLiteral("earth"));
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
        w->_on_ext_coords(reply, QStringLiteral("earth"));
        QCOMPARE(int(fakes.desktop->opened.size()), 2);
        kml_files << fakes.desktop->opened[1].toLocalFile();
        QVERIFY(fakes.desktop->opened[1] != url);
    }

    void each_reply_keeps_its_request_kind()
    {
        // Two requests in flight: the replies arrive later, in order, each with its own kind.
        answer(QStringLiteral("[7.5,45.25]"));
        w->_open_external(QStringLiteral("gmaps"));
        w->_open_external(QStringLiteral("wayback"));
        QTRY_COMPARE(int(fakes.desktop->opened.size()), 2);
        QVERIFY(fakes.desktop->opened[0].path().startsWith(QLatin1String("/maps/search/")));
        QVERIFY(fakes.desktop->opened[1].path().startsWith(QLatin1String("/wayback/")));
    }

    void labels_action_tells_the_page()
    {
        fakes.map->scripts.clear();
        QVERIFY(w->act_toggle_etichetta->isChecked());
        w->act_toggle_etichetta->trigger();
        w->act_toggle_etichetta->trigger();
        QCOMPARE(fakes.map->scripts, (QStringList{QStringLiteral("window.toggleLabels(false)"),
                                                  QStringLiteral("window.toggleLabels(true)")}));
    }

    void outdoor_checks_labels_without_calling_the_page()
    {
        w->act_toggle_etichetta->trigger();  // labels off
        QVERIFY(!w->act_toggle_etichetta->isChecked());
        fakes.map->scripts.clear();
        w->act_map_outdoor->trigger();
        QVERIFY(w->act_toggle_etichetta->isChecked());
        QCOMPARE(fakes.map->scripts, QStringList{QStringLiteral("window.setOutdoor && window.setOutdoor()")});
    }
};

QTEST_MAIN(TestMapMenu)
#include "tst_map_menu_widgets.moc"
