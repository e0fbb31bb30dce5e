// Typing a note text in the window: whatever ends the edit stores the text first, the keys
// typed stay in the text, a new document forgets the old one's notes, and a press that changes
// nothing leaves the undo stack and the modified marker alone.
#include "shell/main_window.h"
#include "tests/support/documents.h"
#include "ui/diagram/diagram_tools.h"
#include "ui/diagram/flow_layout.h"
#include "diagram/geometry.h"
#include "ui/diagram/vector_canvas.h"
#include "ui/notes/note_row.h"
#include "support/fake_seams.h"
#include "support/files.h"
#include "support/track_fixtures.h"

#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QScrollArea>
#include <QStatusBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QToolButton>
#include <QUndoStack>
#include <QWebEngineView>
#include <QtTest>

namespace {

// Six points going north; the listed positions are the notes.
TrackStore six_points(const std::vector<int> &notes)
{
    // Latitude grows by 0.001 degrees a point, from 45.000 to 45.005. Positions count from 0 and
    // note numbers from 1, so {0, 2, 5} makes point 2 note 2 and point 5 note 3.
    return fixtures::track(6, notes, [](int i) { return gpx::LatLon{45.0 + i * 0.001, 7.0}; });
}

// Runs the pending events in four rounds, so that work queued while one round is handled gets its
// turn in a later one. It does not wait for timers that are not yet due.
void settle()
{
    for (int i = 0; i < 4; ++i)
        QCoreApplication::processEvents();
}

// Sends one mouse event at a time, so a test can look at the canvas between press, move and
// release and can use fractional positions.
void send_mouse(QWidget *target, QEvent::Type type, QPointF pos)
{
    // Qt names the button that caused an event apart from those still held. A move has no causing
    // button but the left one is down; a release is caused by the left one and leaves none down.
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent ev(type, pos, target->mapToGlobal(pos), button, held, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &ev);
}

// A null position means the centre of the widget. QPoint(0, 0) counts as null too, so this helper
// cannot click the top left corner.
void click(QWidget *target, QPoint pos = QPoint())
{
    QTest::mouseClick(target, Qt::LeftButton, Qt::NoModifier, pos.isNull() ? target->rect().center() : pos);
}

} // namespace

// Each test loads its own document and window, types into a row's editor, and ends or disturbs the
// edit through real clicks, keys or commands. It then compares three things that must agree: the
// text in the store, the commands on the undo stack and the widget that has the keyboard. Rows are
// looked up by note number and points by track position.
class TestTyping : public QObject {
    Q_OBJECT

    FakeSeams fakes;
    std::unique_ptr<MainWindow> w;
    // Cleared by load, so a test has to set it after that call.
    std::optional<int> selected;  // the map's selected position, as the fake page answers it
    QTemporaryDir tmp;

