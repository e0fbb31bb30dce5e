// Undo and redo in the window: the keys from the map, the note list and a canvas, not inside the
// note editor; the status line, the rows and the window's modified marker.
#include "shell/main_window.h"
#include "diagram/geometry.h"
#include "ui/diagram/vector_canvas.h"
#include "ui/notes/note_row.h"
#include "support/documents.h"
#include "support/fake_seams.h"
#include "support/track_fixtures.h"

#include <QLabel>
#include <QMouseEvent>
#include <QLineEdit>
#include <QScrollArea>
#include <QStatusBar>
#include <QTextEdit>
#include <QWebEngineView>
#include <QtTest>

// Six points going north, notes on points 0, 2 and 5.
static TrackStore six_points()
{
    // Latitude runs from 45.000 to 45.005 at a fixed longitude; the three notes become rows 1, 2
    // and 3 of the note list.
    return fixtures::track(6, {0, 2, 5}, [](int i) { return gpx::LatLon{45.0 + i * 0.001, 7.0}; });
}

// Each test builds a fresh window with load() and checks the widgets and the document behind them.
// Rows are numbered from 1 and track points from 0, so with this track row 2 and point 2 are the
// same note.
class TestUndoWidgets : public QObject {
    Q_OBJECT

    FakeSeams fakes;
    // Declared after fakes, so it is destroyed before them.
    std::unique_ptr<MainWindow> w;

    // The language is set to English before the document opens, because the tests compare whole
    // English messages. "Giro" is the title that the last test expects back after its undo.
    void load(TrackStore db = six_points())
    {
        fakes = FakeSeams();
        w = std::make_unique<MainWindow>(fakes.seams());
        w->set_language(QStringLiteral("en"));
        documents::open(*w, std::move(db), QStringLiteral("Giro"), QStringLiteral("giro"));
        w->show();
        w->activateWindow();
        // A widget has keyboard focus only while its window is active, and key() depends on that
        // focus.
        QVERIFY(QTest::qWaitForWindowActive(w.get()));
    }
    QString status() const { return w->statusBar()->currentMessage(); }
    int notes_shown() const { return int(w->note_list().rows_by_num().size()); }
    // A web view can hand its focus to an inner widget. The wait therefore accepts a focus proxy
    // too, and the key goes to whichever widget really holds the focus.
    void key(QWidget *target, Qt::Key k, Qt::KeyboardModifiers mods)
    {
        target->setFocus();
        QTRY_VERIFY(target->hasFocus() || (target->focusProxy() && target->focusProxy()->hasFocus()));
        QTest::keyClick(QApplication::focusWidget(), k, mods);
    }

private slots:
    void initTestCase() { isolate_user_settings(); }
    // Runs after every test function and every data row, also when one fails.
    void cleanup() { w.reset(); }

    void keys_from_map_list_and_canvas_data()
    {
        QTest::addColumn<QString>("where");
        QTest::newRow("map") << QStringLiteral("map");
        QTest::newRow("note list") << QStringLiteral("list");
        QTest::newRow("canvas") << QStringLiteral("canvas");
    }

