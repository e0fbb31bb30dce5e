// The note list over a bare document: which rows an edit, its undo and its redo fill again,
// the rows built near the viewport, the text commit and the note keys.
#include "document/roadbook_document.h"
#include "support/track_fixtures.h"
#include "ui/diagram/note_selection.h"
#include "ui/notes/note_list.h"
#include "ui/notes/note_row.h"

#include <QKeyEvent>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextEdit>
#include <QVBoxLayout>
#include <QtTest>

#include <functional>
#include <map>
#include <memory>
#include <set>

namespace {

constexpr int NOTES = 60;
// Note k (1-based) stands at position 5(k - 1): the track's ends are notes, four plain points
// lie between two notes.
int note_pos(int k) { return 5 * (k - 1); }
constexpr int POINTS = 5 * (NOTES - 1) + 1;

TrackStore sample_track()
{
    std::vector<int> wps;
    for (int k = 1; k <= NOTES; ++k)
        wps.push_back(note_pos(k));
    return fixtures::track(POINTS, wps, [](int i) {
        return gpx::LatLon{45.0 + i * 0.0009, 7.0 + (i % 7) * 0.0003};
    });
}

// Waypoints of the store, in order: what the rows must show, found without the list.
std::vector<TrackPointPtr> waypoints_of(const TrackStore &db)
{
    std::vector<TrackPointPtr> out;
    for (const TrackPointPtr &p : db)
        if (p->is_waypoint())
            out.push_back(p);
    return out;
}

using Edit = std::function<void(RoadbookDocument &)>;

} // namespace

Q_DECLARE_METATYPE(Edit)

class TestNoteListRows : public QObject {
    Q_OBJECT

    std::unique_ptr<QWidget> window;
    QScrollArea *scroll = nullptr;
    std::unique_ptr<RoadbookDocument> doc;
    std::unique_ptr<NoteSelection> selection;
    std::unique_ptr<NoteList> list;
    std::map<const NoteRow *, int> fills;
    std::vector<int> selected_positions;

    // The rows in their order, each checked against the store: number k shows the k-th
    // waypoint's record.
    void verify_rows_follow_store()
    {
        const std::vector<TrackPointPtr> wps = waypoints_of(doc->database_traccia);
        const std::vector<NoteRow *> rows = list->rows_in_order();
        QCOMPARE(int(rows.size()), int(wps.size()));
        QCOMPARE(int(list->rows_by_num().size()), int(wps.size()));
        for (size_t k = 0; k < rows.size(); ++k) {
            QCOMPARE(rows[k]->num(), int(k) + 1);
            QCOMPARE(rows[k]->point(), wps[k]);
            QCOMPARE(list->rows_by_num().at(int(k) + 1), rows[k]);
            QCOMPARE(doc->database_traccia[size_t(list->idx_by_num().at(int(k) + 1))], wps[k]);
        }
    }

    std::map<int, NoteRow *> rows_now() const { return list->rows_by_num(); }

private slots:
    void init()
    {
        window = std::make_unique<QWidget>();
        window->resize(700, 480);
        auto *v = new QVBoxLayout(window.get());
        v->setContentsMargins(0, 0, 0, 0);
        scroll = new QScrollArea(window.get());
        scroll->setWidgetResizable(true);
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        v->addWidget(scroll);
        doc = std::make_unique<RoadbookDocument>();
        selection = std::make_unique<NoteSelection>();
        list = std::make_unique<NoteList>(*doc);
        fills.clear();
        selected_positions.clear();
        NoteList::Hooks hooks;
        hooks.row_filled = [this](const NoteRow &row) { ++fills[&row]; };
        hooks.select_point = [this](int pos) { selected_positions.push_back(pos); };
        list->attach(scroll, *selection, std::move(hooks));
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        doc->start_new(sample_track(), QStringLiteral("giro"), QStringLiteral("Giro"), NOTES);
        list->rebuild();
        QTRY_VERIFY(!list->sync_pending());
        QTest::qWait(10);
        fills.clear();
    }

    void cleanup()
    {
        list.reset();
        window.reset();
        selection.reset();
        doc.reset();
    }

