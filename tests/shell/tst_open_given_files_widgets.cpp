// Files named on the command line open as files dropped on the window: a track loads as Load
// GPX loads it, a roadbook opens as Open does, relative names from the working folder, and
// anything else is refused in the status line.
#include "app/added_texts.h"
#include "tests/support/documents.h"
#include "shell/command_line.h"
#include "shell/main_window.h"
#include "support/fake_seams.h"
#include "support/files.h"

#include <QDir>
#include <QLineEdit>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QXmlStreamReader>
#include <QtTest>

#include <nlohmann/json.hpp>

class TstOpenGivenFilesWidgets : public QObject {
    Q_OBJECT

    FakeSeams fakes;
    std::unique_ptr<MainWindow> w;
    QTemporaryDir tmp;
    QString old_cwd;

    static int trkpt_count(const QString &path)
    {
        QXmlStreamReader x(read_all(path));
        int n = 0;
        while (!x.atEnd())
            n += x.readNext() == QXmlStreamReader::StartElement && x.name() == QLatin1String("trkpt") ? 1 : 0;
        return n;
    }

private slots:
    void initTestCase()
    {
        isolate_user_settings();
        QVERIFY(tmp.isValid());
        // A working folder with the files in a folder below it, named as a shell names them.
        QVERIFY(QDir().mkpath(tmp.filePath("stages/day1")));
        QVERIFY(QFile::copy(QStringLiteral(QV_TEST_DATA_DIR "/gpx/two_segments.gpx"), tmp.filePath("stages/day1/track.gpx")));
        QVERIFY(QFile::copy(QStringLiteral(QV_TEST_DATA_DIR "/roadbook/golden.json"), tmp.filePath("stages/day1/stage.json")));
        put(tmp.filePath("stages/day1/notes.txt"), "not a track");
        old_cwd = QDir::currentPath();
        QVERIFY(QDir::setCurrent(tmp.filePath("stages")));
    }

    void cleanupTestCase() { QDir::setCurrent(old_cwd); }

    void init()
    {
        fakes = FakeSeams();
        w = std::make_unique<MainWindow>(fakes.seams());
        w->resize(1400, 900);
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
    }

    void cleanup()
    {
        w->document().mark_saved();
        w.reset();
    }

    void a_track_loads_as_load_gpx_does_data()
    {
        QTest::addColumn<QString>("given");
        QTest::newRow("relative") << "day1/track.gpx";
        QTest::newRow("relative through dots") << "./day1/../day1/track.gpx";
        QTest::newRow("absolute") << tmp.filePath("stages/day1/track.gpx");
    }

    void a_track_loads_as_load_gpx_does()
    {
        QFETCH(QString, given);
        fakes.prompter->answers.push_back(QMessageBox::No);  // no reduction
        command_line::open_given_files(*w, {given});
        QTRY_COMPARE(fakes.prompter->count("question"), 1);
        // The same question Load GPX asks after a load, and no file dialog.
        QCOMPARE(fakes.prompter->last("question")->title, QStringLiteral("Riduzione punti"));
        QCOMPARE(fakes.prompter->count("open_file"), 0);
        QCOMPARE(int(w->database_traccia().size()), trkpt_count(tmp.filePath("stages/day1/track.gpx")));
        QCOMPARE(w->nome_file_gpx(), QStringLiteral("track"));
    }

    void a_roadbook_opens_as_open_does()
    {
        const QString file = tmp.filePath("stages/day1/stage.json");
        const auto doc = nlohmann::json::parse(read_all(file).toStdString());
        command_line::open_given_files(*w, {QStringLiteral("day1/stage.json")});
        QCOMPARE(w->file_commands().last_roadbook_path(), QFileInfo(file).absoluteFilePath());
        QCOMPARE(w->ui().title_edit->text(), QString::fromStdString(doc.at("meta").at("titolo").get<std::string>()));
        QCOMPARE(int(w->database_traccia().size()), int(doc.at("track").size()));
        QCOMPARE(fakes.prompter->count("open_file"), 0);
    }

    // A page that never says it has loaded (no map library, a broken page) does not keep the
    // file from opening.
    void without_a_loaded_page_the_file_opens_after_the_wait()
    {
        const QString file = QFileInfo(tmp.filePath("stages/day1/stage.json")).absoluteFilePath();
        command_line::open_given_files_when_ready(*w, {QStringLiteral("day1/stage.json")}, 300);
        QCoreApplication::processEvents();
        QVERIFY(w->file_commands().last_roadbook_path().isEmpty());
        QTRY_COMPARE(w->file_commands().last_roadbook_path(), file);
        // Once only: a second open over a modified document would ask to save first.
        documents::modify(w->document());
        QTest::qWait(400);
        QCOMPARE(fakes.prompter->count("question"), 0);
    }

    void other_files_are_refused_data()
    {
        QTest::addColumn<QStringList>("given");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("name");   // the file the refusal names
        QTest::newRow("a text file") << QStringList{"day1/notes.txt"} << "status.drop_refused" << "notes.txt";
        QTest::newRow("a file that is not there") << QStringList{"day1/gone.gpx"} << "status.drop_refused" << "gone.gpx";
        QTest::newRow("two files") << QStringList{"day1/track.gpx", "day1/stage.json"} << "status.drop_one_file" << "";
    }

    void other_files_are_refused()
    {
        QFETCH(QStringList, given);
        QFETCH(QString, key);
        QFETCH(QString, name);
        const QString expected = name.isEmpty() ? i18n::added(w->current_lang(), key)
                                                : i18n::added(w->current_lang(), key, {{"name", name}});
        command_line::open_given_files(*w, given);
        QCOMPARE(w->statusBar()->currentMessage(), expected);
        QVERIFY(w->database_traccia().empty());
        QVERIFY(fakes.prompter->calls.empty());
    }
};

QTEST_MAIN(TstOpenGivenFilesWidgets)
#include "tst_open_given_files_widgets.moc"
