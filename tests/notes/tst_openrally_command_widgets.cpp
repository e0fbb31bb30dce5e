// The OpenRally GPX export command: its key, its questions and dialogs, what it writes and how
// it refuses, through the scripted prompter.
#include "app/added_texts.h"
#include "shell/main_window.h"
#include "support/actions.h"
#include "support/documents.h"
#include "support/fake_seams.h"
#include "support/window_in_folder.h"
#include "support/files.h"
#include "support/track_fixtures.h"

#include <QAction>
#include <QDir>
#include <QLineEdit>
#include <QMenuBar>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QtTest>

// Each test opens a six-point roadbook with three notes, queues the replies the scripted prompter
// will give, runs the export command and then checks the recorded dialogs and the files in a
// temporary folder. Replies to questions wait in ask().answers and file names in ask().files, so
// they are pushed before the command runs and in the order it will ask for them. A file dialog
// that finds no name queued counts as cancelled. The metatype lets the save question's table hold
// the button to press.
Q_DECLARE_METATYPE(QMessageBox::StandardButton)

class TestOpenRallyCommand : public QObject, WindowInFolder {
    Q_OBJECT


    QString title() const { return w->tx(QStringLiteral("openrally.title")); }

    // The space after the tag name keeps the count to opening tags, one for each exported note.
    int wpts_in(const QString &file) const { return int(read_all(file).count("<wpt ")); }

private slots:
    void initTestCase() { isolate_user_settings(); }

    void init()
    {
        // Notes at points 0, 2 and 5 give the three waypoints counted below, and the title gives
        // the suggested name giro-del-lago.gpx.
        open_window(fixtures::track(6, {0, 2, 5}, [](int i) { return gpx::LatLon{45.0 + i * 0.001, 7.0}; }),
                    QStringLiteral("Giro del Lago"));
    }
    void cleanup() { close_window(); }

    void texts_in_three_languages()
    {
        QCOMPARE(i18n::added(QStringLiteral("it"), QStringLiteral("openrally.title")), QStringLiteral("Esporta OpenRally GPX"));
        QCOMPARE(i18n::added(QStringLiteral("es"), QStringLiteral("openrally.title")), QStringLiteral("Exportar OpenRally GPX"));
        QCOMPARE(i18n::added(QStringLiteral("en"), QStringLiteral("openrally.title")), QStringLiteral("Export OpenRally GPX"));
        // For these keys only the presence of a text in each language is checked, not its wording.
        for (const char *key : {"openrally.no_track", "openrally.failed", "openrally.done"})
            for (const char *lang : {"it", "es", "en"})
                QVERIFY(i18n::ADDED_TEXTS().at(QString::fromLatin1(lang)).count(QString::fromLatin1(key)));
    }

