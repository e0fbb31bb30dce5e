// The OpenRally import command: its key, the save question of Open, the new document it shows,
// the files it refuses without touching the document, and the same import from the command line.
#include "app/added_texts.h"
#include "notes/roadbook_file.h"
#include "shell/main_window.h"
#include "support/actions.h"
#include "support/documents.h"
#include "support/fake_seams.h"
#include "support/window_in_folder.h"
#include "support/files.h"
#include "support/run_program.h"
#include "support/track_fixtures.h"

#include <QAction>
#include <QDir>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QtTest>

Q_DECLARE_METATYPE(QMessageBox::StandardButton)

namespace {

QString sample(const QString &name) { return QStringLiteral(QV_OPENRALLY_DIR "/samples/") + name; }

} // namespace

class TestOpenRallyImportCommand : public QObject, WindowInFolder {
    Q_OBJECT


    QString title() const { return w->tx(QStringLiteral("import.title")); }

    void write(const QString &rel, const QByteArray &bytes)
    {
        QFile f(path(rel));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }

private slots:
    void initTestCase() { isolate_user_settings(); }

    void init()
    {
        open_window(fixtures::track(6, {0, 2, 5}, [](int i) { return gpx::LatLon{45.0 + i * 0.001, 7.0}; }),
                    QStringLiteral("Giro del Lago"));
    }
    void cleanup() { close_window(); }

