// Tests of the note list inside the window: the canvases' callbacks, road-type hand-over,
// following the map selection, column A's map script and the focus leaving a text. The list's
// own logic is tested over a bare document in tests/ui/notes/.
#include "shell/main_window.h"
#include "support/track_fixtures.h"
#include "tests/support/documents.h"
#include "track/edits.h"
#include "ui/diagram/diagram_tools.h"
#include "ui/diagram/vector_canvas.h"
#include "notes/metrics.h"
#include "ui/notes/note_row.h"
#include "support/fake_seams.h"
#include "track/geo.h"

#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextEdit>
#include <QTextLayout>
#include <QVBoxLayout>
#include <QtTest>

#include <cmath>
#include <memory>

namespace {

using fixtures::make_point;
using fixtures::set_notes;
using fixtures::straight_track;

} // namespace

// Each test drives a real MainWindow standing on fake seams: init builds the window, load puts a
// track into its document and rebuilds the rows, and the test then works a row, a canvas callback
// or the map's answer. The window learns of a map selection by asking the fake map again and
// again, so a test sets `selected` and waits for the current note to follow, or for more reads to
// pass when nothing should change. A rebuild replaces the row widgets, so rows are looked up
// afresh by note number after it. cleanup destroys the window before init puts the next one on the
// same seams.
class TestNoteList : public QObject {
    Q_OBJECT

    FakeSeams fs;
    // Declared after fs, so it is destroyed first and the seams outlive the window built on them.
    std::unique_ptr<MainWindow> w;
    std::optional<double> selected;  // what the map answers as its selected point

    void load(TrackStore db)
    {
        documents::start(w->document(), std::move(db));
        w->rebuild_notes_from_db();
        QApplication::processEvents();
        // processEvents leaves DeferredDelete events in the queue, so they are sent by type here.
        // Without this the replaced rows would still exist beside the new ones when a test starts.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);  // the old rows
    }
    // Null when no row has that number. Notes count from 1 along the track, so with notes at
    // points 0, 10 and 20, row(2) is the one at point 10.
    NoteRow *row(int num) const
    {
        auto it = w->note_list().rows_by_num().find(num);
        return it == w->note_list().rows_by_num().end() ? nullptr : it->second;
    }
    // Counts the scripts that read the selected point. A script that also calls setData, as column
    // A's does, writes the selection and is left out.
    int selection_reads() const
    {
        int n = 0;
        for (const QString &s : fs.map->scripts)
            n += s.contains("selected-point") && !s.contains("setData");
        return n;
    }
    // Waits until the selection watch has asked the map at least twice more.
    void wait_for_ticks()
    {
        const int before = selection_reads();
        QTRY_VERIFY_WITH_TIMEOUT(selection_reads() >= before + 2, 3000);
        // A read is counted once its script is recorded, and its answer may come later; the pause
        // gives that answer time to be handled.
        QTest::qWait(30);
    }

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void canvas_callbacks_reach_the_window();
    void propagate_in_from_data();
    void propagate_in_from();

    void selection_plain_point_leaves_highlight();
    void selection_note_highlights_once_and_centres();
    void selection_answer_after_rebuild_uses_new_rows();
    void refresh_notes_scrolls_to_position();
    void column_a_script();

    void focus_loss_commits();
    void save_icons_for_note();
};

void TestNoteList::initTestCase() { isolate_user_settings(); }

void TestNoteList::init()
{
    // The fakes live as long as the test object while the window is new for each test, so what the
    // last test left in them is cleared before the window starts asking.
    selected.reset();
    fs.map->scripts.clear();
    // Only a read of the selection gets a value, and only while `selected` is set; any other
    // script gets an invalid QVariant. The lambda looks at `selected` on each call, so assigning
    // to it in a test changes the next answer.
    fs.map->responder = [this](const QString &s) -> QVariant {
        if (s.contains("selected-point") && !s.contains("setData") && selected)
            return *selected;
        return {};
    };
    w = std::make_unique<MainWindow>(fs.seams());
    w->resize(1400, 1000);
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.get()));
}

