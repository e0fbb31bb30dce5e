// Roadbook commands in the main window: save, open, the save-changes question, digital export.
#include "shell/main_window.h"
#include "ui/notes/note_row.h"
#include "support/documents.h"
#include "support/fake_seams.h"
#include "track/map_bridge.h"
#include "support/files.h"
#include "support/hostile.h"
#include "support/track_fixtures.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QTimer>
#include <QtTest>

#include <functional>
#include <limits>

// Runs the save, open, close and digital export commands of a real MainWindow, with the dialogs,
// map and progress display replaced by fakes. Before each test init() makes a temporary folder,
// moves the current directory there and builds a window over a six-point track. A test queues the
// dialog answers first, because a command asks for them while it runs, then calls the command and
// compares the recorded dialogs, the status line, the document and the files on disk. With nothing
// queued, a file dialog counts as cancelled. Registering the button type lets the data rows carry
// it.
Q_DECLARE_METATYPE(QMessageBox::StandardButton)

// n points going north-east from (45, 7); the listed positions are the waypoints.
static TrackStore store_of(int n, const std::vector<int> &wps)
{
    return fixtures::track(n, wps, [](int i) { return gpx::LatLon{45.0 + i * 0.001, 7.0 + i * 0.0005}; });
}

class TestRoadbookCommands : public QObject {
    Q_OBJECT

    FakeSeams fakes;
    // Declared after the fakes, so it is destroyed before them; cleanup() normally empties it
    // earlier.
    std::unique_ptr<MainWindow> w;
    // Replaced by init() for each test, and the files of the earlier test go with the old object.
    std::unique_ptr<QTemporaryDir> tmp;
    // Both lie inside the temporary folder and must be set before make(), which hands them to the
    // window.
    QString user_icons, prog_dir;

    // Looked up at each use, because make() assigns a new set of fakes and a reference taken
    // earlier may no longer be the one the window uses.
    FakePrompter &ask() { return *fakes.prompter; }
    QString status() const { return w->statusBar()->currentMessage(); }
    QString path(const QString &rel) const { return tmp->filePath(rel); }

    // A window over a 6-point track with notes on points 0, 2 and 5, titled "Giro del Lago".
    void make()
    {
        // The fakes are renewed first, since the window takes its seams from them. Whatever a test
        // set on the fakes must therefore be set after this call.
        fakes = FakeSeams();
        w = std::make_unique<MainWindow>(fakes.seams(prog_dir, user_icons));
        give(store_of(6, {0, 2, 5}));
    }

    // The window's document becomes `db`, unsaved, titled "Giro del Lago", as an open leaves it.
    void give(TrackStore db) { documents::open(*w, std::move(db), QStringLiteral("Giro del Lago"), QString()); }

    // Saves the window's document to `file` through the command.
    void save_to(const QString &file)
    {
        // Queued before the command, which asks for the name while it runs. A failing QVERIFY in
        // this helper returns only from the helper, so the calling test goes on with the failure
        // already recorded.
        ask().files.push_back(file);
        QVERIFY(w->salva_roadbook());
    }

private slots:
    // Runs once, before init() builds the first window.
    void initTestCase() { isolate_user_settings(); }

    // Runs before every test and every data row, so no row sees the files or the window of
    // another.
    void init()
    {
        tmp = std::make_unique<QTemporaryDir>();
        user_icons = path(QStringLiteral("user_icons"));
        prog_dir = path(QStringLiteral("prog"));
        QDir().mkpath(user_icons);
        // The Icons folder starts empty: an icon is found there only if the test puts it there.
        QDir().mkpath(prog_dir + QStringLiteral("/Icons"));
        QFile::copy(QStringLiteral(QV_PROGRAM_DIR "/mappa.html"), prog_dir + QStringLiteral("/mappa.html"));
        // Before the first save the proposed file name starts from the current directory, so that
        // too has to be inside the temporary folder.
        QDir::setCurrent(path(QStringLiteral(".")));
        make();
    }
    void cleanup()
    {
        w.reset();
        // Steps out of the temporary folder before it is deleted, since some platforms refuse to
        // remove the current directory.
        QDir::setCurrent(QDir::tempPath());
    }

