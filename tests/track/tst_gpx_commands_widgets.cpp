// The GPX commands of the main window: load, invert, save, total length and the selection read.
#include "app/added_texts.h"
#include "shell/main_window.h"
#include "support/documents.h"
#include "support/fake_seams.h"
#include "support/files.h"
#include "support/hostile.h"
#include "track/geo.h"
#include "track/gpx.h"
#include "track/map_bridge.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTimer>
#include <QtTest>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <cstdio>
#include <unistd.h>

// Drives the main window's GPX commands with the prompter, map page and progress dialog replaced
// by fakes, and checks the document, the labels, the status line and the scripts sent to the page.
// Each test starts from a new window and new fakes, queues the files and answers the dialogs will
// give, calls a command, then reads back what the fakes recorded. Answers must be queued before
// the command runs, and a changed document brings a save question ahead of the file dialog. Tests
// that need special notes or texts build a store themselves and open it directly.
static QString fixture(const char *name)
{
    return QStringLiteral(QV_TEST_DATA_DIR "/gpx/") + QLatin1String(name);
}

// The store a GPX load makes of a file, before any document takes it.
static TrackStore store_of_file(const QString &path)
{
    // Tests edit the returned store before handing it to documents::open, which gives them notes
    // and texts that no fixture holds.
    return gpx::make_store(gpx::read_file(path).points);
}

class TestGpxCommands : public QObject {
    Q_OBJECT

    FakeSeams fakes;
    // Declared after the fakes it is built on, so it is also destroyed before them.
    std::unique_ptr<MainWindow> w;

    void make()
    {
        // The fakes are replaced first because the window takes its seams from the current set;
        // the other order would leave the test reading fakes the window does not use.
        fakes = FakeSeams();
        w = std::make_unique<MainWindow>(fakes.seams());
    }

    // Loads a fixture answering No to the reduction offer.
    void load(const char *name)
    {
        // The queued No is meant for the reduction offer, so the document must be unmodified here:
        // with unsaved changes the save question would come first and need an answer of its own.
        fakes.prompter->files.push_back(fixture(name));
        fakes.prompter->answers.push_back(QMessageBox::No);
        w->carica_gpx();
    }

    // Counts the scripts that contain the needle, not its occurrences: a script holding it twice
    // adds one.
    int count_scripts(const QString &needle) const
    {
        int n = 0;
        for (const auto &s : fakes.map->scripts)
            n += s.contains(needle) ? 1 : 0;
        return n;
    }

private slots:
    // Qt Test calls this once, before the first init(), so the user settings are isolated before
    // any window exists.
    void initTestCase() { isolate_user_settings(); }
    void init() { make(); }
    // Runs after every test and data row, also when a check has failed and returned early, so no
    // window reaches the next make().
    void cleanup() { w.reset(); }