void TestNoteList::cleanup()
{
    w.reset();
    QApplication::processEvents();
}

void TestNoteList::canvas_callbacks_reach_the_window()
{
    load(straight_track(2));
    // With the flag cleared here, a set flag further down can only come from the edit.
    w->document().mark_saved();
    const Json list = Json::array({Json{{"file", "z.png"}, {"pos", {1.0, 2.0}}}});
    row(2)->canvasB()->on_edited({VectorCanvas::Edit::Kind::IconMove, w->database_traccia()[1]->icone, list});
    QCOMPARE(w->database_traccia()[1]->icone, list);
    QVERIFY(w->file_modificato_flag());
    // For these three it is enough that the window has filled them; an empty std::function
    // converts to false. They are not called.
    for (auto *cb : {&row(2)->canvasB()->on_clicked, &row(2)->canvasB()->on_bivio_clicked,
                     &row(2)->canvasB()->on_blank_clicked})
        QVERIFY(bool(*cb));
    QVERIFY(bool(row(2)->canvasB()->on_edited));
}

void TestNoteList::propagate_in_from_data()
{
    // Waypoints are the points whose waypoint_nota is set (0 included); each starts with
    // road_type_in 9 so that untouched ones show.
    QTest::addColumn<std::vector<int>>("waypoints");
    QTest::addColumn<std::vector<Json>>("outs");
    QTest::addColumn<int>("start");
    QTest::addColumn<std::vector<Json>>("ins");
    // A waypoint takes the outgoing code of the waypoint before it. From point 0, point 2 gets
    // outs[0] = 1, point 4 gets outs[2] = 3 and point 6 gets outs[4] = 2; the codes of plain
    // points such as outs[1] are passed over.
    const std::vector<int> wp{0, 2, 4, 6};
    const std::vector<Json> outs{1, 2, 3, 4, 2, 0, 0};
    QTest::newRow("from the start") << wp << outs << 0 << std::vector<Json>{9, 9, 1, 9, 3, 9, 2};
    QTest::newRow("from a middle waypoint") << wp << outs << 2 << std::vector<Json>{9, 9, 9, 9, 3, 9, 2};
    // The hand-over begins at the first waypoint after the start, point 4, which itself keeps 9;
    // only point 6 changes, to outs[4] = 2.
    QTest::newRow("from a plain point") << wp << outs << 3 << std::vector<Json>{9, 9, 9, 9, 9, 9, 2};
    QTest::newRow("past the last waypoint") << wp << outs << 6 << std::vector<Json>{9, 9, 9, 9, 9, 9, 9};
    QTest::newRow("no waypoint after a plain point") << wp << outs << 10 << std::vector<Json>{9, 9, 9, 9, 9, 9, 9};
    // An empty code and the text "x" are handed on as 0, and the text "3" as the number 3.
    QTest::newRow("empty and text codes")
        << wp << std::vector<Json>{Json(), 0, "3", 0, Json("x"), 0, 0} << 0
        << std::vector<Json>{9, 9, 0, 9, 3, 9, 0};
    QTest::newRow("marked, not yet numbered")
        << std::vector<int>{1, 5} << outs << 0 << std::vector<Json>{9, 9, 9, 9, 9, 2, 9};
}

void TestNoteList::propagate_in_from()
{
    QFETCH(std::vector<int>, waypoints);
    QFETCH(std::vector<Json>, outs);
    QFETCH(int, start);
    QFETCH(std::vector<Json>, ins);
    TrackStore db = straight_track(7);
    for (size_t i = 0; i < db.size(); ++i) {
        // nullptr means no waypoint. All marks are removed first so that the row's list alone
        // decides which points have one.
        db[i]->waypoint_nota = nullptr;
        db[i]->road_type_out = outs[i];
        db[i]->road_type_in = 9;
    }
    for (int i : waypoints)
        db[static_cast<size_t>(i)]->waypoint_nota = 0;
    // Checked before the hand-over, so that a point whose number is 0 being taken for unmarked
    // fails here and not as a puzzling road type below.
    std::vector<int> marked;
    for (size_t i = 0; i < db.size(); ++i)
        if (db[i]->is_waypoint())
            marked.push_back(int(i));
    QCOMPARE(marked, waypoints);
    edits::propagate_in_from(db, start);
    for (size_t i = 0; i < db.size(); ++i)
        QCOMPARE(db[i]->road_type_in, ins[i]);
}