    // Ctrl+S while a note text is being typed: the text is stored before the save, so the file
    // holds it as typed; the real save dialog takes the focus for a while and gives it back to
    // the editor, where the typing goes on.
    void save_key_while_editing_writes_the_typed_text()
    {
        // Only the prompter is exchanged for the one with real dialogs; the other seams stay fake.
        // The window from init() is dropped, so the track has to be given again.
        Seams seams = fakes.seams(prog_dir, user_icons);
        seams.prompter = std::make_shared<DialogPrompter>();
        w = std::make_unique<MainWindow>(seams);
        give(store_of(6, {0, 2, 5}));
        w->show();
        w->activateWindow();
        // The editor can hold the keyboard focus only in an active window.
        QVERIFY(QTest::qWaitForWindowActive(w.get()));

        // Note numbers start at 1, so number 2 is the second note, which here also lies on point
        // 2.
        QTextEdit *e = w->note_list().rows_by_num().at(2)->desc_edit();
        w->_start_edit_text(2);
        QTRY_VERIFY(e->hasFocus());
        // A text with "%1" in it would change if it were used as a pattern for QString::arg on its
        // way to the file.
        QTest::keyClicks(e, QStringLiteral("x%1y dune"));
        // Typing changes only the editor so far; the document still has an empty text, which the
        // save must fill in first.
        QVERIFY(w->database_traccia()[2]->testo.isEmpty());

        const QString file = path(QStringLiteral("typed.json"));
        bool answered = false;
        // The dialog runs its own event loop and the key press below does not return until it
        // closes, so the answer has to come from a timer. The function looks for the dialog and
        // tries again after 20 ms while it is not up yet.
        std::function<void()> answer = [&] {
            auto *dlg = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
            if (!dlg) {
                QTimer::singleShot(20, answer);
                return;
            }
            answered = true;
            dlg->selectFile(file);
            // accept() is not public in QFileDialog, so it is called by name through the
            // meta-object.
            QMetaObject::invokeMethod(dlg, "accept");
        };
        QTimer::singleShot(0, answer);
        QTest::keyClick(e, Qt::Key_S, Qt::ControlModifier);
        // Tells a shortcut that never opened the dialog apart from a save that went wrong.
        QVERIFY(answered);

        QFile f(file);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const Json doc = Json::parse(f.readAll().toStdString());
        QCOMPARE(doc["notes"][1]["idx"], Json(2));
        QCOMPARE(doc["notes"][1]["testo"], Json("x%1y dune"));
        QCOMPARE(w->database_traccia()[2]->testo, QStringLiteral("x%1y dune"));
        QVERIFY(!w->file_modificato_flag());
        // Saving stored the text but did not end the editing: the editor is still writable.
        QVERIFY(!e->isReadOnly());
        // The window remembers its focus widget even while it is inactive, but hasFocus() also
        // needs the window to be active, so it is activated again before that is checked.
        QCOMPARE(w->focusWidget(), static_cast<QWidget *>(e));
        w->activateWindow();
        QTRY_VERIFY(e->hasFocus());
        QTest::keyClicks(e, QStringLiteral(" t"));
        // The new characters land at the end, so the cursor was not moved by the save.
        QCOMPARE(e->toPlainText(), QStringLiteral("x%1y dune t"));
        QVERIFY(w->database_traccia()[2]->is_waypoint());
    }

    // The proposed name is the title turned into a slug. It is placed in the current directory at
    // first, and in the folder of the last saved roadbook after that.
    void save_proposes_slug_name()
    {
        w->document().add_waypoint(1, QStringLiteral("W"));  // a change that leaves the title
        // No file name is queued. The cancelled save must leave the document modified and the last
        // path empty, as checked below.
        QVERIFY(!w->salva_roadbook());  // the dialog is cancelled
        const auto *call = ask().last(QStringLiteral("save_file"));
        QVERIFY(call);
        QCOMPARE(call->title, QStringLiteral("Salva Roadbook"));
        QCOMPARE(QDir::cleanPath(call->text), QDir(QDir::currentPath()).filePath(QStringLiteral("giro-del-lago.json")));
        QCOMPARE(call->extra, QStringLiteral("Roadbook JSON (*.json)"));
        QVERIFY(w->file_modificato_flag());
        QVERIFY(w->file_commands().last_roadbook_path().isEmpty());

        const QString file = path(QStringLiteral("sub/chosen name"));
        QDir().mkpath(path(QStringLiteral("sub")));
        save_to(file);
        QVERIFY(QFileInfo::exists(file));  // no extension is added
        QCOMPARE(w->file_commands().last_roadbook_path(), file);
        QVERIFY(!w->file_modificato_flag());
        QCOMPARE(status(), w->t(QStringLiteral("status.roadbook_saved")));

        w->ui().title_edit->setText(QStringLiteral("  Rally Citt\u00e0 24 "));
        w->salva_roadbook();
        QCOMPARE(ask().last(QStringLiteral("save_file"))->text, path(QStringLiteral("sub/rally-citt-24.json")));
    }

