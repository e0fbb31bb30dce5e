// The file commands over a bare document, no window: what they ask of the window is the hooks.
#include "ui/files/file_commands.h"
#include "shell/main_window.h"  // the Seams the doubles fill; no window is built
#include "support/fake_seams.h"
#include "support/track_fixtures.h"
#include "track/store.h"

#include <QFile>
#include <QTemporaryDir>
#include <QWidget>
#include <QtTest>

#include <nlohmann/json.hpp>

class TestFileCommands : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> tmp;
    std::unique_ptr<QWidget> window;
    std::unique_ptr<RoadbookDocument> doc;
    FakeSeams fakes;
    AppConfig config;
    FileCommands *files = nullptr;
    QString title = QStringLiteral("Giro del Lago");
    QStringList opened_titles;   // every call of the rebuild hook
    int commits = 0;

    void make()
    {
        tmp = std::make_unique<QTemporaryDir>();
        window = std::make_unique<QWidget>();
        doc = std::make_unique<RoadbookDocument>();
        fakes = FakeSeams();
        config = fakes.seams().config.value_or(AppConfig());
        opened_titles.clear();
        commits = 0;
        FileCommands::Hooks hooks;
        hooks.commit_open_text = [this] { ++commits; };
        hooks.language = [] { return QStringLiteral("en"); };
        hooks.title = [this] { return title; };
        hooks.km_text = [] { return QStringLiteral("1.23"); };
        hooks.metrics = [this] { return metrics::compute_waypoint_metrics(doc->database_traccia()); };
        hooks.road_type_style_of = [](const Json &) { return Json(); };
        hooks.show_opened = [this](const QString &t, LongWork &) { opened_titles << t; };
        hooks.status = [](const QString &) {};
        hooks.message = [](const QString &, int) {};
        files = new FileCommands(window.get(), *doc, fakes.prompter, fakes.progress, config, std::move(hooks));
        doc->start_new(fixtures::track(5, {0, 2, 4}, [](int i) { return gpx::LatLon{45.0 + i * 0.001, 7.0}; }),
                       QStringLiteral("giro"), title, 3);
    }

private slots:
    // Saved, then opened over a changed document: the file holds the title the window shows,
    // the document takes the saved track back and the window is rebuilt once, with that title.
    void save_then_open_round_trip()
    {
        make();
        const QString file = tmp->filePath(QStringLiteral("giro.json"));
        fakes.prompter->files.push_back(file);
        QVERIFY(files->salva_roadbook());
        QVERIFY(!doc->file_modificato_flag());
        QCOMPARE(files->last_roadbook_path(), file);
        QFile f(file);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const Json saved = Json::parse(f.readAll().toStdString());
        QCOMPARE(QString::fromStdString(saved["meta"]["titolo"].get<std::string>()), title);

        doc->delete_point(1, QStringLiteral("del"));
        QCOMPARE(int(doc->database_traccia().size()), 4);
        fakes.prompter->answers.push_back(QMessageBox::No);   // the changes are dropped
        files->apri_roadbook(file);
        QCOMPARE(opened_titles, QStringList{title});
        QCOMPARE(int(doc->database_traccia().size()), 5);
        QCOMPARE(store::count_waypoints(doc->database_traccia()), 3);
        QVERIFY(!doc->file_modificato_flag());
        QCOMPARE(commits, 2);   // the typed text goes in before each command
    }

    // Cancel on the save question leaves the changed document and the window as they were.
    void open_cancelled_at_the_question()
    {
        make();
        const QString file = tmp->filePath(QStringLiteral("giro.json"));
        fakes.prompter->files.push_back(file);
        QVERIFY(files->salva_roadbook());
        doc->delete_point(1, QStringLiteral("del"));
        files->set_last_roadbook_path(QString());
        fakes.prompter->answers.push_back(QMessageBox::Cancel);
        files->apri_roadbook(file);
        QVERIFY(opened_titles.isEmpty());
        QVERIFY(doc->file_modificato_flag());
        QCOMPARE(int(doc->database_traccia().size()), 4);
        QVERIFY(files->last_roadbook_path().isEmpty());
    }
};

QTEST_MAIN(TestFileCommands)
#include "tst_file_commands_widgets.moc"