void TestNoteList::selection_plain_point_leaves_highlight()
{
    TrackStore db = straight_track(30);
    set_notes(db, {0, 10, 20, 29});
    load(db);
    selected = 10.0;
    // Point 10 is the second of the four notes.
    QTRY_COMPARE_WITH_TIMEOUT(w->selection().current_note(), std::optional<int>(2), 3000);
    QVERIFY(row(2)->styleSheet().contains("#fff9c4"));

    // Nothing should change, so there is no state to wait for; the test lets further reads pass
    // and then looks.
    selected = 11.0;  // a plain track point
    wait_for_ticks();
    QCOMPARE(w->selection().current_note(), std::optional<int>(2));
    QVERIFY(row(2)->styleSheet().contains("#fff9c4"));

    // Cut to a whole number this would be 20, the point of note 3, so note 2 staying current shows
    // that a fraction is refused.
    selected = 20.5;  // not a position
    wait_for_ticks();
    QCOMPARE(w->selection().current_note(), std::optional<int>(2));
}

void TestNoteList::selection_note_highlights_once_and_centres()
{
    TrackStore db = straight_track(40);
    std::vector<int> notes;
    for (int i = 0; i < 40; i += 3)
        notes.push_back(i);
    set_notes(db, notes);
    load(db);
    QScrollBar *bar = w->ui().note_scroll->verticalScrollBar();
    // The range appears only once the rows are laid out. Until then the bar has nowhere to go and
    // centring could not be seen.
    QTRY_VERIFY(bar->maximum() > 0);

    // Notes stand at every third point, so point 21 is note 21 / 3 + 1 = 8.
    selected = 21.0;  // note 8
    QTRY_COMPARE_WITH_TIMEOUT(w->selection().current_note(), std::optional<int>(8), 3000);
    QTRY_VERIFY(bar->value() > 0);
    NoteRow *r8 = row(8);
    // The row's middle in viewport coordinates; one pixel of play covers the halving of odd
    // heights.
    const int centre = r8->mapTo(w->ui().note_scroll->viewport(), QPoint(0, r8->height() / 2)).y();
    QVERIFY2(std::abs(centre - w->ui().note_scroll->viewport()->height() / 2) <= 1,
             qPrintable(QString::number(centre)));
    int selected_rows = 0;
    for (auto &[n, r] : w->note_list().rows_by_num())
        selected_rows += r->styleSheet().contains("#fff9c4");
    QCOMPARE(selected_rows, 1);

    // The user scrolls away; the selection stays and later ticks leave the list alone.
    bar->setValue(0);
    wait_for_ticks();
    wait_for_ticks();
    QCOMPARE(bar->value(), 0);
    QVERIFY(r8->styleSheet().contains("#fff9c4"));
}

void TestNoteList::selection_answer_after_rebuild_uses_new_rows()
{
    TrackStore db = straight_track(10);
    set_notes(db, {0, 5, 9});
    load(db);
    QPointer<NoteRow> old_row = row(2);
    selected = 5.0;
    w->highlight_note_by_selected_point();  // the answer comes after the rebuild below
    w->rebuild_notes_from_db();
    QTRY_COMPARE_WITH_TIMEOUT(w->selection().current_note(), std::optional<int>(2), 3000);
    // The QPointer turns null when the old row is destroyed, so the highlight below is known to be
    // on its replacement.
    QTRY_VERIFY(!old_row);
    QVERIFY(row(2)->styleSheet().contains("#fff9c4"));
}