    void failed_save_keeps_old_file_and_state_data()
    {
        QTest::addColumn<int>("which");
        QTest::newRow("NaN value") << 0;
        QTest::newRow("invalid UTF-8") << 1;
        QTest::newRow("folder in place of the file") << 2;
        QTest::newRow("parent is a file") << 3;
    }
    void failed_save_keeps_old_file_and_state()
    {
        // Tests run as root, which writes through permission bits; these failures stop root too.
        QFETCH(int, which);
        // A save that works comes first: its bytes and its path are what the failing save must
        // leave untouched.
        const QString good = path(QStringLiteral("good.json"));
        save_to(good);
        const QByteArray before = read_all(good);
        // A value no file can hold arrives with the next document; the writer must refuse it.
        if (which == 0 || which == 1) {
            TrackStore db = store_of(6, {0, 2, 5});
            if (which == 0)
                db[2]->cap_hdr = std::numeric_limits<double>::quiet_NaN();
            else
                db[2]->bivio = std::string("\xc3\x28");
            give(std::move(db));
        }
        // Marks the document as changed, so the check at the end shows that a failed save does not
        // clear the flag.
        documents::modify(w->document());

        QString target = good;
        if (which == 2) {
            target = path(QStringLiteral("dir.json"));
            // The folder is not empty, so a file cannot simply take its place. The content is
            // looked for again at the end.
            QDir().mkpath(target + QStringLiteral("/x"));
        } else {
            target = good + QStringLiteral("/inner.json");
        }
        ask().files.push_back(target);
        QVERIFY(!w->salva_roadbook());
        // With an empty reason the translated message is reduced to its fixed wording, which is
        // then looked for in the status line.
        const QString prefix = w->t(QStringLiteral("error.save"), {{QStringLiteral("err"), QString()}});
        QVERIFY2(status().contains(prefix), qPrintable(status()));
        QVERIFY(status().size() > status().indexOf(prefix) + prefix.size());  // the reason follows
        QCOMPARE(read_all(good), before);
        QVERIFY(w->file_modificato_flag());
        QCOMPARE(w->file_commands().last_roadbook_path(), good);
        if (which == 2)
            QVERIFY(QFileInfo(target + QStringLiteral("/x")).isDir());
    }

    // "goes_on" is whether the caller may drop the document, "saved" whether the modified flag was
    // cleared. They differ for "no", which goes on and saves nothing.
    void save_question_data()
    {
        QTest::addColumn<QMessageBox::StandardButton>("answer");
        QTest::addColumn<QString>("file");  // answer of the save dialog
        QTest::addColumn<bool>("goes_on");
        QTest::addColumn<bool>("saved");
        QTest::newRow("yes, saved") << QMessageBox::Yes << "q.json" << true << true;
        // Going on after a save that did not happen would drop the work.
        QTest::newRow("yes, dialog cancelled") << QMessageBox::Yes << "" << false << false;
        QTest::newRow("yes, write failed") << QMessageBox::Yes << "q.json/none" << false << false;
        QTest::newRow("no") << QMessageBox::No << "" << true << false;
        QTest::newRow("cancel") << QMessageBox::Cancel << "" << false << false;
    }
    void save_question()
    {
        QFETCH(QMessageBox::StandardButton, answer);
        QFETCH(QString, file);
        QFETCH(bool, goes_on);
        QFETCH(bool, saved);
        // Makes q.json an ordinary file, so a path below it cannot be created and the write fails.
        if (file == QLatin1String("q.json/none"))
            put(path(QStringLiteral("q.json")), "x");
        documents::modify(w->document());
        ask().answers.push_back(answer);
        // Queued for all rows; the count of save dialogs below shows that only "yes" asks for a
        // file.
        ask().files.push_back(file.isEmpty() ? QString() : path(file));
        QCOMPARE(w->warning_chiudiSovrascrivi(), goes_on);
        const auto *q = ask().last(QStringLiteral("question"));
        QCOMPARE(q->title, QStringLiteral("Modifica in corso"));
        QCOMPARE(q->text, QStringLiteral("Vuoi salvare le modifiche? "));
        QCOMPARE(ask().count(QStringLiteral("save_file")), answer == QMessageBox::Yes ? 1 : 0);
        QCOMPARE(!w->file_modificato_flag(), saved);
    }

    // The question is answered with yes but nothing gets saved, so closing must be refused or the
    // changes would be lost.
    void closing_with_cancelled_save_keeps_window()
    {
        // Without this the window would be hidden from the start and the visibility check below
        // would say nothing.
        w->show();
        documents::modify(w->document());
        ask().answers.push_back(QMessageBox::Yes);  // then the save dialog is cancelled
        QVERIFY(!w->close());
        QVERIFY(w->isVisible());
    }

    void open_rebuilds_everything()
    {
        const QString file = path(QStringLiteral("Notte Bianca.json"));
        // The second track entry has a latitude that is not a number and is dropped, so the kept
        // points are 45.0, 45.01, 45.02 and 45.03 with indices 0 to 3. "lng" is read like "lon",
        // and the index "2" given as text like the number 2. The note with index 40 lies past the
        // end of the track and is dropped, which leaves three notes.
        put(file, R"({"meta": {"title": "Notte \u00e8 bianca"},
          "track": [{"lat": 45.0, "lon": 7.0}, {"lat": "x", "lon": 7.1}, {"lat": 45.01, "lng": 7.01},
                    {"lat": 45.02, "lon": 7.02}, {"lat": 45.03, "lon": 7.03}],
          "notes": [{"num": 5, "idx": 0, "testo": "via"}, {"num": 2, "idx": "2", "icons": [{"file": "icons/Sign.png"}]},
                    {"num": 9, "idx": 3, "hide_cap_btm": 1}, {"num": 4, "idx": 40}]})");
        put(user_icons + QStringLiteral("/Sign.png"), "img");
        QVERIFY(!w->file_modificato_flag());  // nothing to ask first
        ask().files.push_back(file);
        w->apri_roadbook();

