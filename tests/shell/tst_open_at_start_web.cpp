// A file named on the command line reaches the map: the window opens it once its page has
// loaded, not while the page's first document is still coming, which drops what it is sent.
#include "shell/command_line.h"
#include "support/files.h"
#include "support/web_page.h"

#include <QtTest>

#include <nlohmann/json.hpp>

class TstOpenAtStartWeb : public QObject, RealMapWindow {
    Q_OBJECT

private slots:
    void the_track_of_a_file_given_at_start_is_on_the_map()
    {
        isolate_user_settings();
        const QString sample = QStringLiteral(QV_PROGRAM_DIR "/samples/anello_erg.json");
        const auto doc = nlohmann::json::parse(read_all(sample).toStdString());
        const int points = int(doc.at("track").size());
        QVERIFY(points > 1);
        open_window();
        QVERIFY(!QTest::currentTestFailed());
        // As main() does: right after the window is built, before the event loop has run.
        command_line::open_given_files_when_ready(*w, {sample});
        QVERIFY2(wait_for(QStringLiteral("window.map && map.getSource('track-points') && "
                                         "map.getSource('track-points')._data.features.length === %1").arg(points),
                          30000),
                 "the track never reached the map");
        QCOMPARE(int(w->database_traccia().size()), points);
    }
};

QTEST_MAIN(TstOpenAtStartWeb)
#include "tst_open_at_start_web.moc"