    // An edit changes what the rows from the note whose leg holds its position show (a change
    // of place or of the notes themselves: that note and every later one, whose distances
    // move) or only the edited note's row. Rows outside are left alone, rows inside are filled
    // once, and so on undo and redo, each counted in the state it leaves.
    void edit_fills_only_its_rows_data()
    {
        QTest::addColumn<Edit>("edit");
        QTest::addColumn<int>("pos");
        QTest::addColumn<bool>("wide");
        QTest::addColumn<int>("note_delta");

        auto on_record = [](int pos, std::function<void(TrackPoint &)> change) -> Edit {
            return [pos, change](RoadbookDocument &d) {
                d.edit(QStringLiteral("edit"), [&](TrackStore &db) { change(*db[size_t(pos)]); });
            };
        };
        QTest::newRow("text of note 17") << on_record(note_pos(17), [](TrackPoint &p) {
            p.testo = QStringLiteral("Guado");
        }) << note_pos(17) << false << 0;
        QTest::newRow("CAP of note 3") << on_record(note_pos(3), [](TrackPoint &p) {
            p.cap_hdr = 123.0;
            p.cap_km = 1.5;
        }) << note_pos(3) << false << 0;
        QTest::newRow("small CAP hidden on note 44") << on_record(note_pos(44), [](TrackPoint &p) {
            p.hide_cap_btm = true;
        }) << note_pos(44) << false << 0;
        QTest::newRow("plain point moved") << Edit([](RoadbookDocument &d) {
            d.move_point(note_pos(30) + 2, 45.5, 7.2, QStringLiteral("move"));
        }) << note_pos(30) + 2 << true << 0;
        QTest::newRow("plain point inserted") << Edit([](RoadbookDocument &d) {
            auto p = std::make_shared<TrackPoint>();
            p->lat_trackpoint = 45.3;
            p->lon_trackpoint = 7.01;
            d.insert_point(note_pos(25) + 1, p, QStringLiteral("insert"));
        }) << note_pos(25) + 1 << true << 0;
        QTest::newRow("waypoint added") << Edit([](RoadbookDocument &d) {
            d.add_waypoint(note_pos(40) + 2, QStringLiteral("W"));
        }) << note_pos(40) + 2 << true << 1;
        QTest::newRow("waypoint deleted") << Edit([](RoadbookDocument &d) {
            d.delete_point(note_pos(12), QStringLiteral("Del"));
        }) << note_pos(12) << true << -1;
        QTest::newRow("waypoint to plain point") << Edit([](RoadbookDocument &d) {
            d.to_trackpoint(note_pos(50), QStringLiteral("T"));
        }) << note_pos(50) << true << -1;
        QTest::newRow("second note deleted") << Edit([](RoadbookDocument &d) {
            d.delete_point(note_pos(2), QStringLiteral("Del"));
        }) << note_pos(2) << true << -1;
    }

    void edit_fills_only_its_rows()
    {
        QFETCH(Edit, edit);
        QFETCH(int, pos);
        QFETCH(bool, wide);
        QFETCH(int, note_delta);

        auto check = [&](const std::map<int, NoteRow *> &before, int count_after, const char *when) {
            // The note of the changed position, counted in the store as it is now.
            int at = 0;
            for (int i = 0; i <= pos && i < int(doc->database_traccia.size()); ++i)
                if (doc->database_traccia[size_t(i)]->is_waypoint())
                    ++at;
            const int first = std::max(1, at);
            const int last = wide ? count_after : first;
            // Not before the event is over: the signals are kept until the sync.
            QVERIFY2(fills.empty(), when);
            QTRY_VERIFY2(!list->sync_pending(), when);
            verify_rows_follow_store();
            const std::map<int, NoteRow *> after = rows_now();
            QCOMPARE(int(after.size()), count_after);
            for (const auto &[num, row] : after) {
                const int times = fills.count(row) ? fills.at(row) : 0;
                if (num < first || num > last) {
                    QVERIFY2(times == 0, qPrintable(QStringLiteral("%1: row %2 filled").arg(when).arg(num)));
                    // Rows before the change keep their widget.
                    if (num < first)
                        QVERIFY2(before.at(num) == row, qPrintable(QStringLiteral("%1: row %2 replaced").arg(when).arg(num)));
                } else {
                    QVERIFY2(times == 1, qPrintable(QStringLiteral("%1: row %2 filled %3 times").arg(when).arg(num).arg(times)));
                }
            }
            fills.clear();
        };

        std::map<int, NoteRow *> before = rows_now();
        edit(*doc);
        check(before, NOTES + note_delta, "edit");

        before = rows_now();
        doc->undo();
        check(before, NOTES, "undo");

        before = rows_now();
        doc->redo();
        check(before, NOTES + note_delta, "redo");
    }

    // Several edits in one event make one update: each row in their ranges is filled once.
    void edits_in_one_event_fill_once()
    {
        doc->edit(QStringLiteral("a"), [](TrackStore &db) { db[size_t(note_pos(8))]->testo = QStringLiteral("uno"); });
        doc->edit(QStringLiteral("b"), [](TrackStore &db) { db[size_t(note_pos(8))]->testo = QStringLiteral("due"); });
        doc->edit(QStringLiteral("c"), [](TrackStore &db) { db[size_t(note_pos(9))]->testo = QStringLiteral("tre"); });
        QTRY_VERIFY(!list->sync_pending());
        QCOMPARE(int(fills.size()), 2);
        QCOMPARE(fills.at(list->rows_by_num().at(8)), 1);
        QCOMPARE(fills.at(list->rows_by_num().at(9)), 1);
        // What the rows show is what the store holds.
        QCOMPARE(list->rows_by_num().at(8)->desc_edit()->toPlainText(), QStringLiteral("due"));
        QCOMPARE(list->rows_by_num().at(9)->desc_edit()->toPlainText(), QStringLiteral("tre"));
    }

    // A store changed outside the document is found by comparing every row.
    void mark_all_compares_every_row()
    {
        doc->edit(QStringLiteral("a"), [](TrackStore &db) { db[size_t(note_pos(2))]->testo = QStringLiteral("x"); });
        list->mark_all();
        QTRY_VERIFY(!list->sync_pending());
        QCOMPARE(int(fills.size()), NOTES);
        verify_rows_follow_store();
    }