        const auto &db = w->database_traccia();
        QCOMPARE(db.size(), size_t(4));
        QCOMPARE(w->num_punti_traccia(), 4);
        QCOMPARE(db[0]->waypoint_nota, Json(5));
        QCOMPARE(db[0]->testo, QStringLiteral("via"));
        QVERIFY(db[1]->waypoint_nota.is_null());  // "idx" counts the kept entries only
        QCOMPARE(db[2]->waypoint_nota, Json(2));
        // The reference "icons/Sign.png" becomes the full path of the file of that name in the
        // user's icon folder.
        QCOMPARE(db[2]->icone[0]["file"], Json((user_icons + QStringLiteral("/Sign.png")).toStdString()));
        QCOMPARE(db[3]->waypoint_nota, Json(9));
        // The file holds the number 1, which is read as true.
        QVERIFY(db[3]->hide_cap_btm);
        // Stored numbers 5, 2, 9 along the track; the note list numbers them 1, 2, 3.
        QCOMPARE(w->note_list().idx_by_num(), (std::map<int, int>{{1, 0}, {2, 2}, {3, 3}}));
        QVERIFY(w->database_traccia_defined());
        QVERIFY(!w->file_modificato_flag());
        QCOMPARE(w->file_commands().last_roadbook_path(), file);
        QCOMPARE(w->ui().title_edit->text(), QStringLiteral("Notte \u00e8 bianca"));
        QCOMPARE(w->windowTitle(), QStringLiteral("Quorvel \u2014 Notte \u00e8 bianca[*]"));
        QCOMPARE(w->note_totali(), 3);
        QCOMPARE(w->ui().lbl_note->text(), QStringLiteral("3"));
        // The same wait as after a GPX load, which also ends when every tile failed (offline).
        QVERIFY(fakes.map->ran(mapbridge::RECENTER_SCRIPT));
        // The status line joins two messages, the name of the opened file without its folder and
        // the number of notes.
        QCOMPARE(status(), w->t(QStringLiteral("status.opened"), {{QStringLiteral("name"), QStringLiteral("Notte Bianca.json")}})
                               + QStringLiteral("  |  ")
                               + w->t(QStringLiteral("status.notes"), {{QStringLiteral("n"), 3}}));
        const auto *call = ask().last(QStringLiteral("open_file"));
        QCOMPARE(call->title, QStringLiteral("Apri Roadbook"));
        QCOMPARE(call->extra, QStringLiteral("Roadbook JSON (*.json)"));