    void load_replaces_the_document()
    {
        QVERIFY(!w->file_modificato_flag());  // nothing to ask before the load
        load("two_segments.gpx");

        const auto *dlg = fakes.prompter->last("open_file");
        QVERIFY(dlg);
        QCOMPARE(dlg->title, QStringLiteral("Seleziona un file GPX"));
        QCOMPARE(dlg->text, QString());
        QCOMPARE(dlg->extra, QStringLiteral("File GPX (*.gpx)"));

        const TrackStore &db = w->database_traccia();
        QCOMPARE(db.size(), size_t(5));
        // The load puts notes on the two ends only, numbered 1 and 2, and leaves the points
        // between them null; the total of 2 checked below follows from that.
        QCOMPARE(db[0]->waypoint_nota, Json(1));
        QCOMPARE(db[4]->waypoint_nota, Json(2));
        for (int i = 1; i < 4; ++i)
            QVERIFY(db[i]->waypoint_nota.is_null());
        QVERIFY(w->database_traccia_defined());
        // A fresh load does not count as an unsaved change, unlike an inversion.
        QVERIFY(!w->file_modificato_flag());
        QCOMPARE(w->num_punti_traccia(), 5);
        QCOMPARE(w->nome_file_gpx(), QStringLiteral("two_segments"));
        QCOMPARE(w->ui().title_edit->text(), QStringLiteral("two_segments"));
        QCOMPARE(w->note_totali(), 2);
        QCOMPARE(w->ui().lbl_note->text(), QStringLiteral("2"));
        // The stored total keeps full precision; only the label is cut to two decimals.
        QCOMPARE(w->km_totali(), geo::track_length_km(db));
        QCOMPARE(w->ui().lbl_km->text(), QString::number(geo::track_length_km(db), 'f', 2));
        QVERIFY(w->ui().act_inverti_gpx->isEnabled());

        // The track goes to the page, then the recentring, in that order.
        const int send = fakes.map->scripts.indexOf(mapbridge::load_track_script(db));
        QVERIFY(send >= 0);
        // The search starts at the track script and must hit the very next entry: with send at 2
        // the recentring has to be at 3. A missing script gives -1 and fails too.
        QCOMPARE(fakes.map->scripts.indexOf(mapbridge::RECENTER_SCRIPT, send), send + 1);

        const auto *q = fakes.prompter->last("question");
        QVERIFY(q);
        QCOMPARE(q->title, QStringLiteral("Riduzione punti"));
        QCOMPARE(q->text, QStringLiteral("Hai caricato 5 punti, vuoi provare a ridurli?"));
        QCOMPARE(q->def, QMessageBox::No);
        const QString dash(QChar(0x2014));
        // Only the beginning is compared, up to the dash after the action, because this file has
        // joined segments and a note about them follows.
        QVERIFY(w->statusBar()->currentMessage().startsWith(
            QStringLiteral("two_segments ") + dash + QStringLiteral(" 5 punti ") + dash
            + QStringLiteral(" Caricata traccia GPX ") + dash + QLatin1Char(' ')));
    }

    // After a load that joined segments or tracks the status line says how many and the
    // longest straight jump between them; a file of one segment says nothing more.
    void joined_segments_are_said_data()
    {
        QTest::addColumn<QString>("lang");
        QTest::addColumn<QString>("file");
        QTest::addColumn<bool>("reduce");
        QTest::addColumn<QString>("action");   // the status line's action before the note
        QTest::addColumn<int>("pieces");       // 0: nothing joined
        // For 0.10 degrees the expected figure is 6371 * 0.10 * pi / 180 = 11.119 km, shown as
        // 11.12.
        QTest::addColumn<double>("jump_deg");  // longest jump, degrees along a meridian
        // Along a meridian the great-circle distance is the radius times the latitude step.
        QTest::newRow("three pieces, en") << "en" << "three_segments.gpx" << false
                                          << "Caricata traccia GPX" << 3 << 0.10;
        QTest::newRow("three pieces, it") << "it" << "three_segments.gpx" << false
                                          << "Caricata traccia GPX" << 3 << 0.10;
        QTest::newRow("three pieces, es") << "es" << "three_segments.gpx" << false
                                          << "Caricata traccia GPX" << 3 << 0.10;
        QTest::newRow("three pieces, reduced") << "en" << "three_segments.gpx" << true
                                               << "Ridotti i punti (RDP=10.0 m)" << 3 << 0.10;
        QTest::newRow("one segment") << "en" << "gpx11.gpx" << false << "Caricata traccia GPX" << 0 << 0.0;
        // The empty action means the reduction's own wording is not compared; this row only checks
        // that no distance note follows it.
        QTest::newRow("one segment, reduced") << "it" << "gpx11.gpx" << true << "" << 0 << 0.0;
    }