    void keys_from_map_list_and_canvas()
    {
        QFETCH(QString, where);
        load();
        // Point 3 lies between the notes on points 2 and 5, so the new note becomes number 3 and
        // rows 1 and 2 keep their numbers. The text passed here comes back after "Undone: " and
        // "Redone: " in the status line.
        w->document().add_waypoint(3, w->tx(QStringLiteral("undo.cmd.add_wp"), {{QStringLiteral("idx"), 3}}));
        QTRY_COMPARE(notes_shown(), 4);
        QVERIFY(w->isWindowModified());

        // Looked up again before each key press, so no canvas pointer is kept across an undo or
        // redo that changes the rows.
        auto target = [&]() -> QWidget * {
            if (where == QLatin1String("map"))
                return w->ui().web;
            if (where == QLatin1String("list"))
                return w->ui().note_scroll;
            return w->note_list().rows_by_num().at(1)->canvasB();
        };
        key(target(), Qt::Key_Z, Qt::ControlModifier);
        // The message must be there as soon as the key is handled, while the rows are given time
        // to follow.
        QCOMPARE(status(), QStringLiteral("Undone: Added waypoint at point 3"));
        QTRY_COMPARE(notes_shown(), 3);
        QCOMPARE(w->ui().lbl_note->text(), QStringLiteral("3"));
        // Undoing the single command returns to the opened state, which clears the marker; the
        // redo below sets it again.
        QVERIFY(!w->isWindowModified());

        key(target(), Qt::Key_Y, Qt::ControlModifier);
        QCOMPARE(status(), QStringLiteral("Redone: Added waypoint at point 3"));
        QTRY_COMPARE(notes_shown(), 4);
        QVERIFY(w->isWindowModified());

        // Undo once more so that Ctrl+Shift+Z, the second redo key, has something to redo.
        key(target(), Qt::Key_Z, Qt::ControlModifier);
        QTRY_COMPARE(notes_shown(), 3);
        key(target(), Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(status(), QStringLiteral("Redone: Added waypoint at point 3"));
        QTRY_COMPARE(notes_shown(), 4);
    }

    void note_editor_keeps_its_own_undo()
    {
        load();
        w->document().add_waypoint(3, QStringLiteral("W"));
        QTRY_COMPARE(notes_shown(), 4);
        // Taken after the waypoint command, so a Ctrl+Z that reached the document would lower it.
        const int index = w->document().undo_stack().index();
        w->_start_edit_text(2);
        QTextEdit *editor = w->note_list().rows_by_num().at(2)->desc_edit();
        QTRY_VERIFY(editor->hasFocus());
        QTest::keyClicks(editor, QStringLiteral("abc"));
        QTest::keyClick(editor, Qt::Key_Z, Qt::ControlModifier);
        // The key stayed with the editor; the document was not touched.
        QCOMPARE(w->document().undo_stack().index(), index);
        // Adding a waypoint marks an existing point and inserts none, so the track still has six
        // points; the next check shows that point 3 is still marked.
        QCOMPARE(w->document().database_traccia().size(), size_t(7 - 1));
        QVERIFY(w->database_traccia()[3]->is_waypoint());
    }

    // A branch drag moves the record live and becomes one command on release.
    void canvas_drag_is_one_command()
    {
        // Compared below with dump() as text, so spacing, key order and the ".0" endings must
        // match what dump() writes.
        const std::string stored = R"({"pivot":[0.0,0.0],"punta":[40.0,-30.0],"th":2.0})";
        TrackStore db = six_points();
        // Set before the document opens, so the branch belongs to the opened state and the undo
        // stack starts empty.
        db[2]->bivio = Json::parse(stored);
        load(std::move(db));
        VectorCanvas *c = w->note_list().rows_by_num().at(2)->canvasB();
        const QPointF centre(c->width() / 2.0, c->height() / 2.0);
        // Branch coordinates count from the canvas centre. The grip is asked from the geometry
        // code, so the press lands on it wherever that code puts it.
        const QPointF grip = centre + tulip::handle_point(QPointF(0, 0), QPointF(40, -30));
        // Follows Qt's rules for mouse events: a move names no button but reports the left one as
        // held, and a release names the left one but no longer reports it as held.
        auto send = [c](QEvent::Type type, QPointF pos) {
            const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
            const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
            QMouseEvent ev(type, pos, c->mapToGlobal(pos), button, held, Qt::NoModifier);
            QCoreApplication::sendEvent(c, &ev);
        };
        send(QEvent::MouseButtonPress, grip);
        for (int step = 1; step <= 4; ++step)
            send(QEvent::MouseMove, grip + QPointF(3 * step, 2 * step));
        QCOMPARE(w->document().undo_stack().count(), 0);  // nothing pushed while the mouse moves
        send(QEvent::MouseButtonRelease, grip + QPointF(12, 8));
        QCOMPARE(w->document().undo_stack().count(), 1);
        QCOMPARE(w->document().undo_stack().undoText(), QStringLiteral("Junction moved in note 2"));
        // Kept across the undo, so the old record must return to this same point object.
        const TrackPointPtr p = w->database_traccia()[2];
        QVERIFY(p->bivio.dump() != stored);

        key(w->ui().web, Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(p->bivio.dump(), stored);
        QVERIFY(!w->isWindowModified());
    }

    void text_commit_and_title_are_commands()
    {
        load();
        w->_start_edit_text(2);
        QTextEdit *editor = w->note_list().rows_by_num().at(2)->desc_edit();
        QTRY_VERIFY(editor->hasFocus());
        QTest::keyClicks(editor, QStringLiteral("Guado"));
        w->_commit_note_text(2);
        // A reference into the track, read again after the undo below.
        const TrackPoint &p = *w->database_traccia()[2];
        QCOMPARE(p.testo, QStringLiteral("Guado"));
        QVERIFY(w->isWindowModified());

        w->ui().title_edit->setFocus();
        w->ui().title_edit->selectAll();
        QTest::keyClicks(w->ui().title_edit, QStringLiteral("Nuovo"));
        QTest::keyClick(w->ui().title_edit, Qt::Key_Return);
        QCOMPARE(w->document().titolo(), QStringLiteral("Nuovo"));

        // Commands are undone in reverse order: first the title, then the note text.
        w->annulla_modifica();
        QCOMPARE(w->ui().title_edit->text(), QStringLiteral("Giro"));
        w->annulla_modifica();
        QCOMPARE(p.testo, QString());
        QTRY_COMPARE(w->note_list().rows_by_num().at(2)->desc_edit()->toPlainText(), QString());
        QVERIFY(!w->isWindowModified());
        QVERIFY(!w->file_modificato_flag());
    }
};

QTEST_MAIN(TestUndoWidgets)
#include "tst_undo_widgets.moc"