void TestNoteList::refresh_notes_scrolls_to_position()
{
    TrackStore db = straight_track(40);
    std::vector<int> notes;
    for (int i = 0; i < 40; i += 2)
        notes.push_back(i);
    set_notes(db, notes);
    // The rows are not rebuilt here, so _refresh_notes has to make them as well as scroll.
    documents::start(w->document(), db);
    w->_refresh_notes(30);  // note 16
    QApplication::processEvents();
    QVERIFY(row(16)->styleSheet().contains("#fff9c4"));
    QTRY_VERIFY(w->ui().note_scroll->verticalScrollBar()->value() > 0);
    const QRect seen = w->ui().note_scroll->viewport()->rect();
    QVERIFY(seen.contains(row(16)->mapTo(w->ui().note_scroll->viewport(), QPoint(0, 80))));
}

void TestNoteList::column_a_script()
{
    TrackStore db = straight_track(10);
    set_notes(db, {0, 4, 7, 9});
    load(db);
    // The script count below is exact, so those recorded during loading are dropped first.
    fs.map->scripts.clear();
    QTest::mousePress(row(3)->colA(), Qt::LeftButton, {}, QPoint(10, 10));
    QCOMPARE(fs.map->scripts.size(), qsizetype(1));
    const QString s = fs.map->scripts.first();
    for (const char *needle : {"var idx=7;", "getSource('track-line')", "getSource('track-points')",
                               "getSource('selected-point')", "easeTo({center:coords[idx],duration:400,essential:true})",
                               "sel.setData({type:'FeatureCollection',features:[feats[idx]]})", "catch(e){}"})
        QVERIFY2(s.contains(QLatin1String(needle)), needle);

    fs.map->scripts.clear();
    // There is no note 99, so no script may be sent.
    w->on_click_column_A(99);
    QVERIFY(fs.map->scripts.isEmpty());
}

void TestNoteList::focus_loss_commits()
{
    load(straight_track(2));
    // hasFocus is true only in the active window, so activation must come before the edit starts.
    w->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(w.get()));
    QTextEdit *e = row(1)->desc_edit();
    w->_start_edit_text(1);
    QTRY_VERIFY(e->hasFocus());
    QTest::keyClicks(e, "bivio");
    QVERIFY(w->database_traccia()[0]->testo.isEmpty());  // not in the store while editing
    w->ui().title_edit->setFocus();
    QTRY_COMPARE(w->database_traccia()[0]->testo, QStringLiteral("bivio"));
    QVERIFY(e->isReadOnly());

    // The next focus change does not commit again.
    w->document().mark_saved();
    // Focus is given without _start_edit_text, so no edit is open and leaving the field has
    // nothing to store.
    e->setFocus();
    w->ui().title_edit->setFocus();
    QApplication::processEvents();
    QVERIFY(!w->file_modificato_flag());
}

void TestNoteList::save_icons_for_note()
{
    load(straight_track(2));
    w->document().mark_saved();
    // As a canvas reports it: what is no list is stored as an empty one, by a command that
    // marks the roadbook.
    const Json before = Json::array({Json{{"file", "z.png"}}});
    row(2)->canvasB()->on_edited({VectorCanvas::Edit::Kind::IconFlip, before, Json("not a list")});
    QCOMPARE(w->database_traccia()[1]->icone, Json::array());
    QVERIFY(w->file_modificato_flag());
    // Undo brings back the old list that the canvas passed along with its edit.
    w->document().undo();
    QCOMPARE(w->database_traccia()[1]->icone, before);

    w->document().mark_saved();
    // A two-point track has no note 3, so the call must leave the document unmarked.
    w->_save_icons_for_note(3, Json::array({Json::object()}), RoadbookDocument::NoteEdit::IconPlace, "place");
    QVERIFY(!w->file_modificato_flag());
}

QTEST_MAIN(TestNoteList)
#include "tst_note_list_widgets.moc"