    void joined_segments_are_said()
    {
        QFETCH(QString, lang);
        QFETCH(QString, file);
        QFETCH(bool, reduce);
        QFETCH(QString, action);
        QFETCH(int, pieces);
        QFETCH(double, jump_deg);
        // Set before the load because the note is worded while loading. Only the note follows the
        // language: the rows expect the same Italian action and "punti" for en and es.
        w->set_language(lang);
        fakes.prompter->files.push_back(fixture(qPrintable(file)));
        fakes.prompter->answers.push_back(reduce ? QMessageBox::Yes : QMessageBox::No);
        w->carica_gpx();
        QVERIFY(!w->database_traccia().empty());
        const QString msg = w->statusBar()->currentMessage();
        const QString dash(QChar(0x2014));
        // The point count is read after the command, so in the reduced rows it is the number left
        // by the reduction, not the number in the file.
        const QString line = QFileInfo(file).completeBaseName() + QLatin1Char(' ') + dash + QLatin1Char(' ')
                           + QString::number(w->database_traccia().size()) + QStringLiteral(" punti ") + dash
                           + QLatin1Char(' ') + action;
        if (pieces == 0) {
            // Whatever the reduction said, nothing follows it.
            QVERIFY2(!msg.contains(QStringLiteral(" km")), qPrintable(msg));
            if (!action.isEmpty())
                QCOMPARE(msg, line);
            return;
        }
        const double km = 6371.0 * jump_deg * M_PI / 180.0;
        char figure[32];
        // to_chars always writes a decimal point, whatever the locale, and adds no terminating
        // zero. The text must therefore be taken by length: 11.12 gives end - figure = 5.
        const auto end = std::to_chars(figure, figure + sizeof figure, km, std::chars_format::fixed, 2).ptr;
        const QString note = i18n::added(lang, QStringLiteral("gpx.joined"),
                                         {{QStringLiteral("n"), QString::number(pieces)},
                                          {QStringLiteral("km"), QString::fromLatin1(figure, end - figure)}});
        QCOMPARE(msg, line + QLatin1Char(' ') + dash + QLatin1Char(' ') + note);
    }

    // A long load shows the note rows prepared, without Cancel, and the dialog is gone
    // before the reduction question; a short load opens no dialog.
    void load_progress_data()
    {
        QTest::addColumn<int>("ms_per_reading");
        QTest::addColumn<bool>("dialog");
        QTest::newRow("short") << 10 << false;
        QTest::newRow("long") << 1000 << true;
    }
    void load_progress()
    {
        QFETCH(int, ms_per_reading);
        QFETCH(bool, dialog);
        // Must be set before the load, since the fake's time is read while the note rows are being
        // prepared.
        fakes.progress->ms_per_reading = ms_per_reading;
        load("two_segments.gpx");
        QCOMPARE(w->note_totali(), 2);
        QCOMPARE(fakes.progress->opened.size(), size_t(dialog ? 1 : 0));
        // Opened and closed are held to the same number, so a dialog that was opened cannot be
        // left on screen.
        QCOMPARE(fakes.progress->closed, dialog ? 1 : 0);
        QVERIFY(fakes.prompter->last("question"));
        if (!dialog) {
            QVERIFY(fakes.progress->updates.empty());
            return;
        }
        QCOMPARE(fakes.progress->opened[0], w->tx(QStringLiteral("progress.gpx.title")));
        QCOMPARE(fakes.progress->cancellable[0], false);
        // Start, first row (1 s), second row (2 s): one update, with one row of two done.
        const auto &u = fakes.progress->updates;
        // The size is checked before u[0] is read; with no update the index would be out of range.
        QCOMPARE(int(u.size()), 1);
        QCOMPARE(u[0].done, 1);
        QCOMPARE(u[0].total, 2);
    }