    // The doubles are replaced while no window exists, since cleanup has destroyed the last one,
    // and the fake page can answer before the new window is built. English is set because the undo
    // texts are compared in that language. A failed check in here leaves only this helper, and the
    // test goes on with the failure recorded.
    void load(TrackStore db, int notes)
    {
        fakes = FakeSeams();
        selected.reset();
        // Only a question about the selected point is answered. Scripts that write the point name
        // the same layer but contain setData, and they get an invalid value like everything else.
        // With no selection the answer is invalid as well.
        fakes.map->responder = [this](const QString &s) -> QVariant {
            if (s.contains("selected-point") && !s.contains("setData"))
                return selected ? QVariant(*selected) : QVariant();
            return QVariant();
        };
        w = std::make_unique<MainWindow>(fakes.seams());
        w->set_language(QStringLiteral("en"));
        w->document().start_new(std::move(db), QStringLiteral("giro"), QStringLiteral("Giro"), notes);
        w->show_new_document(w->document().titolo());
        w->rebuild_notes_from_db();
        w->update_menu_traccia();
        w->show();
        w->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(w.get()));
        settle();
    }
    // Looks the row up anew at each call, because a rebuilt list may have other widgets. A number
    // not in the list throws.
    NoteRow *row(int num) const { return w->note_list().rows_by_num().at(num); }
    QTextEdit *editor(int num) const { return row(num)->desc_edit(); }
    // The first tile of the tab with the key "t", or null if the tab has no layout, no entries or
    // something other than a tool button in first place.
    QToolButton *tile() const
    {
        FlowLayout *flow = w->diagram_tools()._tab_map.at(QStringLiteral("t")).second;
        return flow && flow->count() > 0 ? qobject_cast<QToolButton *>(flow->itemAt(0)->widget()) : nullptr;
    }
    // Waits until the editor has the keyboard, so the tests start from an edit that is really open
    // and not from keys sent to a widget without focus.
    void type_in(int num, const QString &text)
    {
        w->_start_edit_text(num);
        QTRY_VERIFY(editor(num)->hasFocus());
        QTest::keyClicks(editor(num), text);
    }
    // Lists undone commands as well as done ones, oldest first. How many are in effect is told by
    // the stack's index, which is why the tests compare both.
    QStringList commands() const
    {
        QStringList out;
        const QUndoStack &s = w->document().undo_stack();
        for (int i = 0; i < s.count(); ++i)
            out << s.text(i);
        return out;
    }
    // Chooses an entry of a menu the way a user does: the menu's title in the bar, then the entry.
    void choose(QMenu *menu, QAction *entry)
    {
        // Real clicks take the keyboard away from the editor just as a user's would, and calling
        // the action directly would miss that. The waits make sure the menu is open before the
        // entry is clicked and closed before the test goes on.
        QMenuBar *bar = w->menuBar();
        click(bar, bar->actionGeometry(menu->menuAction()).center());
        QTRY_VERIFY(menu->isVisible());
        click(menu, menu->actionGeometry(entry).center());
        QTRY_VERIFY(!menu->isVisible());
    }

