// The note list over a bare document: which rows an edit, its undo and its redo fill again,
// the rows built near the viewport, the text commit and the note keys.
#include "document/roadbook_document.h"
#include "support/track_fixtures.h"
#include "track/edits.h"
#include "track/geo.h"
#include "ui/diagram/note_selection.h"
#include "ui/notes/note_list.h"
#include "ui/notes/note_row.h"

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextEdit>
#include <QTextLayout>
#include <QVBoxLayout>
#include <QtTest>

#include <functional>
#include <map>
#include <memory>
#include <set>

namespace {

using fixtures::make_point;
using fixtures::set_notes;
using fixtures::straight_track;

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

// The longitude at which the equator segment from (0, 0) measures exactly `km`.
double lon_for_exact_km(double km)
{
    double lo = 0.0, hi = 1.0;
    for (int i = 0; i < 200 && lo < hi; ++i) {
        const double mid = lo + (hi - lo) / 2;
        if (mid == lo || mid == hi)
            break;
        (geo::haversine_km(0, 0, 0, mid) < km ? lo : hi) = mid;
    }
    return hi;
}

QStringList column_a_texts(NoteRow *row)
{
    QStringList out;
    for (QLabel *l : row->colA()->findChildren<QLabel *>())
        if (l != row->box_num())
            out << l->text();
    return out;
}

// Visual lines the editor's document takes.
int line_count(QTextEdit *e)
{
    int lines = 0;
    for (QTextBlock b = e->document()->begin(); b.isValid(); b = b.next())
        lines += b.layout()->lineCount();
    return lines;
}

// True when no surrogate of the text is without its partner.
bool whole_pairs(const QString &s)
{
    for (qsizetype i = 0; i < s.size(); ++i) {
        if (s[i].isHighSurrogate() && i + 1 < s.size() && s[i + 1].isLowSurrogate())
            ++i;
        else if (s[i].isSurrogate())
            return false;
    }
    return true;
}

// The sample track with a text of its own on every note ("nota k").
TrackStore sample_track_with_texts()
{
    TrackStore db = sample_track();
    int k = 0;
    for (const TrackPointPtr &p : db)
        if (p->is_waypoint())
            p->testo = QStringLiteral("nota %1").arg(++k);
    return db;
}

// Column A of the note whose record is `wp`, from the store's own points: the distance from the
// start and from the note before, each the sum of the legs between the points.
QStringList expected_column_a(const TrackStore &db, const TrackPointPtr &wp)
{
    double prog = 0.0, parz = 0.0;
    for (size_t i = 1; i < db.size(); ++i) {
        const double leg = geo::haversine_km(db[i - 1]->lat_trackpoint, db[i - 1]->lon_trackpoint,
                                             db[i]->lat_trackpoint, db[i]->lon_trackpoint);
        if (db[i - 1]->is_waypoint())
            parz = 0.0;
        prog += leg;
        parz += leg;
        if (db[i] == wp)
            return {QString::number(prog, 'f', 2), QString::number(parz, 'f', 2)};
    }
    return {QStringLiteral("0.00"), QStringLiteral("0.00")};
}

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
    Json pen_style;  // the road type chosen on the toolbar