    // A readable file with no points is accepted as an empty track, not refused: totals drop to
    // zero and the reduction is still offered, for 0 points.
    void load_of_a_file_without_points()
    {
        load("two_segments.gpx");
        // Drops the first load's scripts; its non-empty track would otherwise be counted by the
        // last check.
        fakes.map->scripts.clear();
        load("no_points.gpx");
        QVERIFY(w->database_traccia().empty());
        QCOMPARE(w->ui().lbl_km->text(), QStringLiteral("0.00"));
        QCOMPARE(w->ui().lbl_note->text(), QStringLiteral("0"));
        QCOMPARE(fakes.prompter->last("question")->text,
                 QStringLiteral("Hai caricato 0 punti, vuoi provare a ridurli?"));
        // The old track must not stay on the map.
        QVERIFY(fakes.map->ran(QStringLiteral("window.loadTrack([])")));
        // "[{" opens an array with at least one point in it, so the empty "[]" does not match.
        QCOMPARE(count_scripts(QStringLiteral("window.loadTrack([{")), 0);
    }

    // The file column holds the full path, because the warning must show it. The reason is only a
    // fragment: "riga 5, colonna" fixes the line of the XML error and leaves the column open.
    void refused_file_leaves_the_document_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("reason");
        QTest::newRow("missing") << fixture("nope.gpx") << QStringLiteral("non si può aprire");
        QTest::newRow("not utf-8") << fixture("latin1.gpx") << QStringLiteral("UTF-8");
        QTest::newRow("broken xml") << fixture("broken.gpx") << QStringLiteral("riga 5, colonna");
        QTest::newRow("bad lat") << fixture("bad_lat.gpx") << QStringLiteral("punto 2");
    }

    // A load that fails must leave everything as it was: points, notes, names, title, modified
    // flag and map. The title is changed first so that there is an unsaved change to lose.
    void refused_file_leaves_the_document()
    {
        QFETCH(QString, file);
        QFETCH(QString, reason);
        load("gpx11.gpx");
        w->document().set_title(QStringLiteral("Il mio roadbook"), QStringLiteral("Title"));  // an unsaved change
        const TrackStore before = w->database_traccia();
        const int scripts_before = fakes.map->scripts.size();

        // This No answers the save question. No answer is queued for the reduction, because a
        // refused file never gets that far.
        fakes.prompter->answers.push_back(QMessageBox::No);  // do not save first
        fakes.prompter->files.push_back(file);
        w->carica_gpx();

        const auto *warn = fakes.prompter->last("warning");
        QVERIFY(warn);
        QCOMPARE(warn->title, QStringLiteral("Errore caricamento GPX"));
        QVERIFY2(warn->text.contains(QDir::toNativeSeparators(file)), qPrintable(warn->text));
        QVERIFY2(warn->text.contains(reason), qPrintable(warn->text));
        QCOMPARE(w->database_traccia(), before);  // the same records, untouched
        QCOMPARE(w->database_traccia().size(), size_t(3));
        QCOMPARE(w->database_traccia()[0]->waypoint_nota, Json(1));
        QVERIFY(w->file_modificato_flag());
        QCOMPARE(w->nome_file_gpx(), QStringLiteral("gpx11"));
        QCOMPARE(w->ui().title_edit->text(), QStringLiteral("Il mio roadbook"));
        // An equal count shows that nothing went to the page, neither a new track nor an empty
        // one.
        QCOMPARE(fakes.map->scripts.size(), scripts_before);
        QCOMPARE(fakes.prompter->count("question"), 2);  // the first load's offer and the save question
    }

    // A "%2" in the file name and a "%1" in a note text are shown as they are, never filled.
    void placeholders_in_user_texts_stay_as_typed()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("Route%2Cday.gpx"));
        {
            // The inner block destroys the QFile, which flushes and closes it, before the window
            // reads the same path.
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("<gpx xmlns=\"http://www.topografix.com/GPX/1/1\"><trk><trkseg>"
                    "<trkpt lat=\"45.0\" lon=\"7.0\"/><trkpt lat=\"45.01\" lon=\"7.01\"/>"
                    "<trkpt lat=\"45.0\" lon=\"7.02\"/></trkseg></trk></gpx>");
        }
        fakes.prompter->files.push_back(path);
        fakes.prompter->answers.push_back(QMessageBox::No);
        w->carica_gpx();
        const QString dash(QChar(0x2014));
        // The whole line is compared, since a single segment adds no note at the end.
        QCOMPARE(w->statusBar()->currentMessage(),
                 QStringLiteral("Route%2Cday ") + dash + QStringLiteral(" 3 punti ") + dash
                     + QStringLiteral(" Caricata traccia GPX"));

        // The middle point is a kilometre off the line: a 1 m reduction keeps every point.
        w->riduci_punti_rdp(1.0);
        // A template filled one placeholder at a time would take the "%2" of the name as its own
        // and put the count there, giving "Route3Cday".
        QCOMPARE(w->statusBar()->currentMessage(),
                 QStringLiteral("Nessun punto da ridurre: gi\u00e0 ottimizzata: Route%2Cday (3 punti)"));

        w->aggiorna_status(QStringLiteral("x%1y"));
        QCOMPARE(w->statusBar()->currentMessage(),
                 QStringLiteral("Route%2Cday ") + dash + QStringLiteral(" 3 punti ") + dash + QStringLiteral(" x%1y"));

        // The debug dump, captured from standard output, of the same track with a text typed on
        // its middle point.
        TrackStore db = store_of_file(path);
        // Index 1 is the middle of the three points; the text is set before the document takes the
        // store.
        db[1]->testo = QStringLiteral("x%1y");
        documents::open(*w, std::move(db), QStringLiteral("Route%2Cday"), QStringLiteral("Route%2Cday"));
        QTemporaryFile out;
        QVERIFY(out.open());
        // Empties what is already buffered, so that earlier output goes to the real standard
        // output and not into the captured file.
        std::fflush(stdout);
        // Keeps the real standard output for restoring it. There is no check between the two dup2
        // calls, because a failing one would return from the test with the output still
        // redirected.
        const int saved = ::dup(1);
        ::dup2(out.handle(), 1);
        w->mostra_database_traccia();
        // The dump may still be in the stdio buffer; flushed after the restore it would miss the
        // file.
        std::fflush(stdout);
        ::dup2(saved, 1);
        ::close(saved);
        // The duplicated descriptor shares its offset with the file, so the dump has moved it to
        // the end; reading has to start again from 0.
        out.seek(0);
        const QStringList lines = QString::fromUtf8(out.readAll()).split(QLatin1Char('\n'));
        QVERIFY(lines.size() >= 4);
        QCOMPARE(lines[0], QStringLiteral("Contenuto di database_traccia:"));
        // The heading takes lines[0], so the record with index i is at lines[i + 1]: the middle
        // point, 1, is at lines[2].
        QVERIFY2(lines[2].startsWith(QStringLiteral("1: {'indice': 1, 'lat_trackpoint': 45.01, 'lon_trackpoint': 7.01, ")),
                 qPrintable(lines[2]));
        QVERIFY2(lines[2].contains(QStringLiteral("'testo': \"x%1y\", 'cap_hdr': null,")), qPrintable(lines[2]));
    }

    // A load can be given up at two places, the save question and the file dialog, and both must
    // leave the track and the modified flag alone.
    void cancelled_load_changes_nothing()
    {
        load("gpx11.gpx");
        const TrackStore before = w->database_traccia();
        documents::modify(w->document());
        fakes.prompter->answers.push_back(QMessageBox::Cancel);  // the save question
        w->carica_gpx();
        // The one dialog counted is that of the first load: Cancel at the save question stops the
        // command before a file is asked for.
        QCOMPARE(fakes.prompter->count("open_file"), 1);
        fakes.prompter->answers.push_back(QMessageBox::No);
        w->carica_gpx();  // the file dialog is cancelled
        QCOMPARE(fakes.prompter->count("open_file"), 2);
        QCOMPARE(w->database_traccia(), before);
        QVERIFY(w->file_modificato_flag());
    }

    void invert_swaps_start_and_finish()
    {
        TrackStore loaded = store_of_file(fixture("two_segments.gpx"));
        loaded.back()->waypoint = 2;
        // Marks the last point, to tell below whether a road type travels with its point or stays
        // at its position.
        loaded.back()->road_type_in = 3;
        documents::open(*w, std::move(loaded), QStringLiteral("two_segments"), QStringLiteral("two_segments"));
        const TrackPointPtr first = w->database_traccia().front(), last = w->database_traccia().back();
        // Opening the document may have sent scripts too; from here on only those of the inversion
        // are recorded.
        fakes.map->scripts.clear();
        w->inverti_gpx();

        const TrackStore &db = w->database_traccia();
        QCOMPARE(db.front(), last);
        QCOMPARE(db.back(), first);
        // The point now in front carried note 2 before the inversion, so the notes are numbered
        // again by position.
        QCOMPARE(db[0]->waypoint_nota, Json(1));
        QCOMPARE(db[4]->waypoint_nota, Json(2));
        // The 3 set on the former last point is found at index 0: it moved along with the point.
        QCOMPARE(db[0]->road_type_in, Json(3));  // road types are not swapped
        // The indices are rewritten to run 0 to 4 in the new order, rather than going backwards
        // with the moved points.
        for (int i = 0; i < 5; ++i)
            QCOMPARE(db[i]->indice, i);
        for (int i = 1; i < 4; ++i)
            QVERIFY(db[i]->waypoint_nota.is_null());
        QCOMPARE(db[0]->lat_trackpoint, 24.004);
        QVERIFY(w->file_modificato_flag());
        QCOMPARE(w->note_totali(), 2);
        QVERIFY(fakes.map->ran(mapbridge::load_track_script(db)));
        QVERIFY(fakes.map->ran(mapbridge::RECENTER_SCRIPT));
        QVERIFY(w->statusBar()->currentMessage().endsWith(QStringLiteral("Invertita la traccia")));
        QCOMPARE(w->ui().lbl_km->text(), QString::number(geo::track_length_km(db), 'f', 2));
    }

    void invert_refused_with_three_waypoints()
    {
        TrackStore loaded = store_of_file(fixture("two_segments.gpx"));
        // The store already has notes 1 and 2 on its ends, so the middle takes 2 and the last
        // becomes 3, which keeps the numbering in order.
        loaded[2]->waypoint_nota = 2;
        loaded[4]->waypoint_nota = 3;
        documents::open(*w, std::move(loaded), QStringLiteral("two_segments"), QStringLiteral("two_segments"));
        const TrackPointPtr first = w->database_traccia().front();
        w->inverti_gpx();
        const auto *warn = fakes.prompter->last("warning");
        QVERIFY(warn);
        QCOMPARE(warn->title, QStringLiteral("Operazione non consentita"));
        QCOMPARE(warn->text, QStringLiteral("Puoi invertire solo se esistono le sole due note iniziali/finali."));
        QCOMPARE(w->database_traccia().front(), first);
        QVERIFY(!w->file_modificato_flag());
    }

    // With one point there is nothing to swap: the command ends silently, without the warning
    // given for extra notes.
    void invert_of_a_single_point_does_nothing()
    {
        load("one_point.gpx");
        w->inverti_gpx();
        QCOMPARE(fakes.prompter->count("warning"), 0);
        QVERIFY(!w->file_modificato_flag());
    }

    // The ending is recognised in any case and kept as typed; anything else gets .gpx appended,
    // never put in place of another ending, so out.txt becomes out.txt.gpx.
    void save_data()
    {
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<QString>("written");
        QTest::newRow("plain") << QStringLiteral("out.gpx") << QStringLiteral("out.gpx");
        QTest::newRow("upper case ending kept") << QStringLiteral("out.GPX") << QStringLiteral("out.GPX");
        QTest::newRow("ending added") << QStringLiteral("out") << QStringLiteral("out.gpx");
        QTest::newRow("other ending") << QStringLiteral("out.txt") << QStringLiteral("out.txt.gpx");
    }

    void save()
    {
        QFETCH(QString, chosen);
        QFETCH(QString, written);
        QTemporaryDir dir;
        load("gpx11.gpx");
        // The flag is set so that the check after the export can show it was not cleared.
        documents::modify(w->document());
        fakes.prompter->files.push_back(dir.filePath(chosen));
        w->salva_gpx();

        const auto *dlg = fakes.prompter->last("save_file");
        QVERIFY(dlg);
        QCOMPARE(dlg->title, QStringLiteral("Salva traccia GPX"));
        QCOMPARE(dlg->text, QStringLiteral("gpx11.gpx"));
        QCOMPARE(dlg->extra, QStringLiteral("File GPX (*.gpx)"));
        // Opening under the expected name also proves the ending, since a file written under
        // another name would not be found here.
        QFile f(dir.filePath(written));
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), gpx::to_gpx(w->database_traccia(), QStringLiteral("gpx11")));
        QVERIFY(w->file_modificato_flag());  // the roadbook itself is not saved
        QVERIFY(w->statusBar()->currentMessage().endsWith(QStringLiteral("Salvata traccia GPX")));
    }

    // Saving is refused before the file dialog both with no track and with a single point; two
    // points, as in the next test, are enough to reach the dialog.
    void save_without_a_track()
    {
        w->salva_gpx();
        const auto *warn = fakes.prompter->last("warning");
        QVERIFY(warn);
        QCOMPARE(warn->title, QStringLiteral("Nessuna traccia"));
        QCOMPARE(warn->text, QStringLiteral("Carica prima una traccia."));
        QCOMPARE(fakes.prompter->count("save_file"), 0);

        load("one_point.gpx");
        w->salva_gpx();
        // The count is cumulative: one warning from the empty window and one from the single
        // point.
        QCOMPARE(fakes.prompter->count("warning"), 2);
        QCOMPARE(fakes.prompter->count("save_file"), 0);
    }

    void save_proposes_traccia_without_a_name()
    {
        documents::open(*w, gpx::make_store({{1, 2}, {3, 4}}), QString(), QString());
        w->salva_gpx();  // cancelled
        QCOMPARE(fakes.prompter->last("save_file")->text, QStringLiteral("traccia.gpx"));
    }

    void save_failure_is_told()
    {
        QTemporaryDir dir;
        load("gpx11.gpx");
        // The temporary folder is new and empty, so these subfolders do not exist and the file
        // cannot be created.
        const QString path = dir.filePath(QStringLiteral("no/such/folder/out.gpx"));
        fakes.prompter->files.push_back(path);
        // Puts a known text in the status line, so that a success message would show as a change.
        w->aggiorna_status(QStringLiteral("prima"));
        w->salva_gpx();
        const auto *warn = fakes.prompter->last("warning");
        QVERIFY(warn);
        QCOMPARE(warn->title, QStringLiteral("Errore salvataggio GPX"));
        QVERIFY(warn->text.contains(QDir::toNativeSeparators(path)));
        QVERIFY(!w->statusBar()->currentMessage().contains(QStringLiteral("Salvata")));
    }

    // The disk fills (the file-size limit standing in) while a short track is still in the
    // file's write buffer: the track that was there stays, and the warning gives the reason.
    void save_on_a_full_disk_keeps_the_old_track()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("out.gpx"));
        put(path, "old track");
        documents::open(*w, gpx::make_store(std::vector<gpx::LatLon>(200, gpx::LatLon{45.5, 9.25})), QString(), QString());
        // Makes sure the limit is really hit: 200 points have to take more than 20 bytes each to
        // pass 4096. A smaller output would be saved normally and the test would prove nothing.
        QVERIFY(gpx::to_gpx(w->database_traccia(), {}).size() > 4096);
        fakes.prompter->files.push_back(path);
        w->aggiorna_status(QStringLiteral("prima"));
        {
            // The limit lasts for this block only, so the reads and messages after it are not
            // bound by it.
            FileSizeLimit limit(4096);
            w->salva_gpx();
        }
        const auto *warn = fakes.prompter->last("warning");
        QVERIFY(warn);
        QCOMPARE(warn->title, QStringLiteral("Errore salvataggio GPX"));
        // EFBIG is the system's error for a write beyond the file-size limit. Its text must stand
        // between the quoted path and the line break.
        QVERIFY2(warn->text.contains(QStringLiteral("': ") + QString::fromLocal8Bit(std::strerror(EFBIG)) + QLatin1Char('\n')),
                 qPrintable(warn->text));
        QCOMPARE(read_all(path), QByteArray("old track"));
        QVERIFY(!w->statusBar()->currentMessage().contains(QStringLiteral("Salvata")));
    }

    // The first question plus five retries make six attempts at most. Five nulls still get the
    // number on the sixth; 1000 stands for a page that never answers, and the read ends without a
    // value.
    void selection_read_retries_data()
    {
        QTest::addColumn<int>("nulls");     // null replies before the number
        QTest::addColumn<bool>("has");
        QTest::addColumn<int>("attempts");
        QTest::newRow("at once") << 0 << true << 1;
        QTest::newRow("after three retries") << 3 << true << 4;
        QTest::newRow("on the last retry") << 5 << true << 6;
        QTest::newRow("never") << 1000 << false << 6;
    }

    void selection_read_retries()
    {
        QFETCH(int, nulls);
        QFETCH(bool, has);
        QFETCH(int, attempts);
        // The selection watch and the note list's first highlight read the selection too, and a
        // read begun just before the watch stopped goes on retrying: wait until the page has had
        // no question for a while, however slow the machine.
        w->map_view().selection_watch()->stop();
        int stray = 0;
        fakes.map->responder = [&](const QString &script) -> QVariant {
            if (script == mapbridge::SELECTED_INDEX_SCRIPT)
                ++stray;
            return {};
        };
        // Starting from -1 forces at least one wait. The loop ends only when a full 400 ms, well
        // above the 60 ms or so between retries, brings no question: if stray goes from 0 to 3 it
        // waits again, and stops if it is still 3.
        for (int seen = -1; seen != stray;) {
            seen = stray;
            QTest::qWait(400);
        }
        int asked = 0;
        fakes.map->responder = [&](const QString &script) -> QVariant {
            if (script != mapbridge::SELECTED_INDEX_SCRIPT)
                return {};
            // Counts each question and compares the count from before it: with nulls at 3,
            // questions 0, 1 and 2 get null and the fourth gets 4.0.
            return asked++ < nulls ? QVariant() : QVariant(4.0);
        };
        // Starts with a value, so an empty result can only have come from the callback.
        std::optional<double> got = -1.0;
        bool called = false;
        QElapsedTimer t;
        t.start();
        w->_get_selected_index_from_map([&](std::optional<double> v) {
            got = v;
            called = true;
        });
        // The answer may come through timers, so the event loop has to run while waiting; 3
        // seconds is ten times the 300 ms that five retries take.
        QTRY_VERIFY_WITH_TIMEOUT(called, 3000);
        QCOMPARE(asked, attempts);
        QCOMPARE(bool(got), has);
        if (has)
            QCOMPARE(*got, 4.0);
        // Retries are about 60 ms apart, with 5 ms allowed for early timers: six attempts need at
        // least 5 * 60 - 5 = 295 ms. For one attempt the bound is negative and always holds.
        QVERIFY(t.elapsed() >= (attempts - 1) * 60 - 5);
        // 150 ms covers more than two retry intervals, enough for a timer left running to show up
        // in the count.
        QTest::qWait(150);
        QCOMPARE(asked, attempts);  // no further asking after the answer
    }
};

// Supplies main() and runs the private slots as tests, pairing each slot with the _data slot of
// the same name. The .moc include after it is needed because the Q_OBJECT class is defined in a
// source file.
QTEST_MAIN(TestGpxCommands)
#include "tst_gpx_commands_widgets.moc"