private slots:
    void initTestCase()
    {
        isolate_user_settings();
        QVERIFY(tmp.isValid());
    }
    void cleanup()
    {
        // There is no window if a test ended before load made one.
        if (w)
            w->document().mark_saved();  // no save question on the way out
        w.reset();
    }

    // ------------------------------------------------------------ every ending stores the text

    void typed_text_survives_every_ending_data()
    {
        QTest::addColumn<QString>("ending");
        QTest::addColumn<QStringList>("stack");  // the commands on the stack, oldest first
        QTest::addColumn<int>("index");          // the stack's index: commands done
        QTest::addColumn<QString>("stored");     // note 2's text in the store

        const QString text = QStringLiteral("Text of note 2");
        // The order matters: the typing must be on the stack before the command that the click
        // sets off, so that undo takes back the CAP first and the text after it.
        QTest::newRow("CAP button") << "cap" << QStringList{text, "CAP added to note 2"} << 2 << "Guado";
        QTest::newRow("icon tile") << "tile" << QStringList{text, "Icon added to note 2"} << 2 << "Guado";
        QTest::newRow("column A of this row") << "col_a_2" << QStringList{text} << 1 << "Guado";
        QTest::newRow("column A of another row") << "col_a_3" << QStringList{text} << 1 << "Guado";
        QTest::newRow("another canvas") << "canvas_3" << QStringList{text} << 1 << "Guado";
        QTest::newRow("the map") << "map" << QStringList{text} << 1 << "Guado";
        QTest::newRow("menu command") << "menu" << QStringList{text, "Added waypoint at point 1"} << 2 << "Guado";
        QTest::newRow("key command") << "ctrl_0" << QStringList{text} << 1 << "Guado";
        QTest::newRow("Ctrl+S") << "ctrl_s" << QStringList{text} << 1 << "Guado";
        QTest::newRow("closing the window") << "close" << QStringList{text} << 1 << "Guado";
        QTest::newRow("language change") << "language" << QStringList{text} << 1 << "Guado";
        // The typing is the last command: undo takes it back, and redo gives it again.
        QTest::newRow("undo") << "undo" << QStringList{text} << 0 << "";
        // Nothing has been undone, so the redo has no command to repeat. It must still store the
        // open text, which leaves one command done.
        QTest::newRow("redo") << "redo" << QStringList{text} << 1 << "Guado";
        // The change to note 3 comes while the text is still being typed, so its command lies
        // below that of the typing, which is stored later.
        QTest::newRow("row updated by another change") << "other_change"
                                                       << QStringList{"Note 3 elsewhere", text} << 2 << "Guado";
        QTest::newRow("list rebuilt") << "rebuild" << QStringList{text} << 1 << "Guado";
        QTest::newRow("PDF print") << "print" << QStringList{text} << 1 << "Guado";
    }

    void typed_text_survives_every_ending()
    {
        QFETCH(QString, ending);
        QFETCH(QStringList, stack);
        QFETCH(int, index);
        QFETCH(QString, stored);
        load(six_points({0, 2, 5}), 3);
        // Held by pointer because its position and number can change: a waypoint added at point 1
        // makes this point note 3. The check on the rows at the end therefore looks for the point
        // and not for number 2.
        const TrackPointPtr note2 = w->database_traccia()[2];
        // The CAP button and the icon tile work on the current note, so it must be chosen before
        // they are clicked.
        w->selection().set_current_note(2);
        type_in(2, QStringLiteral("Guado"));

        if (ending == QLatin1String("cap"))
            click(w->diagram_tools().bar_buttons.at(QStringLiteral("cap_push_button")));
        else if (ending == QLatin1String("tile"))
            click(tile());
        else if (ending == QLatin1String("col_a_2"))
            click(row(2)->colA());
        else if (ending == QLatin1String("col_a_3"))
            click(row(3)->colA());
        else if (ending == QLatin1String("canvas_3"))
            click(row(3)->canvasB(), QPoint(10, 10));
        else if (ending == QLatin1String("map"))
            w->ui().web->setFocus(Qt::MouseFocusReason);  // the blank test view takes no clicks of its own
        else if (ending == QLatin1String("menu")) {
            // The menu command works on the map's selected point, so the fake page must report
            // point 1 before the entry is clicked.
            selected = 1;
            choose(w->ui().menu_edit_points, w->ui().act_aggiungi_waypoint);
        } else if (ending == QLatin1String("ctrl_0"))
            QTest::keyClick(editor(2), Qt::Key_0, Qt::ControlModifier);
        else if (ending == QLatin1String("ctrl_s")) {
            fakes.prompter->files.push_back(tmp.filePath(QStringLiteral("typed.json")));
            QTest::keyClick(editor(2), Qt::Key_S, Qt::ControlModifier);
            // A clean stack shows that the text was stored before the save. Stored after it, the
            // typing would be a command newer than the saved state.
            QVERIFY(w->document().undo_stack().isClean());
        } else if (ending == QLatin1String("close")) {
            // The one question shows that text still in the editor counts as a change. Cancel
            // keeps the window open, so the close is refused and the store can be read afterwards.
            fakes.prompter->answers.push_back(QMessageBox::Cancel);
            QVERIFY(!w->close());
            QCOMPARE(fakes.prompter->count(QStringLiteral("question")), 1);
        } else if (ending == QLatin1String("language"))
            w->set_language(QStringLiteral("it"));
        else if (ending == QLatin1String("undo"))
            w->annulla_modifica();
        else if (ending == QLatin1String("redo"))
            w->ripeti_modifica();
        else if (ending == QLatin1String("other_change")) {
            // Position 5 is note 3. Its change updates the list while note 2 is being edited, and
            // the row must not replace the typed letters with the old text of the store.
            w->document().set_note_text(5, QStringLiteral("x"), QStringLiteral("Note 3 elsewhere"));
            settle();
            QCOMPARE(editor(2)->toPlainText(), QStringLiteral("Guado"));  // the row kept the typing
            w->ui().title_edit->setFocus();
        } else if (ending == QLatin1String("rebuild"))
            w->rebuild_notes_from_db();
        else if (ending == QLatin1String("print")) {
            // Returning true stands for an accepted page setup, and the queued path answers the
            // file choice that follows.
            fakes.prompter->on_print = [](QPrinter *) { return true; };
            fakes.prompter->files.push_back(tmp.filePath(QStringLiteral("typed.pdf")));
            w->crea_pdf();
            QVERIFY(QFileInfo(tmp.filePath(QStringLiteral("typed.pdf"))).size() > 0);
        }
        settle();

        QCOMPARE(note2->testo, stored);
        QCOMPARE(commands(), stack);
        QCOMPARE(w->document().undo_stack().index(), index);
        // After the undo the store is empty but the typing must still be on the stack, so a redo
        // brings the same text back.
        if (ending == QLatin1String("undo")) {
            w->ripeti_modifica();
            QCOMPARE(note2->testo, QStringLiteral("Guado"));
            settle();
        }
        // The row shows what the store holds, whether its edit goes on or not.
        for (const auto &[num, r] : w->note_list().rows_by_num())
            if (r->point() == note2)
                QCOMPARE(r->desc_edit()->toPlainText(), note2->testo);
    }

    // ------------------------------------------------------------ keys typed stay in the text

    void keys_stay_in_the_text_data()
    {
        QTest::addColumn<QString>("between");
        QTest::newRow("icon tile") << "tile";
        QTest::newRow("CAP button") << "cap";
        QTest::newRow("road type button") << "asphalt";
        QTest::newRow("another icon tab") << "tab";
    }

    // The second part holds the letters of the map's single-key commands (T demotes the selected
    // waypoint, W adds one, A inserts a point, M moves one, L adds one on the line).
    void keys_stay_in_the_text()
    {
        QFETCH(QString, between);
        load(six_points({0, 2, 5}), 3);
        // Without a selected point the single-key commands would have nothing to work on, and
        // letters that reached them by mistake could pass unnoticed.
        selected = 2;  // note 2's point is selected on the map
        w->selection().set_current_note(2);
        const TrackPointPtr note2 = w->database_traccia()[2];
        type_in(2, QStringLiteral("Gua"));
        if (between == QLatin1String("tile"))
            click(tile());
        else if (between == QLatin1String("cap"))
            click(w->diagram_tools().bar_buttons.at(QStringLiteral("cap_push_button")));
        else if (between == QLatin1String("asphalt"))
            click(w->diagram_tools().bar_buttons.at(QStringLiteral("asphalt_road_type")));
        else {
            // The tab bar is clicked as a user would do it. The index check makes sure that the
            // tab did change, so the focus check below means something.
            QTabBar *bar = w->ui().tabs->tabBar();
            click(bar, bar->tabRect(1).center());
            QCOMPARE(w->ui().tabs->currentIndex(), 1);
        }
        settle();
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget *>(editor(2)));
        // Sent to whatever widget has the keyboard and not to the editor by name, so a focus left
        // on the clicked button would lose the letters and fail the test. "Gua" and "do twaml"
        // together give "Guado twaml".
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("do twaml"));
        settle();
        QCOMPARE(editor(2)->toPlainText(), QStringLiteral("Guado twaml"));
        w->ui().title_edit->setFocus();
        settle();
        QCOMPARE(note2->testo, QStringLiteral("Guado twaml"));
        // These checks cover the letters one by one: still a waypoint means T did nothing, six
        // points mean that W, A and L added none, and no move mode means that M was not taken as a
        // command.
        QVERIFY(note2->is_waypoint());
        QCOMPARE(w->database_traccia().size(), size_t(6));
        QVERIFY(!w->map_controller().move_mode_active());
        // Keeping the focus must not cost the click its effect: the tile has placed its one icon.
        if (between == QLatin1String("tile"))
            QCOMPARE(note2->icone.size(), size_t(1));
    }

    void focus_goes_where_the_user_went_data()
    {
        QTest::addColumn<QString>("where");
        QTest::newRow("another canvas") << "canvas";
        QTest::newRow("column A") << "col_a";
        QTest::newRow("the title") << "title";
        QTest::newRow("list rebuilt by the program") << "rebuild";
    }

    void focus_goes_where_the_user_went()
    {
        QFETCH(QString, where);
        load(six_points({0, 2, 5}), 3);
        type_in(2, QStringLiteral("Guado"));
        // A rebuilt list may delete this editor. The guarded pointer then becomes null, so the
        // last check can accept either an editor that is gone or one that no longer takes typing.
        QPointer<QTextEdit> typed_in = editor(2);
        QWidget *expected = nullptr;
        if (where == QLatin1String("canvas")) {
            expected = row(3)->canvasB();
            click(expected, QPoint(10, 10));
        } else if (where == QLatin1String("col_a")) {
            // Column A does not keep the keyboard itself: a click there is expected to give it to
            // the note list, where the keys between notes work.
            expected = w->ui().note_scroll;
            click(row(3)->colA());
        } else if (where == QLatin1String("title")) {
            expected = w->ui().title_edit;
            click(w->ui().title_edit);
        } else {
            // No widget of the user's: the note list, never no widget at all.
            expected = w->ui().note_scroll;
            w->rebuild_notes_from_db();
        }
        settle();
        QCOMPARE(QApplication::focusWidget(), expected);
        QCOMPARE(w->database_traccia()[2]->testo, QStringLiteral("Guado"));
        QVERIFY(!typed_in || typed_in->isReadOnly());
    }

    // However a print ends, the keyboard is where it was: an open note text stays open with
    // what was typed (already in the store, for the pages show the store), a note list or a
    // title has it back, and the letters typed next never reach the single-key commands.
    void print_gives_the_keyboard_back_data()
    {
        QTest::addColumn<QString>("outcome");
        QTest::addColumn<QString>("focus");  // where the keyboard is before the print
        // Three places for the keyboard and five ways for a print to end make fifteen rows.
        for (const char *focus : {"note text", "note list", "title"}) {
            const QString f = QString::fromLatin1(focus);
            QTest::addRow("%s, printed", focus) << "printed" << f;
            QTest::addRow("%s, page setup cancelled", focus) << "setup_cancelled" << f;
            QTest::addRow("%s, file choice cancelled", focus) << "file_cancelled" << f;
            QTest::addRow("%s, file not writable", focus) << "failed" << f;
            QTest::addRow("%s, cancelled while drawing", focus) << "work_cancelled" << f;
        }
    }

    void print_gives_the_keyboard_back()
    {
        QFETCH(QString, outcome);
        QFETCH(QString, focus);
        load(six_points({0, 2, 5}), 3);
        selected = 2;  // note 2's point is selected on the map
        w->selection().set_current_note(2);
        const TrackPointPtr note2 = w->database_traccia()[2];
        QWidget *expected = nullptr;
        if (focus == QLatin1String("note text")) {
            type_in(2, QStringLiteral("Gua"));
            expected = editor(2);
        } else {
            expected = focus == QLatin1String("title") ? static_cast<QWidget *>(w->ui().title_edit) : w->ui().note_scroll;
            expected->setFocus(Qt::MouseFocusReason);
            QTRY_COMPARE(QApplication::focusWidget(), expected);
        }

        // The failing row names a folder that does not exist, so the file cannot be written. The
        // others take their name from the row, as in r_note_text_printed.pdf, because the
        // temporary folder is shared and a PDF left by an earlier row would upset the size check.
        const QString pdf = outcome == QLatin1String("failed")
            ? tmp.filePath(QStringLiteral("no such folder/r.pdf"))
            : tmp.filePath(QStringLiteral("r_%1.pdf").arg(QString::fromLatin1(QTest::currentDataTag()).replace(' ', '_').remove(',')));
        fakes.prompter->on_print = [outcome](QPrinter *) { return outcome != QLatin1String("setup_cancelled"); };
        // With no path queued the file choice has no answer, which stands for a cancelled dialog.
        if (outcome != QLatin1String("file_cancelled"))
            fakes.prompter->files.push_back(pdf);
        if (outcome == QLatin1String("work_cancelled")) {
            fakes.progress->ms_per_reading = 10000;
            fakes.progress->cancel_on_update = 1;
        }
        w->crea_pdf();
        settle();

        // A missing file has size 0, so this one comparison covers both sides: a finished print
        // leaves a PDF with content, and the other outcomes leave none.
        QCOMPARE(QFileInfo(pdf).size() > 0, outcome == QLatin1String("printed"));
        // Only a file that cannot be written calls for a warning; the user's own cancels end
        // without a box.
        QCOMPARE(fakes.prompter->count(QStringLiteral("warning")), outcome == QLatin1String("failed") ? 1 : 0);
        // The same widget as before the print is expected, so for a note text the editor itself
        // must have survived and not been replaced by that of a rebuilt row.
        QCOMPARE(QApplication::focusWidget(), expected);
        if (focus != QLatin1String("note text"))
            return;
        QCOMPARE(note2->testo, QStringLiteral("Gua"));  // the pages were drawn with it
        // The edit must still be open, not merely have the focus, or the letters sent next would
        // be ignored.
        QVERIFY(!editor(2)->isReadOnly());
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("do twaml"));
        settle();
        QCOMPARE(editor(2)->toPlainText(), QStringLiteral("Guado twaml"));
        w->ui().title_edit->setFocus();
        settle();
        QCOMPARE(note2->testo, QStringLiteral("Guado twaml"));
        QVERIFY(note2->is_waypoint());
        QCOMPARE(w->database_traccia().size(), size_t(6));
        QVERIFY(!w->map_controller().move_mode_active());
    }

    // ------------------------------------------------------------ a new document starts clean

    void new_document_starts_clean_data()
    {
        QTest::addColumn<bool>("roadbook");
        QTest::newRow("GPX load") << false;
        QTest::newRow("roadbook open") << true;
    }

    void new_document_starts_clean()
    {
        QFETCH(bool, roadbook);
        load(six_points({0, 2, 4, 5}), 4);
        const QString rb = tmp.filePath(QStringLiteral("four.json"));
        fakes.prompter->files.push_back(rb);
        // Saved with four notes before the waypoint is added, so opening this file later has to
        // bring back four and not five.
        QVERIFY(w->salva_roadbook());
        const QString gpx = tmp.filePath(QStringLiteral("six.gpx"));
        QByteArray points;
        // Latitudes 46.0 to 46.5 on one meridian. The file has track points only and no notes of
        // its own.
        for (int i = 0; i < 6; ++i)
            points += "<trkpt lat=\"46." + QByteArray::number(i) + "\" lon=\"8.0\"/>";
        put(gpx, "<gpx xmlns=\"http://www.topografix.com/GPX/1/1\"><trk><trkseg>" + points + "</trkseg></trk></gpx>");

        // A waypoint added on point 1 is note 2, the recent one, and current.
        selected = 1;
        // Gives the old document a recent note and a current one. Without them the checks after
        // the load would hold even if nothing were forgotten.
        w->aggiungi_waypoint();
        QTRY_COMPARE(w->selection().recent_note(), std::optional<int>(2));
        settle();
        QVERIFY(row(2)->is_recent());
        // The old point is no longer selected on the fake page, so the new document cannot pick it
        // up from there.
        selected.reset();

        // Answers are queued in the order of the questions: first the one about unsaved changes,
        // then, for a GPX, the one about reducing points.
        fakes.prompter->answers.push_back(QMessageBox::No);  // do not save the changes
        if (roadbook) {
            w->apri_roadbook(rb);
        } else {
            fakes.prompter->files.push_back(gpx);
            fakes.prompter->answers.push_back(QMessageBox::No);  // no reduction
            w->carica_gpx();
        }
        settle();
        // The roadbook brings back its four saved notes. The plain track is expected to show two.
        QCOMPARE(int(w->note_list().rows_by_num().size()), roadbook ? 4 : 2);
        QVERIFY(!w->selection().recent_note());
        QVERIFY(!w->selection().current_note());
        for (const auto &[num, r] : w->note_list().rows_by_num())
            QVERIFY2(!r->is_recent(), qPrintable(QString::number(num)));

        // A tile with no note chosen places nothing.
        const int commands_before = w->document().undo_stack().count();
        click(tile());
        settle();
        // A point without icons may hold an empty array or no array at all, and either is
        // accepted.
        for (const TrackPointPtr &p : w->database_traccia())
            QVERIFY(!p->icone.is_array() || p->icone.empty());
        QCOMPARE(w->document().undo_stack().count(), commands_before);
        QCOMPARE(w->statusBar()->currentMessage(),
                 QStringLiteral("Seleziona una nota (colonna A) prima di aggiungere un'icona."));
    }

    // ------------------------------------------------------------ presses that change nothing

    void presses_that_change_nothing_data()
    {
        QTest::addColumn<QString>("press");
        QTest::newRow("icon pressed to select it") << "icon_select";
        QTest::newRow("icon dragged back to its place") << "icon_drag";
        QTest::newRow("icon turned by nothing") << "icon_turn";
        QTest::newRow("branch dragged back to its place") << "branch_drag";
        QTest::newRow("branch tip pressed and let go") << "branch_turn";
        QTest::newRow("road type the note has") << "road_type";
        QTest::newRow("branch width the branch has") << "branch_width";
    }

    void presses_that_change_nothing()
    {
        QFETCH(QString, press);
        TrackStore db = six_points({0, 2, 5});
        // Put in before the document is loaded, so the branch is part of the starting state and no
        // command for it is on the undo stack.
        db[2]->bivio = Json::parse(R"([{"pivot":[0.0,0.0],"punta":[40.0,-30.0],"th":2.0}])");
        load(std::move(db), 3);
        w->selection().set_current_note(2);
        VectorCanvas *c = row(2)->canvasB();
        // Diagram coordinates start at the middle of the canvas with y going down, so the tip (40,
        // -30) lies 40 to the right of this point and 30 above it.
        const QPointF centre(c->width() / 2.0, c->height() / 2.0);
        QToolButton *asphalt = w->diagram_tools().bar_buttons.at(QStringLiteral("asphalt_road_type"));

        // The state the press starts from, saved.
        if (press.startsWith(QLatin1String("icon"))) {
            // The icon is placed first, and the repaint draws it at once, so that its rectangle on
            // the canvas can be read and clicked below.
            click(tile());
            settle();
            c->repaint();
            QCOMPARE(c->_icon_rects_widget.size(), size_t(1));
        } else if (press == QLatin1String("road_type")) {
            click(c, centre.toPoint());  // the OUT vector
            QCOMPARE(w->selection().vector_out(), std::optional<int>(2));
            // This first press gives the OUT vector the road type. The press under test repeats it
            // and must then find nothing to change. The branch width below is prepared in the same
            // way.
            click(asphalt);
        } else if (press == QLatin1String("branch_width")) {
            click(c, (centre + QPointF(40, -30)).toPoint());  // the tip selects the branch
            QCOMPARE(w->selection().branch(), std::optional<int>(2));
            click(asphalt);
        }
        settle();
        // Marked saved after the preparation, whose own commands are legitimate. From here on a
        // new command or a modified marker can come only from the press under test.
        w->document().mark_saved();
        QVERIFY(!w->isWindowModified());
        const int commands = w->document().undo_stack().count();
        // The road type is written on two points, as the way out of point 2 and the way into point
        // 3, so both are compared along with the icons and branches.
        const std::string before = w->database_traccia()[2]->icone.dump() + w->database_traccia()[2]->bivio.dump()
                                 + w->database_traccia()[2]->road_type_out.dump() + w->database_traccia()[3]->road_type_in.dump();

        if (press == QLatin1String("icon_select")) {
            click(c, c->_icon_rects_widget[0].center());
        } else if (press == QLatin1String("icon_drag")) {
            const QPointF at = c->_icon_rects_widget[0].center();
            send_mouse(c, QEvent::MouseButtonPress, at);
            // The icon really moves, 12 to the right and 5 down, before it returns. The release
            // must compare where it ended with where it began, and not just note that it was
            // moved.
            send_mouse(c, QEvent::MouseMove, at + QPointF(12, 5));
            send_mouse(c, QEvent::MouseMove, at);
            send_mouse(c, QEvent::MouseButtonRelease, at);
        } else if (press == QLatin1String("icon_turn")) {
            // The turning handle belongs to a selected icon, so the icon is clicked and drawn
            // again before the handle's rectangle is read.
            click(c, c->_icon_rects_widget[0].center());
            c->repaint();
            const QPointF handle = c->_icon_rot_rects_widget[0].center();
            send_mouse(c, QEvent::MouseButtonPress, handle);
            // Makes sure the press did catch the handle. A press that missed would change nothing
            // either, and the test would pass without testing the turn.
            QVERIFY(c->_icon_rotating);
            send_mouse(c, QEvent::MouseButtonRelease, handle);
        } else if (press == QLatin1String("branch_drag")) {
            // The grip for moving a branch is computed by the same function the diagram geometry
            // provides, from the branch's pivot and tip, so it follows any change of that rule.
            const QPointF grip = centre + tulip::handle_point(QPointF(0, 0), QPointF(40, -30));
            send_mouse(c, QEvent::MouseButtonPress, grip);
            QCOMPARE(c->_drag_mode, VectorCanvas::DragMode::Translate);
            send_mouse(c, QEvent::MouseMove, grip + QPointF(9, 4));
            send_mouse(c, QEvent::MouseMove, grip);
            send_mouse(c, QEvent::MouseButtonRelease, grip);
        } else if (press == QLatin1String("branch_turn")) {
            // Two to the right and one above the true tip, yet near enough to catch it. Turned
            // towards the mouse, the branch would go from about 36.9 to 36.4 degrees above the
            // horizontal, so the press alone must not apply the mouse position.
            const QPointF tip = centre + QPointF(42, -31);
            send_mouse(c, QEvent::MouseButtonPress, tip);
            QCOMPARE(c->_drag_mode, VectorCanvas::DragMode::Rotate);
            send_mouse(c, QEvent::MouseButtonRelease, tip);
        } else {
            click(asphalt);
        }
        settle();

        const std::string after = w->database_traccia()[2]->icone.dump() + w->database_traccia()[2]->bivio.dump()
                                + w->database_traccia()[2]->road_type_out.dump() + w->database_traccia()[3]->road_type_in.dump();
        QCOMPARE(after, before);
        // Equal data is not enough: a command that wrote the same values again would pass the
        // comparison above but would still leave an undo step that does nothing.
        QCOMPARE(w->document().undo_stack().count(), commands);
        QVERIFY(!w->file_modificato_flag());
        QVERIFY(!w->isWindowModified());
    }
};

QTEST_MAIN(TestTyping)
#include "tst_typing_widgets.moc"