    // A new document of this store, its rows built afresh.
    void load(TrackStore db)
    {
        int notes = 0;
        for (const auto &p : db)
            notes += p->is_waypoint();
        doc->start_new(std::move(db), QStringLiteral("giro"), QStringLiteral("Giro"), notes);
        list->rebuild();
        QApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);  // the old rows
    }
    NoteRow *row(int num) const { return list->row_of(num); }

    // The rows in their order, each checked against the store: number k shows the k-th
    // waypoint's record.
    void verify_rows_follow_store()
    {
        const std::vector<TrackPointPtr> wps = waypoints_of(doc->database_traccia());
        const std::vector<NoteRow *> rows = list->rows_in_order();
        QCOMPARE(int(rows.size()), int(wps.size()));
        QCOMPARE(int(list->rows_by_num().size()), int(wps.size()));
        for (size_t k = 0; k < rows.size(); ++k) {
            QCOMPARE(rows[k]->num(), int(k) + 1);
            QCOMPARE(rows[k]->point(), wps[k]);
            QCOMPARE(list->rows_by_num().at(int(k) + 1), rows[k]);
            QCOMPARE(doc->database_traccia()[size_t(list->idx_by_num().at(int(k) + 1))], wps[k]);
        }
    }

    std::map<int, NoteRow *> rows_now() const { return list->rows_by_num(); }

    // The list scrolled to `value` (the end when negative), its events delivered.
    void scroll_to(int value)
    {
        QScrollBar *bar = scroll->verticalScrollBar();
        bar->setValue(value < 0 ? bar->maximum() : value);
        QApplication::processEvents();
    }
    static QImage picture(NoteRow *r) { return r->grab().toImage(); }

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
        pen_style = Json();
        NoteList::Hooks hooks;
        hooks.pen_style = [this] { return pen_style; };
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

        QTest::newRow("text of note 17") << Edit([](RoadbookDocument &d) {
            d.set_note_text(note_pos(17), QStringLiteral("Guado"), QStringLiteral("text"));
        }) << note_pos(17) << false << 0;
        QTest::newRow("CAP of note 3") << Edit([](RoadbookDocument &d) {
            const TrackPoint &p = *d.database_traccia()[size_t(note_pos(3))];
            d.set_cap(note_pos(3), 123.0, 1.5, p.hide_cap_btm, QStringLiteral("CAP"));
        }) << note_pos(3) << false << 0;
        QTest::newRow("small CAP hidden on note 44") << Edit([](RoadbookDocument &d) {
            const TrackPoint &p = *d.database_traccia()[size_t(note_pos(44))];
            d.set_cap(note_pos(44), p.cap_hdr, p.cap_km, true, QStringLiteral("CAP"));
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
            for (int i = 0; i <= pos && i < int(doc->database_traccia().size()); ++i)
                if (doc->database_traccia()[size_t(i)]->is_waypoint())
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
        doc->set_note_text(note_pos(8), QStringLiteral("uno"), QStringLiteral("a"));
        doc->set_note_text(note_pos(8), QStringLiteral("due"), QStringLiteral("b"));
        doc->set_note_text(note_pos(9), QStringLiteral("tre"), QStringLiteral("c"));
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
        doc->set_note_text(note_pos(2), QStringLiteral("x"), QStringLiteral("a"));
        list->mark_all();
        QTRY_VERIFY(!list->sync_pending());
        QCOMPARE(int(fills.size()), NOTES);
        verify_rows_follow_store();
    }

    // Edits far above the rows in view: the list stays where it was, and each row on show
    // stands at its own place with the number, distances and text of the note there, after the
    // edit and after its undo.
    void rows_in_view_after_an_edit_far_above_data()
    {
        QTest::addColumn<Edit>("edit");
        QTest::newRow("waypoint added") << Edit([](RoadbookDocument &d) {
            d.add_waypoint(note_pos(3) + 2, QStringLiteral("W"));
        });
        QTest::newRow("waypoint deleted") << Edit([](RoadbookDocument &d) {
            d.delete_point(note_pos(3), QStringLiteral("Del"));
        });
        QTest::newRow("waypoint to plain point") << Edit([](RoadbookDocument &d) {
            d.to_trackpoint(note_pos(2), QStringLiteral("T"));
        });
        QTest::newRow("plain point deleted") << Edit([](RoadbookDocument &d) {
            d.delete_point(note_pos(4) + 1, QStringLiteral("Del"));
        });
    }

    void rows_in_view_after_an_edit_far_above()
    {
        QFETCH(Edit, edit);
        load(sample_track_with_texts());
        scroll_to(40 * NoteList::NOTE_H);
        QScrollBar *bar = scroll->verticalScrollBar();
        const int value = bar->value();
        QCOMPARE(value, 40 * NoteList::NOTE_H);

        const auto check = [&](const char *when) {
            QTRY_VERIFY2(!list->sync_pending(), when);
            QApplication::processEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
            QCOMPARE(bar->value(), value);
            const TrackStore &db = doc->database_traccia();
            const std::vector<TrackPointPtr> wps = waypoints_of(db);
            const std::vector<NoteRow *> rows = list->rows_in_order();
            QCOMPARE(rows.size(), wps.size());
            const int first_in_view = value / NoteList::NOTE_H;
            int shown = 0;
            for (size_t k = 0; k < rows.size(); ++k) {
                NoteRow *r = rows[k];
                if (!r->isVisible())
                    continue;
                ++shown;
                const QString at = QStringLiteral("%1: place %2").arg(QLatin1String(when)).arg(k);
                QVERIFY2(r->y() == int(k) * NoteList::NOTE_H, qPrintable(at));
                QVERIFY2(r->point() == wps[k], qPrintable(at));
                QCOMPARE(r->box_num()->text(), QString::number(k + 1));
                QCOMPARE(column_a_texts(r), expected_column_a(db, wps[k]));
                QCOMPARE(r->desc_edit()->toPlainText(), wps[k]->testo);
            }
            // The rows in the viewport are among those shown.
            QVERIFY2(rows[size_t(first_in_view)]->isVisible(), when);
            QVERIFY2(shown >= scroll->viewport()->height() / NoteList::NOTE_H, when);
        };
        edit(*doc);
        check("edit");
        doc->undo();
        check("undo");
    }

    // A row that was a frame without parts when an edit renumbered or changed its note has its
    // place at once, and shows the note as the store holds it when it is built.
    void row_built_after_an_edit_shows_its_note_data()
    {
        QTest::addColumn<Edit>("edit");
        QTest::newRow("waypoint added above") << Edit([](RoadbookDocument &d) {
            d.add_waypoint(note_pos(3) + 2, QStringLiteral("W"));
        });
        QTest::newRow("waypoint deleted above") << Edit([](RoadbookDocument &d) {
            d.delete_point(note_pos(3), QStringLiteral("Del"));
        });
        QTest::newRow("text of the far note") << Edit([](RoadbookDocument &d) {
            d.set_note_text(note_pos(51), QStringLiteral("Guado"), QStringLiteral("text"));
        });
        QTest::newRow("waypoint added, then the far text") << Edit([](RoadbookDocument &d) {
            d.add_waypoint(note_pos(3) + 2, QStringLiteral("W"));
            d.set_note_text(note_pos(50), QStringLiteral("Guado"), QStringLiteral("text"));
        });
    }

    void row_built_after_an_edit_shows_its_note()
    {
        QFETCH(Edit, edit);
        load(sample_track_with_texts());
        constexpr size_t FAR = 50;
        QVERIFY(!list->rows_in_order()[FAR]->is_built());
        edit(*doc);
        QTRY_VERIFY(!list->sync_pending());
        QApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);

        const TrackStore &db = doc->database_traccia();
        const std::vector<TrackPointPtr> wps = waypoints_of(db);
        NoteRow *r = list->rows_in_order()[FAR];
        QVERIFY(!r->is_built());
        QVERIFY(r->point() == wps[FAR]);
        QCOMPARE(r->y(), int(FAR) * NoteList::NOTE_H);

        scroll_to(int(FAR) * NoteList::NOTE_H);
        QTRY_VERIFY(r->is_built() && r->isVisible());
        QCOMPARE(list->rows_in_order()[FAR], r);
        QCOMPARE(r->y(), int(FAR) * NoteList::NOTE_H);
        QCOMPARE(r->box_num()->text(), QString::number(FAR + 1));
        QCOMPARE(column_a_texts(r), expected_column_a(db, wps[FAR]));
        QCOMPARE(r->desc_edit()->toPlainText(), wps[FAR]->testo);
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

    // Rows scrolled far out of view give their parts back and keep their place; scrolled back,
    // each looks as it did before it was released.
    void far_rows_are_released_and_come_back_alike_data()
    {
        QTest::addColumn<Edit>("edit");
        QTest::addColumn<int>("note");
        QTest::addColumn<bool>("recent");
        QTest::addColumn<bool>("highlighted");
        QTest::newRow("plain") << Edit([](RoadbookDocument &) {}) << 2 << false << false;
        QTest::newRow("CAP header, small CAP hidden") << Edit([](RoadbookDocument &d) {
            d.set_cap(note_pos(3), 123.0, 1.5, true, QStringLiteral("CAP"));
        }) << 3 << false << false;
        QTest::newRow("branch and road types") << Edit([](RoadbookDocument &d) {
            d.set_road_type_out(note_pos(4), 3, QStringLiteral("road type"));
            d.set_road_type_out(note_pos(4) - 1, 2, QStringLiteral("road type"));
            d.set_branches(note_pos(4), RoadbookDocument::NoteEdit::BranchAdd,
                           edits::with_new_branch(d.database_traccia()[size_t(note_pos(4))]->bivio,
                                                  Json::array({-20.0, 5.0})),
                           QStringLiteral("B+"));
        }) << 4 << false << false;
        QTest::newRow("long text") << Edit([](RoadbookDocument &d) {
            d.set_note_text(note_pos(2), QStringLiteral("Dopo il ponte tenere la sinistra fino al guado"),
                            QStringLiteral("text"));
        }) << 2 << false << false;
        QTest::newRow("recent") << Edit([](RoadbookDocument &) {}) << 5 << true << false;
        QTest::newRow("highlighted") << Edit([](RoadbookDocument &) {}) << 5 << false << true;
    }

    void far_rows_are_released_and_come_back_alike()
    {
        QFETCH(Edit, edit);
        QFETCH(int, note);
        QFETCH(bool, recent);
        QFETCH(bool, highlighted);
        edit(*doc);
        QTRY_VERIFY(!list->sync_pending());
        if (recent)
            selection->set_recent_note(note);
        if (highlighted)
            row(note)->set_selected(true);
        // The new looks laid out (a box restyled asks for it through a posted event).
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        NoteRow *r = row(note);
        QVERIFY(r->is_built());
        QVERIFY(r->isVisible());
        const QImage before = picture(r);
        const int y = r->y();
        const int end = scroll->verticalScrollBar()->maximum();

        scroll_to(-1);
        for (int k = 1; k <= 10; ++k)
            QVERIFY2(!row(k)->is_built(), qPrintable(QStringLiteral("row %1 kept").arg(k)));
        QVERIFY(row(NOTES)->is_built());
        // The place of a released row stays its own: nothing below it moves.
        QCOMPARE(r->height(), NoteList::NOTE_H);
        QCOMPARE(r->y(), y);
        QCOMPARE(scroll->verticalScrollBar()->maximum(), end);

        scroll_to(0);
        QTRY_VERIFY(r->is_built() && r->isVisible());
        QCOMPARE(row(note), r);
        QCOMPARE(r->is_recent(), recent);
        QTRY_COMPARE(picture(r), before);
    }

    // An open text edit keeps its row, whether the editor has the keyboard or the edit waits
    // for it to come back; the rows around it are released.
    void open_edit_keeps_its_row_data()
    {
        QTest::addColumn<bool>("focus_kept");
        QTest::newRow("editor with the keyboard") << true;
        QTest::newRow("keyboard gone elsewhere") << false;
    }

    void open_edit_keeps_its_row()
    {
        QFETCH(bool, focus_kept);
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
        list->start_edit_text(3);
        QPointer<QTextEdit> editor = list->open_editor();
        QVERIFY(editor);
        QTest::keyClicks(editor, QStringLiteral("Guado"));
        if (!focus_kept)
            editor->clearFocus();
        QCOMPARE(editor->hasFocus(), focus_kept);

        scroll_to(-1);
        QVERIFY(!row(2)->is_built());
        QVERIFY(!row(4)->is_built());
        QVERIFY(row(3)->is_built());
        QVERIFY(editor);
        QCOMPARE(list->open_editor(), editor.data());
        QVERIFY(!editor->isReadOnly());

        scroll_to(0);
        QCOMPARE(row(3)->desc_edit(), editor.data());
        editor->setFocus(Qt::OtherFocusReason);
        editor->moveCursor(QTextCursor::End);
        QTest::keyClicks(editor, QStringLiteral(" secco"));
        list->commit_note_text(3);
        QCOMPARE(doc->database_traccia()[size_t(note_pos(3))]->testo, QStringLiteral("Guado secco"));
    }

    // An undo or a redo of an edit on a released row reaches it: scrolled back, the row looks
    // as it did, in view, in the state the undo or redo gave back.
    void undo_redo_on_a_released_row_data()
    {
        QTest::addColumn<Edit>("edit");
        QTest::newRow("text") << Edit([](RoadbookDocument &d) {
            d.set_note_text(note_pos(2), QStringLiteral("Guado"), QStringLiteral("text"));
        });
        QTest::newRow("CAP") << Edit([](RoadbookDocument &d) {
            d.set_cap(note_pos(2), 275.0, 0.75, false, QStringLiteral("CAP"));
        });
        QTest::newRow("road type OUT") << Edit([](RoadbookDocument &d) {
            d.set_road_type_out(note_pos(2), 4, QStringLiteral("road type"));
        });
        QTest::newRow("branch added") << Edit([](RoadbookDocument &d) {
            d.set_branches(note_pos(2), RoadbookDocument::NoteEdit::BranchAdd,
                           edits::with_new_branch(d.database_traccia()[size_t(note_pos(2))]->bivio,
                                                  Json::array({25.0, -10.0})),
                           QStringLiteral("B+"));
        });
        QTest::newRow("plain point moved on its leg") << Edit([](RoadbookDocument &d) {
            d.move_point(note_pos(2) - 2, 45.01, 7.004, QStringLiteral("move"));
        });
    }

    void undo_redo_on_a_released_row()
    {
        QFETCH(Edit, edit);
        const QImage unedited = picture(row(2));
        edit(*doc);
        QTRY_VERIFY(!list->sync_pending());
        const QImage edited = picture(row(2));
        QVERIFY(edited != unedited);

        const auto away_and_back = [&](const std::function<void()> &step, const QImage &expected) {
            scroll_to(-1);
            QVERIFY(!row(2)->is_built());
            step();
            QTRY_VERIFY(!list->sync_pending());
            QVERIFY(!row(2)->is_built());
            scroll_to(0);
            QTRY_VERIFY(row(2)->is_built() && row(2)->isVisible());
            QTRY_COMPARE(picture(row(2)), expected);
        };
        away_and_back([&] { doc->undo(); }, unedited);
        if (QTest::currentTestFailed())
            return;
        away_and_back([&] { doc->redo(); }, edited);
        if (QTest::currentTestFailed())
            return;
        verify_rows_follow_store();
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
        QCOMPARE(doc->database_traccia()[size_t(note_pos(5))]->testo, QStringLiteral("Ponte"));
        QCOMPARE(list->open_editor(), editor);

        list->commit_open_text();
        QCOMPARE(doc->undo_stack().count(), steps + 1);

        QTest::keyClicks(editor, QStringLiteral(" rotto"));
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(1, 1), QPointF(1, 1), Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        list->commit_before_command(scroll->viewport(), &press, window.get());
        QCOMPARE(doc->undo_stack().count(), steps + 2);
        QCOMPARE(doc->database_traccia()[size_t(note_pos(5))]->testo, QStringLiteral("Ponte rotto"));
        // A press in the editor itself is typing, not a command.
        QTest::keyClicks(editor, QStringLiteral("!"));
        list->commit_before_command(editor->viewport(), &press, window.get());
        QCOMPARE(doc->undo_stack().count(), steps + 2);

        list->commit_note_text(5);
        QCOMPARE(doc->database_traccia()[size_t(note_pos(5))]->testo, QStringLiteral("Ponte rotto!"));
        QVERIFY(!list->open_editor());
        QVERIFY(editor->isReadOnly());
    }

    void note_keys_move_the_current_note_data()
    {
        QTest::addColumn<int>("from");  // 0: no current note
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("to");  // -1 / -2: a page down / up from `from`
        QTest::newRow("down") << 4 << int(Qt::Key_Down) << 5;
        QTest::newRow("page down") << 4 << int(Qt::Key_PageDown) << -1;
        QTest::newRow("page up") << 30 << int(Qt::Key_PageUp) << -2;
        QTest::newRow("page up near the first") << 2 << int(Qt::Key_PageUp) << 1;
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
        // A page is as many rows as the viewport shows whole.
        const int page = scroll->viewport()->height() / list->rows_by_num().at(1)->height();
        QVERIFY(page >= 2);
        if (to == -1)
            to = from + page;
        else if (to == -2)
            to = from - page;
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

    // A key on a diagram moves to the next note and gives the keyboard to that note's diagram,
    // so the diagram's own keys act there.
    void note_keys_on_a_diagram_move_its_focus_along()
    {
        selection->set_current_note(4);
        QWidget *canvas = list->canvas_of(4);
        QVERIFY(canvas);
        canvas->setFocus();
        QTRY_VERIFY(canvas->hasFocus());
        QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
        QVERIFY(list->key_press(canvas, &down));
        QCOMPARE(selection->current_note(), std::optional<int>(5));
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget *>(list->canvas_of(5)));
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
    // ---- rows from the store

    void rebuild_sizes_data()
    {
        QTest::addColumn<int>("points");
        QTest::addColumn<int>("rows");
        QTest::newRow("empty store") << 0 << 0;
        QTest::newRow("one point, a note") << 1 << 0;
        QTest::newRow("two points") << 2 << 2;
    }

    void rebuild_sizes()
    {
        QFETCH(int, points);
        QFETCH(int, rows);
        load(straight_track(3));  // rows to be replaced
        load(straight_track(points));
        QCOMPARE(int(list->rows_by_num().size()), rows);
        QCOMPARE(int(list->idx_by_num().size()), rows);
        QCOMPARE(list->rows_layout()->count(), rows + 1);
        QVERIFY(list->rows_layout()->itemAt(rows)->spacerItem());
        QCOMPARE(list->content()->findChildren<NoteRow *>().size(), qsizetype(rows));
    }

    void two_note_track()
    {
        load(straight_track(2));
        const double len = geo::haversine_km(45.0, 7.0, 45.001, 7.0);
        NoteRow *r1 = row(1), *r2 = row(2);
        QVERIFY(r1 && r2);
        QCOMPARE(column_a_texts(r1), (QStringList{"0.00", "0.00"}));
        QCOMPARE(r1->box_num()->text(), QStringLiteral("1"));
        QCOMPARE(r1->colA()->styleSheet(), QStringLiteral("background:#e3f2fd;"));
        const QString km = QString::number(len, 'f', 2);
        QCOMPARE(column_a_texts(r2), (QStringList{km, km}));
        QCOMPARE(list->idx_by_num(), (std::map<int, int>{{1, 0}, {2, 1}}));
        QCOMPARE(r1->cap_small()->text(), QStringLiteral("0\u00BA"));
        QCOMPARE(r2->cap_small()->text(), QStringLiteral("--\u00BA"));
        QCOMPARE(r2->coord_lbl()->text(), QStringLiteral("45.001000\u00BA    7.000000\u00BA"));
        QVERIFY(r1->y() < r2->y());
        // Both diagrams are drawn straight: the ends of a track have no turn.
        QCOMPARE(r1->canvasB()->b_in, std::optional<double>(180.0));
        QCOMPARE(r2->canvasB()->b_out, std::optional<double>(0.0));
    }

    void short_rule_data()
    {
        QTest::addColumn<double>("km");
        QTest::addColumn<bool>("is_short");
        QTest::newRow("exactly 0.25") << 0.25 << true;
        QTest::newRow("0.2501") << 0.2501 << false;
        QTest::newRow("0.1") << 0.1 << true;
        QTest::newRow("2 km") << 2.0 << false;
    }

    void short_rule()
    {
        QFETCH(double, km);
        QFETCH(bool, is_short);
        const double lon = lon_for_exact_km(km);
        if (km == 0.25)
            QCOMPARE(geo::haversine_km(0, 0, 0, lon), 0.25);
        TrackStore db{make_point(0, 0, 0), make_point(1, 0, lon), make_point(2, 0, 3 * lon)};
        set_notes(db, {0, 1, 2});
        load(db);
        QCOMPARE(row(2)->colA()->styleSheet(),
                 is_short ? QStringLiteral("background:#e3f2fd;") : QStringLiteral("background:transparent;"));
    }

    void cap_header_and_small_cap()
    {
        TrackStore db = straight_track(4);
        set_notes(db, {0, 1, 2, 3});
        db[1]->cap_hdr = 12.4;
        db[1]->cap_km = 3.456;
        db[1]->hide_cap_btm = true;
        db[2]->cap_hdr = "12.4";
        load(db);
        QCOMPARE(row(2)->cap_hdr()->text(), QStringLiteral("CAP 12\u00BA  km 3.46"));
        QVERIFY(row(2)->cap_hdr()->isVisible());
        QVERIFY(!row(2)->cap_small()->isVisible());
        QCOMPARE(row(3)->cap_hdr()->text(), QStringLiteral("CAP 12\u00BA"));
        QVERIFY(row(1)->cap_hdr()->isHidden());
        QVERIFY(row(1)->cap_hdr()->text().isEmpty());
        QVERIFY(row(1)->cap_small()->isVisible());
    }

    void canvas_shares_the_points_records()
    {
        TrackStore db = straight_track(3);
        set_notes(db, {0, 1, 2});
        db[1]->bivio = Json::array({Json{{"pivot", {0.0, 0.0}}, {"punta", {30.0, -30.0}}, {"th", 2.0}}});
        db[1]->icone = Json::array({Json{{"file", "x.png"}, {"angle", 0.0}}});
        load(db);
        VectorCanvas *c = row(2)->canvasB();
        const TrackPoint &p = *doc->database_traccia()[1];
        QCOMPARE(&c->icon_list(), &p.icone);
        QCOMPARE(c->bivi_lista.get(), &p.bivio);
        QCOMPARE(c->current_bivio(), &p.bivio[0]);
        // An edit through the canvas is in the store at once.
        (*c->current_bivio())["th"] = 8.0;
        QCOMPARE(p.bivio[0]["th"].get<double>(), 8.0);
        c->add_icon(Json{{"file", "y.png"}});
        QCOMPARE(p.icone.size(), size_t(2));
    }

    void style_of_road_type_data()
    {
        QTest::addColumn<Json>("code");
        QTest::addColumn<int>("pen_row");  // -1: no road type chosen on the toolbar
        QTest::addColumn<int>("drawn_row");
        QTest::newRow("7, nothing chosen") << Json(7) << -1 << 0;
        QTest::newRow("7, off-road chosen") << Json(7) << 4 << 4;
        QTest::newRow("empty, asphalt chosen") << Json() << 2 << 2;
        QTest::newRow("3 as text") << Json("3") << 4 << 3;
        QTest::newRow("-1") << Json(-1) << 1 << 1;
        QTest::newRow("4") << Json(4) << -1 << 4;
    }

    void style_of_road_type()
    {
        QFETCH(Json, code);
        QFETCH(int, pen_row);
        QFETCH(int, drawn_row);
        pen_style = pen_row < 0 ? Json() : ::road_type_style(pen_row);
        TrackStore db = straight_track(3);
        set_notes(db, {0, 1, 2});
        db[1]->road_type_out = code;
        db[1]->road_type_in = code;
        load(db);
        QCOMPARE(row(2)->canvasB()->style_out, ::road_type_style(drawn_row));
        QCOMPARE(row(2)->canvasB()->style_in, ::road_type_style(drawn_row));
        QCOMPARE(doc->database_traccia()[1]->road_type_out, code);
    }

    void refresh_rows_from_idx()
    {
        TrackStore db = straight_track(5);
        set_notes(db, {0, 2, 4});
        load(db);
        for (int idx : {0, 2, 4})
            doc->set_road_type_out(idx, 4, QStringLiteral("road type"));
        doc->set_branches(4, RoadbookDocument::NoteEdit::BranchAdd, Json{{"pivot", {0.0, 0.0}}, {"punta", {10.0, 10.0}}},
                          QStringLiteral("branch"));
        // At once, before the list follows the document.
        list->refresh_rows_from_idx(2);
        QCOMPARE(row(1)->canvasB()->style_out, ::road_type_style(0));
        QCOMPARE(row(2)->canvasB()->style_out, ::road_type_style(4));
        QCOMPARE(row(3)->canvasB()->style_out, ::road_type_style(4));
        QCOMPARE(row(3)->canvasB()->bivi_count(), size_t(1));
        QCOMPARE(row(3)->canvasB()->current_bivio(), &doc->database_traccia()[4]->bivio);
    }

    void recent_note_keeps_its_style()
    {
        TrackStore db = straight_track(3);
        set_notes(db, {0, 1, 2});
        selection->set_recent_note(2);
        load(db);
        QVERIFY(row(2)->box_num()->styleSheet().contains("#ff9800"));
        QVERIFY(!row(1)->box_num()->styleSheet().contains("#ff9800"));
        // The mark moves with the note added last, on the two rows alone.
        selection->set_recent_note(1);
        QVERIFY(row(1)->box_num()->styleSheet().contains("#ff9800"));
        QVERIFY(!row(2)->box_num()->styleSheet().contains("#ff9800"));
    }

    void pending_scroll_on_destroyed_row_is_dropped()
    {
        TrackStore db = straight_track(40);
        std::vector<int> notes;
        for (int i = 0; i < 40; i += 2)
            notes.push_back(i);
        set_notes(db, notes);
        load(db);
        QScrollBar *bar = scroll->verticalScrollBar();
        bar->setValue(0);
        QPointer<NoteRow> doomed = row(15);
        list->ensure_visible(15, true);
        list->rebuild();
        QTRY_VERIFY(!doomed);
        QTest::qWait(20);
        QCOMPARE(bar->value(), 0);
    }

    // ---- note text

    void text_length_and_two_lines_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("max_len");  // -1: cut by two lines, before 50 characters
        QTest::newRow("narrow letters: 50 characters") << QString(70, 'i') << 50;
        QTest::newRow("wide letters: two lines") << QString(70, 'W') << -1;
    }

    void text_length_and_two_lines()
    {
        QFETCH(QString, typed);
        QFETCH(int, max_len);
        load(straight_track(2));
        QTextEdit *e = row(1)->desc_edit();
        list->start_edit_text(1);
        QVERIFY(!e->isReadOnly());
        QTest::keyClicks(e, typed);
        const QString text = e->toPlainText();
        QVERIFY(!text.isEmpty());
        QCOMPARE(text, typed.left(text.size()));
        if (max_len > 0) {
            QCOMPARE(text.size(), max_len);
        } else {
            QVERIFY(text.size() < 50);
            QCOMPARE(line_count(e), 2);  // filled, not stopped early
        }
        QVERIFY(line_count(e) <= 2);
        QCOMPARE(e->textCursor().position(), text.size());
    }

    void text_limits_count_characters()
    {
        load(straight_track(2));
        QTextEdit *e = row(1)->desc_edit();
        list->start_edit_text(1);
        const QString smile = QString::fromUcs4(U"\U0001F600");
        // 51 characters in 54 units: the third smiley is the 51st character.
        e->setPlainText(QString(48, 'i') + smile + smile + smile);
        QCOMPARE(e->toPlainText(), QString(48, 'i') + smile + smile);
        // However many fit on two lines, a cut keeps pairs whole.
        e->setPlainText(smile.repeated(50));
        const QString shown = e->toPlainText();
        QVERIFY(!shown.isEmpty());
        QVERIFY(whole_pairs(shown));
        QCOMPARE(shown, smile.repeated(shown.size() / 2));
        list->commit_note_text(1);
        QCOMPARE(doc->database_traccia()[0]->testo, shown);
    }

    void paste_three_lines_gives_one()
    {
        load(straight_track(2));
        QTextEdit *e = row(2)->desc_edit();
        list->start_edit_text(2);
        QApplication::clipboard()->setText(QStringLiteral("uno\ndue\ntre"));
        if (QApplication::clipboard()->text() != QStringLiteral("uno\ndue\ntre"))
            QSKIP("no clipboard on this platform");
        e->paste();
        QCOMPARE(e->toPlainText(), QStringLiteral("uno due tre"));
        list->commit_note_text(2);
        QCOMPARE(doc->database_traccia()[1]->testo, QStringLiteral("uno due tre"));
    }

    void rebuild_while_editing_commits_first()
    {
        load(straight_track(2));
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
        QPointer<QTextEdit> old_editor = row(2)->desc_edit();
        list->start_edit_text(2);
        QTRY_VERIFY(old_editor->hasFocus());
        QTest::keyClicks(old_editor, "svolta");
        QVERIFY(!doc->file_modificato_flag());
        list->rebuild();
        QCOMPARE(doc->database_traccia()[1]->testo, QStringLiteral("svolta"));
        QVERIFY(doc->file_modificato_flag());
        QCOMPARE(row(2)->desc_edit()->toPlainText(), QStringLiteral("svolta"));
        QVERIFY(row(2)->desc_edit()->isReadOnly());
        QTRY_VERIFY(!old_editor);

        // Focus moving about after the old editor is gone commits nothing.
        doc->mark_saved();
        row(1)->desc_edit()->setFocus();
        scroll->setFocus();
        QApplication::processEvents();
        QVERIFY(!doc->file_modificato_flag());
    }

    void unchanged_commit_records_nothing()
    {
        TrackStore db = straight_track(2);
        db[0]->testo = QStringLiteral("uguale");
        load(db);
        const int commands = doc->undo_stack().count();
        list->start_edit_text(1);
        list->commit_note_text(1);
        QCOMPARE(doc->database_traccia()[0]->testo, QStringLiteral("uguale"));
        // The flag is the undo stack's: a text as it was is no command and marks nothing.
        QVERIFY(!doc->file_modificato_flag());
        QCOMPARE(doc->undo_stack().count(), commands);
        QVERIFY(row(1)->desc_edit()->isReadOnly());

        list->commit_note_text(42);  // no such note
        QVERIFY(!doc->file_modificato_flag());
    }
};

QTEST_MAIN(TestNoteListRows)
#include "tst_note_list_rows_widgets.moc"