    // The rows in and near the viewport are built and shown; rows far below are neither, until
    // the list is scrolled to them.
    void rows_are_built_near_the_viewport()
    {
        const int screen = scroll->viewport()->height();
        QVERIFY(screen > NoteList::NOTE_H);
        const std::vector<NoteRow *> rows = list->rows_in_order();
        const int per_screen = screen / NoteList::NOTE_H + 1;
        QVERIFY(3 * per_screen + 2 < NOTES - 5);
        QVERIFY(rows.front()->is_built());
        QVERIFY(rows.front()->isVisible());
        NoteRow *far = rows[size_t(NOTES - 5)];
        QVERIFY(!far->is_built());
        QVERIFY(far->isHidden());

        scroll->verticalScrollBar()->setValue(far->y());
        QTRY_VERIFY(far->is_built());
        QTRY_VERIFY(far->isVisible());
        // The top rows, several screens up now, are no longer shown.
        QVERIFY(rows.front()->isHidden());
    }

    // The typed text goes into the store as one command, the edit staying open; an unchanged
    // text records nothing; a press elsewhere in the window stores what was typed since.
    void typed_text_is_committed()
    {
        list->start_edit_text(5);
        QTextEdit *editor = list->open_editor();
        QVERIFY(editor);
        QVERIFY(!editor->isReadOnly());
        const int steps = doc->undo_stack().count();
        QTest::keyClicks(editor, QStringLiteral("Ponte"));
        list->commit_open_text();
        QCOMPARE(doc->undo_stack().count(), steps + 1);
        QCOMPARE(doc->database_traccia[size_t(note_pos(5))]->testo, QStringLiteral("Ponte"));
        QCOMPARE(list->open_editor(), editor);

        list->commit_open_text();
        QCOMPARE(doc->undo_stack().count(), steps + 1);

        QTest::keyClicks(editor, QStringLiteral(" rotto"));
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(1, 1), QPointF(1, 1), Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        list->commit_before_command(scroll->viewport(), &press, window.get());
        QCOMPARE(doc->undo_stack().count(), steps + 2);
        QCOMPARE(doc->database_traccia[size_t(note_pos(5))]->testo, QStringLiteral("Ponte rotto"));
        // A press in the editor itself is typing, not a command.
        QTest::keyClicks(editor, QStringLiteral("!"));
        list->commit_before_command(editor->viewport(), &press, window.get());
        QCOMPARE(doc->undo_stack().count(), steps + 2);

        list->commit_note_text(5);
        QCOMPARE(doc->database_traccia[size_t(note_pos(5))]->testo, QStringLiteral("Ponte rotto!"));
        QVERIFY(!list->open_editor());
        QVERIFY(editor->isReadOnly());
    }

    void note_keys_move_the_current_note_data()
    {
        QTest::addColumn<int>("from");  // 0: no current note
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("to");
        QTest::newRow("down") << 4 << int(Qt::Key_Down) << 5;
        QTest::newRow("up") << 4 << int(Qt::Key_Up) << 3;
        QTest::newRow("up at the first") << 1 << int(Qt::Key_Up) << 1;
        QTest::newRow("down at the last") << NOTES << int(Qt::Key_Down) << NOTES;
        QTest::newRow("home") << 30 << int(Qt::Key_Home) << 1;
        QTest::newRow("end") << 3 << int(Qt::Key_End) << NOTES;
        QTest::newRow("down without a current note") << 0 << int(Qt::Key_Down) << 1;
    }

    void note_keys_move_the_current_note()
    {
        QFETCH(int, from);
        QFETCH(int, key);
        QFETCH(int, to);
        if (from)
            selection->set_current_note(from);
        scroll->setFocus();
        QTRY_VERIFY(scroll->hasFocus());
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        QVERIFY(list->key_press(scroll, &press));
        QCOMPARE(selection->current_note(), std::optional<int>(to));
        QVERIFY(list->rows_by_num().at(to)->is_selected());
        // The map is asked to select the note's point.
        QCOMPARE(selected_positions, std::vector<int>{note_pos(to)});
    }

    // Keys typed into a note's text, or with a modifier, are not note keys.
    void note_keys_leave_the_text_alone()
    {
        selection->set_current_note(4);
        list->start_edit_text(4);
        QTextEdit *editor = list->open_editor();
        QVERIFY(editor);
        QTRY_VERIFY(editor->hasFocus());
        QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
        QVERIFY(!list->key_press(editor->viewport(), &down));
        list->end_text_edit();
        scroll->setFocus();
        QTRY_VERIFY(scroll->hasFocus());
        QKeyEvent shifted(QEvent::KeyPress, Qt::Key_Down, Qt::ShiftModifier);
        QVERIFY(!list->key_press(scroll, &shifted));
        QCOMPARE(selection->current_note(), std::optional<int>(4));
        QVERIFY(selected_positions.empty());
    }
};

QTEST_MAIN(TestNoteListRows)
#include "tst_note_list_rows_widgets.moc"