    // A window key of its own, on no menu, taken by no other action; it opens the file dialog.
    void key_outside_the_menus()
    {
        QAction *act = w->ui().act_importa_openrally;
        const QString why = not_a_key_of_its_own(*w, act, QKeySequence(QStringLiteral("Ctrl+Shift+I")));
        QVERIFY2(why.isEmpty(), qPrintable(why));
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        w->activateWindow();
        QTest::keyClick(w.get(), Qt::Key_I, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(ask().count(QStringLiteral("open_file")), 1);
        QCOMPARE(ask().last(QStringLiteral("open_file"))->title, title());
        QCOMPARE(ask().last(QStringLiteral("open_file"))->extra, QStringLiteral("OpenRally GPX (*.gpx)"));
        QCOMPARE(i18n::added(QStringLiteral("it"), QStringLiteral("import.title")), QStringLiteral("Importa OpenRally GPX"));
        QCOMPARE(i18n::added(QStringLiteral("es"), QStringLiteral("import.title")), QStringLiteral("Importar OpenRally GPX"));
    }

    // The new document: the sample's track, notes, title and stage data, shown in the window.
    void imports_a_new_document()
    {
        ask().files.push_back(sample(QStringLiteral("png-tulips-metric.gpx")));
        w->importa_openrally();
        QCOMPARE(ask().count(QStringLiteral("warning")), 0);
        QCOMPARE(int(w->document().database_traccia().size()), 600);
        QCOMPARE(w->document().note_totali(), 7);
        QCOMPARE(w->ui().title_edit->text(), QStringLiteral("Merzouga loop & dunes"));
        QCOMPARE(w->document().database_traccia()[80]->testo, QStringLiteral("Pista a dx & cap 74"));
        QCOMPARE(w->document().database_traccia()[80]->cap_hdr, Json(74));
        QCOMPARE(w->statusBar()->currentMessage(),
                 w->tx(QStringLiteral("import.done"),
                       {{QStringLiteral("file"), QStringLiteral("png-tulips-metric.gpx")}, {QStringLiteral("n"), 7}}));
        QVERIFY(!w->document().file_modificato_flag());
        QVERIFY(w->file_commands().last_roadbook_path().isEmpty());
    }

    // The Stage menu offers the removal of another editor's drawing only where there is one;
    // the removal is one undoable step.
    void stage_menu_removes_the_drawing()
    {
        ask().files.push_back(sample(QStringLiteral("png-tulips-metric.gpx")));
        w->importa_openrally();
        const QString label = w->tx(QStringLiteral("stage.remove_picture"));
        const auto entries = [&](int num) {
            QMenu menu;
            w->fill_stage_menu_for(num, menu);
            QList<QAction *> found;
            for (QAction *a : menu.actions())
                if (a->text() == label)
                    found << a;
            return found.size();
        };
        QCOMPARE(entries(2), 1);
        const TrackPointPtr p = w->document().database_traccia()[80];
        const Json kept = p->picture;
        QVERIFY(kept.contains("tulip") && kept.contains("notes"));
        const int steps = w->document().undo_stack().count();
        {
            QMenu menu;
            w->fill_stage_menu_for(2, menu);
            menu.actions().back()->trigger();
        }
        QVERIFY(p->picture.is_null());
        QCOMPARE(w->document().undo_stack().count(), steps + 1);
        QCOMPARE(entries(2), 0);
        w->document().undo_stack().undo();
        QCOMPARE(p->picture, kept);
        QCOMPARE(entries(2), 1);
    }

    // A waypoint off the track is attached all the same, and the user is told in one box.
    void far_waypoint_reported()
    {
        // Track north along 7.000 E; the waypoint 0.001 degrees east of its middle point, 78.6 m
        // (6371 km * 0.001 * pi / 180 * cos 45.002).
        QByteArray gpx = "<gpx xmlns=\"http://www.topografix.com/GPX/1/1\" "
                         "xmlns:o=\"http://www.openrally.org/xmlschemas/GpxExtensions/v1.0.3\">"
                         "<wpt lat=\"45.002\" lon=\"7.001\"><extensions><o:distance>0.22</o:distance></extensions></wpt>"
                         "<trk><trkseg>";
        for (int i = 0; i <= 4; ++i)
            gpx += "<trkpt lat=\"45.00" + QByteArray::number(i) + "\" lon=\"7\"/>";
        gpx += "</trkseg></trk></gpx>";
        write(QStringLiteral("far.gpx"), gpx);
        ask().files.push_back(path(QStringLiteral("far.gpx")));
        w->importa_openrally();
        QCOMPARE(ask().count(QStringLiteral("warning")), 0);
        QCOMPARE(ask().count(QStringLiteral("information")), 1);
        const auto *box = ask().last(QStringLiteral("information"));
        QCOMPARE(box->title, title());
        QCOMPARE(box->text, w->tx(QStringLiteral("import.far"), {{QStringLiteral("n"), 1}, {QStringLiteral("m"), 79}}));
        QVERIFY(w->document().database_traccia()[2]->is_waypoint());
        QCOMPARE(w->document().note_totali(), 3);
    }

    void save_question_data()
    {
        QTest::addColumn<QMessageBox::StandardButton>("answer");
        QTest::addColumn<bool>("imported");
        QTest::newRow("no: import without saving") << QMessageBox::No << true;
        QTest::newRow("cancel: nothing") << QMessageBox::Cancel << false;
    }
    void save_question()
    {
        QFETCH(QMessageBox::StandardButton, answer);
        QFETCH(bool, imported);
        w->document().add_waypoint(1, QStringLiteral("W"));
        ask().answers.push_back(answer);
        ask().files.push_back(sample(QStringLiteral("draft-namespace.gpx")));
        w->importa_openrally();
        const auto *q = ask().last(QStringLiteral("question"));
        QVERIFY(q);
        QCOMPARE(q->title, QStringLiteral("Modifica in corso"));
        QCOMPARE(ask().count(QStringLiteral("open_file")), imported ? 1 : 0);
        QCOMPARE(int(w->document().database_traccia().size()), imported ? 200 : 6);
    }

    // A refused file: one warning that names it, and the document as it was.
    void refusals_leave_the_document_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("key");
        QTest::newRow("not a GPX") << QByteArray("{}") << "import.not_gpx";
        QTest::newRow("no OpenRally waypoint")
            << QByteArray("<gpx xmlns=\"http://www.topografix.com/GPX/1/1\"><trk><trkseg>"
                          "<trkpt lat=\"1\" lon=\"2\"/></trkseg></trk></gpx>")
            << "import.no_waypoint";
        QTest::newRow("missing") << QByteArray() << "import.unreadable";
    }
    void refusals_leave_the_document()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, key);
        if (!bytes.isEmpty())
            write(QStringLiteral("in.gpx"), bytes);
        const TrackPointPtr first = w->document().database_traccia().front();
        ask().files.push_back(path(QStringLiteral("in.gpx")));
        w->importa_openrally();
        QCOMPARE(ask().count(QStringLiteral("warning")), 1);
        const auto *warn = ask().last(QStringLiteral("warning"));
        QCOMPARE(warn->title, title());
        // The message up to the reader's own words.
        const QString before = w->tx(key).section(QStringLiteral("{err}"), 0, 0).replace(QStringLiteral("{file}"), QStringLiteral("in.gpx"));
        QVERIFY2(before.startsWith(QStringLiteral("in.gpx")), qPrintable(before));
        QVERIFY2(warn->text.startsWith(before), qPrintable(warn->text));
        QCOMPARE(int(w->document().database_traccia().size()), 6);
        QCOMPARE(w->document().database_traccia().front(), first);
        QCOMPARE(w->ui().title_edit->text(), QStringLiteral("Giro del Lago"));
    }

    // The command line: exit 0 and a roadbook the window opens with the same notes; exit 2 and
    // one line naming the file otherwise.
    void batch_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("err");   // in standard error, empty: nothing there
        QTest::addColumn<int>("notes");     // in the roadbook written, -1: none written
        QTest::newRow("a sample") << QStringList{"--import-openrally", sample("statute-units-no-track.gpx"), "out.json"}
                                  << 0 << "" << 4;
        QTest::newRow("not a GPX") << QStringList{"--import-openrally", "bad.gpx", "out.json"} << 2
                                   << "bad.gpx is not a GPX file." << -1;
        QTest::newRow("one file") << QStringList{"--import-openrally", "bad.gpx"} << 2
                                  << "--import-openrally takes two files, IN.gpx and OUT.json; given: 1" << -1;
        QTest::newRow("not a roadbook name") << QStringList{"--import-openrally", "bad.gpx", "out.gpx"} << 2
                                             << "out.gpx: the file to write must end in .json" << -1;
    }
    void help_names_the_import()
    {
        const ProgramRun r = run_program(QStringLiteral(QV_PROGRAM_DIR "/quorvel"), {"--help"}, tmp->path(), path("config"));
        QVERIFY(r.finished);
        QCOMPARE(r.status, 0);
        QVERIFY2(r.out.contains("--import-openrally"), r.out.constData());
        QVERIFY(QString::fromLocal8Bit(r.out).contains(i18n::added(QStringLiteral("en"), QStringLiteral("cli.opt.import_openrally")).left(30)));
    }

    void batch()
    {
        QFETCH(QStringList, args);
        QFETCH(int, status);
        QFETCH(QString, err);
        QFETCH(int, notes);
        write(QStringLiteral("bad.gpx"), "{\"meta\":{}}");
        const ProgramRun r = run_program(QStringLiteral(QV_PROGRAM_DIR "/quorvel"), args, tmp->path(), path("config"));
        QVERIFY(r.finished);
        QCOMPARE(r.status, status);
        if (err.isEmpty())
            QVERIFY2(r.err.isEmpty(), r.err.constData());
        else
            QVERIFY2(QString::fromLocal8Bit(r.err).contains(err), r.err.constData());
        QCOMPARE(QFileInfo::exists(path("out.json")), notes >= 0);
        if (notes < 0)
            return;
        const roadbook::OpenedRoadbook opened =
            roadbook::read_document(roadbook::read_file(path("out.json")), path("out.json"));
        int n = 0;
        for (const auto &p : opened.store)
            n += p->is_waypoint() ? 1 : 0;
        QCOMPARE(n, notes);
        QCOMPARE(opened.store[1]->testo, QStringLiteral("Note 2"));
        QCOMPARE(jsonutil::dump(opened.store[1]->stage), std::string("{\"fuel\":true}"));
    }
};

QTEST_MAIN(TestOpenRallyImportCommand)
#include "tst_openrally_import_widgets.moc"