    // A window key of its own, on no menu, taken by no other action.
    void key_outside_the_menus()
    {
        QAction *act = w->ui().act_esporta_openrally;
        // The helper answers with the reason a key is not the action's own, and with an empty
        // string when it is.
        const QString why = not_a_key_of_its_own(*w, act, QKeySequence(QStringLiteral("Ctrl+Shift+D")));
        QVERIFY2(why.isEmpty(), qPrintable(why));

        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        w->activateWindow();
        // No file name is queued, so the dialog is cancelled; that it opened once, with the right
        // title, is all that counts here.
        QTest::keyClick(w.get(), Qt::Key_D, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(ask().count(QStringLiteral("save_file")), 1);
        QCOMPARE(ask().last(QStringLiteral("save_file"))->title, title());
    }

    void dialog_and_file()
    {
        w->file_commands().set_last_roadbook_path(path(QStringLiteral("rb/giro.json")));
        QDir().mkpath(path(QStringLiteral("rb")));
        // The name has no ending, so the export must add .gpx, and no file may appear under the
        // bare name.
        ask().files.push_back(path(QStringLiteral("rb/uscita")));
        w->esporta_openrally();
        QCOMPARE(ask().count(QStringLiteral("question")), 0);  // nothing unsaved
        const auto *dlg = ask().last(QStringLiteral("save_file"));
        QVERIFY(dlg);
        QCOMPARE(dlg->title, title());
        QCOMPARE(dlg->text, QDir(path(QStringLiteral("rb"))).filePath(QStringLiteral("giro-del-lago.gpx")));
        QCOMPARE(dlg->extra, QStringLiteral("OpenRally GPX (*.gpx)"));
        const QString out = path(QStringLiteral("rb/uscita.gpx"));
        QCOMPARE(wpts_in(out), 3);
        QVERIFY(!QFileInfo::exists(path(QStringLiteral("rb/uscita"))));
        const QString status = w->statusBar()->currentMessage();
        QCOMPARE(status, w->tx(QStringLiteral("openrally.done"),
                               {{QStringLiteral("n"), 3}, {QStringLiteral("file"), QDir::toNativeSeparators(out)}}));
        // The comparison above would also hold if both texts kept an unfilled placeholder, so the
        // count is looked for by itself.
        QVERIFY(status.contains(QLatin1String(" 3 ")));
        QCOMPARE(ask().count(QStringLiteral("warning")), 0);

        // A name that already ends in .gpx, in any case, is kept; an untitled roadbook is named by
        // its file, and a never saved one goes to the working folder.
        ask().files.push_back(path(QStringLiteral("rb/Second.GPX")));
        // Without a title the suggestion falls back to the roadbook's file name: giro.json gives
        // giro.gpx.
        w->ui().title_edit->clear();
        w->esporta_openrally();
        QCOMPARE(ask().last(QStringLiteral("save_file"))->text, path(QStringLiteral("rb/giro.gpx")));
        QCOMPARE(wpts_in(path(QStringLiteral("rb/Second.GPX"))), 3);
        w->file_commands().set_last_roadbook_path(QString());
        // The queue of names is used up by now, so this run ends at the dialog and only its
        // suggestion is checked.
        w->esporta_openrally();
        QCOMPARE(ask().last(QStringLiteral("save_file"))->text, QDir(QDir::currentPath()).filePath(QStringLiteral("roadbook.gpx")));
    }

    void save_question_data()
    {
        QTest::addColumn<QMessageBox::StandardButton>("answer");
        QTest::addColumn<int>("dialogs");  // save-file dialogs shown
        QTest::addColumn<bool>("exported");
        // Two dialogs because the roadbook has no file yet: the first asks where to save it, the
        // second where to export.
        QTest::newRow("yes: save, then export") << QMessageBox::Yes << 2 << true;
        QTest::newRow("no: export without saving") << QMessageBox::No << 1 << true;
        QTest::newRow("cancel: nothing") << QMessageBox::Cancel << 0 << false;
    }
    void save_question()
    {
        QFETCH(QMessageBox::StandardButton, answer);
        QFETCH(int, dialogs);
        QFETCH(bool, exported);
        // The edit marks the document, which is what brings up the question; without it the export
        // would go straight to its dialog.
        w->document().add_waypoint(1, QStringLiteral("W"));  // a change that leaves the title
        ask().answers.push_back(answer);
        // Saving comes before exporting, so its name must be first in the queue.
        if (answer == QMessageBox::Yes)
            ask().files.push_back(path(QStringLiteral("saved.json")));
        ask().files.push_back(path(QStringLiteral("out.gpx")));
        w->esporta_openrally();
        const auto *q = ask().last(QStringLiteral("question"));
        QVERIFY(q);
        QCOMPARE(q->title, title());
        QCOMPARE(q->text, QStringLiteral("Il roadbook \u00e8 stato modificato.\nVuoi salvare prima di esportare?"));
        QCOMPARE(ask().count(QStringLiteral("save_file")), dialogs);
        if (answer == QMessageBox::Yes) {
            // calls[0] is the question, so the save dialog has to be the very next call.
            QCOMPARE(ask().calls[1].title, QStringLiteral("Salva Roadbook"));
            QVERIFY(QFileInfo::exists(path(QStringLiteral("saved.json"))));
            // The export's folder is the roadbook's, now that it has one.
            QCOMPARE(ask().last(QStringLiteral("save_file"))->text, path(QStringLiteral("giro-del-lago.gpx")));
        }
        // After a cancel the queued name stays unused and the file must not exist.
        QCOMPARE(QFileInfo::exists(path(QStringLiteral("out.gpx"))), exported);
    }

    void refusals()
    {
        // Dialog cancelled: nothing written, nothing said.
        w->esporta_openrally();
        QCOMPARE(ask().count(QStringLiteral("save_file")), 1);
        QCOMPARE(ask().count(QStringLiteral("warning")), 0);
        QCOMPARE(QDir(tmp->path()).entryList(QDir::Files), QStringList());

        // A path that cannot be written: the reason in a warning box, no file left.
        put(path(QStringLiteral("plain")), "x");
        // "plain" is an ordinary file, so nothing can be created beneath it, whatever rights the
        // user has.
        ask().files.push_back(path(QStringLiteral("plain/out.gpx")));
        w->esporta_openrally();
        const auto *warn = ask().last(QStringLiteral("warning"));
        QVERIFY(warn);
        QCOMPARE(warn->title, title());
        // The message with an empty reason serves as the prefix; a longer text that starts with it
        // shows that a reason was filled in.
        const QString prefix = w->tx(QStringLiteral("openrally.failed"), {{QStringLiteral("err"), QString()}});
        QVERIFY2(warn->text.startsWith(prefix) && warn->text.size() > prefix.size(), qPrintable(warn->text));
        QCOMPARE(QDir(tmp->path()).entryList(QDir::Files), QStringList{QStringLiteral("plain")});

        // No track: refused before any dialog.
        documents::open(*w, TrackStore(), QStringLiteral("Giro del Lago"), QString());
        // The warning from the failed write is still on record and would satisfy the check below,
        // so the record is emptied first.
        ask().calls.clear();
        w->esporta_openrally();
        QCOMPARE(ask().count(QStringLiteral("save_file")), 0);
        QVERIFY(ask().last(QStringLiteral("warning")));
        QCOMPARE(ask().last(QStringLiteral("warning"))->text, w->tx(QStringLiteral("openrally.no_track")));
    }
};

QTEST_MAIN(TestOpenRallyCommand)
#include "tst_openrally_command_widgets.moc"