        // The next open starts at the last roadbook.
        w->apri_roadbook();
        // Nothing is queued for this second dialog, so it is cancelled, but the path it was
        // offered is still recorded.
        QCOMPARE(ask().last(QStringLiteral("open_file"))->text, file);
    }

    // Entries off the globe would make every distance infinite and every later save fail: the
    // open skips them, says how many, and the document saves again.
    void open_skips_points_off_the_globe()
    {
        ask().files.push_back(QStringLiteral(QV_TEST_DATA_DIR "/hostile/far_coords.json"));
        w->apri_roadbook();
        // Three points remain and three were skipped, the number the message has to give.
        QCOMPARE(w->database_traccia().size(), size_t(3));
        QCOMPARE(w->database_traccia()[2]->testo, QStringLiteral("fine"));
        // The count of skipped points is the last part of the status line, after the usual
        // messages.
        QVERIFY2(status().endsWith(QStringLiteral("  |  ")
                                   + w->tx(QStringLiteral("file.coords_skipped"), {{QStringLiteral("n"), 3}})),
                 qPrintable(status()));
        // Looks for the figure itself, since the comparison above would also pass if the message
        // text had no place for the number.
        QVERIFY(status().contains(QStringLiteral("3 ")));
        // Distances that are not finite would make this save fail.
        save_to(path(QStringLiteral("again.json")));
        QVERIFY(read_all(path(QStringLiteral("again.json"))).contains("\"fine\""));
    }

    // A note whose point is off the globe goes with it, and the message says so.
    void open_names_the_notes_dropped_with_their_points()
    {
        ask().files.push_back(QStringLiteral(QV_TEST_DATA_DIR "/hostile/note_off_globe.json"));
        w->apri_roadbook();
        QCOMPARE(w->database_traccia().size(), size_t(2));
        // Both counts are taken after the skipping: two points are left and each of them is a
        // note.
        QCOMPARE(w->note_totali(), 2);
        QVERIFY2(status().endsWith(QStringLiteral("  |  ")
                                   + w->tx(QStringLiteral("file.coords_notes_skipped"),
                                           {{QStringLiteral("n"), 1}, {QStringLiteral("notes"), 1}})),
                 qPrintable(status()));
        // The figure is checked on its own here too, in case the message text left out its
        // numbers.
        QVERIFY2(status().contains(QStringLiteral(" 1 ")), qPrintable(status()));
    }

    // Puts values of several kinds on point 2, saves them, and opens the file in a new window to
    // compare them one by one.
    void save_then_open_round_trip()
    {
        TrackStore db = store_of(6, {0, 2, 5});
        db[2]->testo = QStringLiteral("Bivio \u2014 destra");
        db[2]->cap_hdr = 12.4;
        db[2]->cap_km = 3.456;
        db[2]->road_type_in = 2;
        db[2]->road_type_out = 4;
        db[2]->bivio = Json::parse(R"([{"pivot": [0.0, 0.0], "punta": [10.0, -20.0], "th": 2.0}])");
        // The stored icon path points to another folder; the file of the same name placed here is
        // the one the reopened roadbook must refer to.
        put(user_icons + QStringLiteral("/a01.png"), "img");
        db[2]->icone = Json::parse(R"([{"file": "/elsewhere/a01.png", "angle": 15.0, "size": 28, "flipX": true, "pos": [3.0, 4.0]}])");
        give(std::move(db));
        const QString file = path(QStringLiteral("rt.json"));
        // The total distance in the file is the text shown in this label, so "12.34" is expected
        // as a string and not as a number.
        w->ui().lbl_km->setText(QStringLiteral("12.34"));
        save_to(file);
        {
            // The inner block closes this reader before the file is opened again through the
            // command.
            QFile f(file);
            QVERIFY(f.open(QIODevice::ReadOnly));
            QCOMPARE(Json::parse(f.readAll().toStdString())["meta"]["km_totali"], Json("12.34"));
        }

        // Without a new window the values compared below could be left over from the document that
        // was saved.
        make();  // a fresh window
        ask().files.push_back(file);
        w->apri_roadbook();
        const auto &back = w->database_traccia();
        QCOMPARE(back.size(), size_t(6));
        QCOMPARE(back[2]->testo, QStringLiteral("Bivio \u2014 destra"));
        QCOMPARE(back[2]->cap_hdr, Json(12.4));
        QCOMPARE(back[2]->cap_km, Json(3.456));
        QCOMPARE(back[2]->road_type_out, Json(4));
        QCOMPARE(back[2]->bivio, Json::parse(R"([{"pivot": [0.0, 0.0], "punta": [10.0, -20.0], "th": 2.0}])"));
        QCOMPARE(back[2]->icone[0]["file"], Json((user_icons + QStringLiteral("/a01.png")).toStdString()));
        // The icon was given without a "name"; after the reopening it has one, equal to the file
        // name.
        QCOMPARE(back[2]->icone[0]["name"], Json("a01.png"));
        // Point 5 is the third note, and its number survives the trip.
        QCOMPARE(back[5]->waypoint_nota, Json(3));
        QCOMPARE(w->ui().title_edit->text(), QStringLiteral("Giro del Lago"));
        QCOMPARE(w->note_totali(), 3);
    }

    // A long open shows the rows prepared of the rows in all, without Cancel (the document
    // is already replaced while the rows are built), and closes before the status line; a
    // short one shows nothing.
    void open_progress_data()
    {
        // The time the fake clock advances at each reading, which decides whether the open counts
        // as long.
        QTest::addColumn<int>("ms_per_reading");
        QTest::addColumn<bool>("dialog");
        QTest::newRow("short") << 10 << false;
        QTest::newRow("long") << 1000 << true;
    }
    void open_progress()
    {
        QFETCH(int, ms_per_reading);
        QFETCH(bool, dialog);
        // Six notes make six rows, the total that the progress must show.
        give(store_of(12, {0, 2, 4, 6, 8, 11}));
        const QString file = path(QStringLiteral("six.json"));
        save_to(file);
        // Also renews the fakes, so the progress settings below have to come after it.
        make();
        fakes.progress->ms_per_reading = ms_per_reading;
        fakes.progress->cancel_on_update = 1;  // pressed at once: the open goes on regardless
        ask().files.push_back(file);
        w->apri_roadbook();
        QCOMPARE(w->note_totali(), 6);
        // The rows are complete even though Cancel was pressed, so the open never stopped half
        // way.
        QCOMPARE(int(w->note_list().rows_by_num().size()), 6);
        QCOMPARE(fakes.progress->opened.size(), size_t(dialog ? 1 : 0));
        QCOMPARE(fakes.progress->closed, dialog ? 1 : 0);
        if (!dialog) {
            // A short open makes no updates at all, not merely updates without a dialog.
            QVERIFY(fakes.progress->updates.empty());
            return;
        }
        QCOMPARE(fakes.progress->opened[0], w->tx(QStringLiteral("progress.open.title")));
        QCOMPARE(fakes.progress->cancellable[0], false);
        // Start, then one reading per row: the dialog opens at the row with 1 done.
        const auto &u = fakes.progress->updates;
        // The updates run from 1 of 6 to 5 of 6: none is made for 0 rows, and none for the full
        // six.
        QCOMPARE(int(u.size()), 5);
        for (size_t i = 0; i < u.size(); ++i) {
            QCOMPARE(u[i].done, int(i) + 1);
            QCOMPARE(u[i].total, 6);
            QCOMPARE(u[i].text, w->tx(QStringLiteral("progress.rows"),
                                      {{QStringLiteral("done"), int(i) + 1}, {QStringLiteral("total"), 6}}));
        }
    }

    void open_refusals_data()
    {
        // The expected message is either a translation key, whose reason may vary, or a literal
        // text that must close the status line.
        QTest::addColumn<QByteArray>("content");  // empty: no file at all
        QTest::addColumn<QString>("message");      // key, or the literal text
        QTest::newRow("missing file") << QByteArray() << "error.open";
        // The JSON after the byte order mark is valid, so the mark alone causes the refusal.
        QTest::newRow("bom") << QByteArray("\xEF\xBB\xBF{\"track\": [{\"lat\": 1, \"lon\": 1}]}") << "error.open";
        QTest::newRow("invalid json") << QByteArray("{\"track\": [") << "error.open";
        QTest::newRow("array top level") << QByteArray("[{\"lat\": 1, \"lon\": 1}]") << "error.open";
        QTest::newRow("empty track") << QByteArray("{\"meta\": {}, \"track\": []}") << "Roadbook senza traccia.";
        QTest::newRow("no track") << QByteArray("{\"notes\": []}") << "Roadbook senza traccia.";
        QTest::newRow("no readable point") << QByteArray("{\"track\": [{\"lat\": \"a\", \"lon\": 1}]}") << "Roadbook senza traccia.";
        // 100000 nested arrays could exhaust the stack of a recursive parser; the command must
        // answer with an ordinary error message.
        QTest::newRow("nested too deep") << "{\"track\": [{\"lat\": 1, \"lon\": 1}], \"x\": " + nested_arrays(100000) + "}" << "error.open";
        // 1e308 is still a finite double, so the parser accepts it and it is the range check that
        // drops the point. With no point left, the result is the same as for an empty track.
        QTest::newRow("every point off the globe") << QByteArray("{\"track\": [{\"lat\": 1e308, \"lon\": 1}]}") << "Roadbook senza traccia.";
    }
    void open_refusals()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, message);
        const QString file = path(QStringLiteral("bad.json"));
        if (!content.isEmpty())
            put(file, content);
        const TrackStore before = w->database_traccia();
        // A path other than that of the file to be refused, so an open that stored its path too
        // early would show.
        w->file_commands().set_last_roadbook_path(QStringLiteral("/some/where.json"));
        ask().files.push_back(file);
        w->apri_roadbook();
        if (message == QLatin1String("error.open")) {
            // Only the fixed wording is compared, because the reason that follows differs from row
            // to row.
            const QString prefix = w->t(message, {{QStringLiteral("err"), QString()}});
            QVERIFY2(status().contains(prefix), qPrintable(status()));
        } else {
            QVERIFY2(status().endsWith(message), qPrintable(status()));
        }
        // A refused open must leave the track, the title, the last path and the window title as
        // they were.
        QCOMPARE(w->database_traccia(), before);
        QCOMPARE(w->ui().title_edit->text(), QStringLiteral("Giro del Lago"));
        QCOMPARE(w->file_commands().last_roadbook_path(), QStringLiteral("/some/where.json"));
        QCOMPARE(w->windowTitle(), QStringLiteral("Quorvel \u2014 Giro del Lago[*]"));
    }

    void open_asks_first_when_modified()
    {
        documents::modify(w->document());
        ask().answers.push_back(QMessageBox::Cancel);
        w->apri_roadbook();
        QCOMPARE(ask().count(QStringLiteral("question")), 1);
        // Cancelling the question ends the command before the file dialog appears.
        QCOMPARE(ask().count(QStringLiteral("open_file")), 0);
        QCOMPARE(w->database_traccia().size(), size_t(6));

        ask().answers.push_back(QMessageBox::No);
        w->apri_roadbook();  // goes on to the (cancelled) dialog
        QCOMPARE(ask().count(QStringLiteral("open_file")), 1);
        // Answering "no" does not discard anything yet: with the file dialog cancelled, the
        // changes are still there and still unsaved.
        QVERIFY(w->file_modificato_flag());
    }

    // The export needs a saved roadbook, so without one it only warns: no dialog is opened and no
    // folder is made.
    void export_before_any_save()
    {
        w->esporta_digitale();
        QCOMPARE(ask().count(QStringLiteral("warning")), 1);
        QCOMPARE(ask().last(QStringLiteral("warning"))->title, QStringLiteral("Esporta digitale"));
        QCOMPARE(ask().last(QStringLiteral("warning"))->text, QStringLiteral("Prima salva il roadbook (CTRL+S)."));
        QCOMPARE(ask().count(QStringLiteral("save_file")), 0);
        QVERIFY(!QFileInfo::exists(path(QStringLiteral("Sarvio_pack"))));
    }

    void export_writes_pack()
    {
        put(user_icons + QStringLiteral("/sign.png"), "from user");
        // The same name in other capitals, with other content: the user's icon folder must win
        // over the program's.
        put(prog_dir + QStringLiteral("/Icons/SIGN.png"), "from program");
        put(prog_dir + QStringLiteral("/Icons/t01_curva.png"), "curva");
        TrackStore db = store_of(6, {0, 2, 5});
        // The references differ from the files in folder, path style and capitals, and are matched
        // by name alone. "Sign.png" becomes icons/sign.png and "T01_Curva.PNG" becomes
        // icons/t01_curva.png. "z.gif" is not among the icons counted in the summary: the report
        // says two requested, two copied and none missing.
        db[2]->icone = Json::parse(R"([{"file": "/x/Sign.png"}, {"file": "C:\\y\\T01_Curva.PNG"}, {"file": "z.gif"}])");
        give(std::move(db));
        const QString rb = path(QStringLiteral("rb/giro.json"));
        QDir().mkpath(path(QStringLiteral("rb")));
        save_to(rb);

        QDir().mkpath(path(QStringLiteral("out")));
        // Chosen without an extension; ".zip" is added, and the Sarvio_pack folder is made next to
        // the archive.
        ask().files.push_back(path(QStringLiteral("out/pack")));
        w->esporta_digitale();

        const auto *dialog = ask().last(QStringLiteral("save_file"));
        QCOMPARE(dialog->title, QStringLiteral("Esporta digitale (ZIP per Sarvio)"));
        // The proposal lies in the folder of the saved roadbook, but its name comes from the title
        // and not from the file name giro.json.
        QCOMPARE(dialog->text, path(QStringLiteral("rb/giro-del-lago_Sarvio_pack.zip")));
        QCOMPARE(dialog->extra, QStringLiteral("ZIP (*.zip)"));
        QCOMPARE(ask().count(QStringLiteral("warning")), 0);
        const auto *info = ask().last(QStringLiteral("information"));
        QVERIFY(info);
        QCOMPARE(info->title, QStringLiteral("Esporta digitale"));
        const QString folder = path(QStringLiteral("out/Sarvio_pack"));
        QCOMPARE(info->text, QStringLiteral("OK!\n\nCartella: ") + QDir::toNativeSeparators(folder) + QStringLiteral("\nZIP: ")
                                 + QDir::toNativeSeparators(path(QStringLiteral("out/pack.zip")))
                                 + QStringLiteral("\n\nIcone richieste: 2\nIcone copiate: 2\nIcone mancanti: 0\n"
                                                  "Riferimenti riscritti (lower): 2"));
        QCOMPARE(status(), QStringLiteral("Esportazione digitale completata."));
        QCOMPARE(read_all(folder + QStringLiteral("/icons/sign.png")), QByteArray("from user"));
        QCOMPARE(read_all(folder + QStringLiteral("/icons/t01_curva.png")), QByteArray("curva"));
        QVERIFY(QFileInfo(path(QStringLiteral("out/pack.zip"))).isFile());
        const QByteArray rbjson = read_all(folder + QStringLiteral("/rb.json"));
        // The uncounted icon keeps its reference, written in the same icons/ form as the others.
        QVERIFY(rbjson.contains("\"file\": \"icons/z.gif\""));
        QVERIFY(rbjson.contains("\"titolo\": \"Giro del Lago\""));
    }

    void export_with_unsaved_changes_data()
    {
        QTest::addColumn<QMessageBox::StandardButton>("answer");
        QTest::addColumn<bool>("cancel_save");
        QTest::addColumn<bool>("exported");
        QTest::addColumn<bool>("new_text");
        QTest::newRow("no") << QMessageBox::No << false << true << false;
        // Cancelling the save does not cancel the export: it goes on with the file as last saved,
        // so the new text is missing from the pack.
        QTest::newRow("yes, save cancelled") << QMessageBox::Yes << true << true << false;
        QTest::newRow("yes, saved") << QMessageBox::Yes << false << true << true;
        QTest::newRow("cancel") << QMessageBox::Cancel << false << false << false;
    }
    // The pack is made from the saved file and not from the document in the window, so the changed
    // text gets into it only when the save took place.
    void export_with_unsaved_changes()
    {
        QFETCH(QMessageBox::StandardButton, answer);
        QFETCH(bool, cancel_save);
        QFETCH(bool, exported);
        QFETCH(bool, new_text);
        const QString rb = path(QStringLiteral("giro.json"));
        save_to(rb);
        // The added text marks the change, so finding it in rb.json tells which state was
        // exported.
        documents::modify(w->document(), QStringLiteral(" changed later"));
        ask().answers.push_back(answer);
        // The queue is used in order, so the answer to the save dialog must come before the name
        // of the archive. An empty name stands for a cancelled dialog.
        if (answer == QMessageBox::Yes)
            ask().files.push_back(cancel_save ? QString() : rb);
        ask().files.push_back(path(QStringLiteral("e.zip")));
        w->esporta_digitale();
        const auto *q = ask().last(QStringLiteral("question"));
        QCOMPARE(q->title, QStringLiteral("Esporta digitale"));
        QCOMPARE(q->text, QStringLiteral("Il roadbook \u00e8 stato modificato.\nVuoi salvare prima di esportare?"));
        QCOMPARE(QFileInfo::exists(path(QStringLiteral("e.zip"))), exported);
        if (exported)
            QCOMPARE(read_all(path(QStringLiteral("Sarvio_pack/rb.json"))).contains("changed later"), new_text);
    }

    void export_existing_folder_data()
    {
        QTest::addColumn<QMessageBox::StandardButton>("answer");
        QTest::newRow("no") << QMessageBox::No;
        QTest::newRow("yes") << QMessageBox::Yes;
    }
    void export_existing_folder()
    {
        QFETCH(QMessageBox::StandardButton, answer);
        save_to(path(QStringLiteral("giro.json")));
        const QString folder = path(QStringLiteral("Sarvio_pack"));
        // A file the export does not write itself, so it shows whether the folder was cleared.
        put(folder + QStringLiteral("/old.txt"), "old");
        // The extension in capitals is recognised and not doubled; the archive ends up as
        // Sarvio_pack.zip.
        ask().files.push_back(path(QStringLiteral("Sarvio_pack.ZIP")));
        ask().answers.push_back(answer);
        w->esporta_digitale();
        const auto *q = ask().last(QStringLiteral("question"));
        QVERIFY(q);
        QCOMPARE(q->text, QStringLiteral("La cartella '") + QDir::toNativeSeparators(folder)
                              + QStringLiteral("' esiste gi\u00e0.\nVuoi rigenerarla?"));
        QCOMPARE(q->def, QMessageBox::NoButton);  // the toolkit's default
        const bool yes = answer == QMessageBox::Yes;
        // With "yes" the folder is made anew, so old files go and are not mixed with the new pack.
        // With "no" nothing is written, neither folder content nor archive.
        QCOMPARE(QFileInfo::exists(folder + QStringLiteral("/old.txt")), !yes);
        QCOMPARE(QFileInfo::exists(folder + QStringLiteral("/rb.json")), yes);
        QCOMPARE(QFileInfo::exists(path(QStringLiteral("Sarvio_pack.zip"))), yes);
        QCOMPARE(ask().count(QStringLiteral("information")), yes ? 1 : 0);
    }

    void export_failure_warns()
    {
        const QString rb = path(QStringLiteral("giro.json"));
        save_to(rb);
        // Damages the file on disk while the window's document stays intact; the export reads the
        // file and so must fail.
        put(rb, "{ not json");
        w->esporta_digitale();
        const auto *warn = ask().last(QStringLiteral("warning"));
        QVERIFY(warn);
        QCOMPARE(warn->title, QStringLiteral("Esporta digitale"));
        QVERIFY(warn->text.startsWith(QStringLiteral("Errore esportazione:\n")));
        // The fixed heading alone is not enough: a reason has to follow it.
        QVERIFY(warn->text.size() > QStringLiteral("Errore esportazione:\n").size());
        QCOMPARE(ask().count(QStringLiteral("information")), 0);

        // A failure after the folder exists leaves what was written.
        save_to(rb);
        put(path(QStringLiteral("Sarvio_pack.zip/in-the-way")), "x");  // a folder where the archive goes
        ask().files.push_back(path(QStringLiteral("Sarvio_pack.zip")));
        w->esporta_digitale();
        QVERIFY(ask().last(QStringLiteral("warning"))->text.startsWith(QStringLiteral("Errore esportazione:\n")));
        // The folder is written before the archive, so it is already complete enough to hold
        // rb.json when the archive cannot be created.
        QVERIFY(QFileInfo::exists(path(QStringLiteral("Sarvio_pack/rb.json"))));
    }
};

// Unlike a GUI-less runner this creates a QApplication, which the main window and its widgets
// need.
QTEST_MAIN(TestRoadbookCommands)
#include "tst_roadbook_commands_widgets.moc"
