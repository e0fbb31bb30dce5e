// The note list and the map kept in step with the store edit by edit: after a command, its undo
// and its redo, every row shows what a list built afresh from the same store shows, and the
// scripts the page was sent rebuild the track the store holds.
#include "shell/main_window.h"
#include "tests/support/documents.h"
#include "ui/diagram/diagram_tools.h"
#include "ui/diagram/flow_layout.h"
#include "ui/diagram/vector_canvas.h"
#include "ui/notes/note_row.h"
#include "support/fake_seams.h"
#include "support/track_fixtures.h"
#include "track/map_bridge.h"

#include <QAction>
#include <QLabel>
#include <QTextEdit>
#include <QToolButton>
#include <QtTest>

#include <functional>
#include <memory>

namespace {

// Each test builds a window on a fixed track over fake seams, performs an edit through the
// window's own actions and waits for deferred work to finish. list_view() turns the visible state
// into one string per note, and a second window given a copy of the store supplies the strings to
// expect. replay() does the same job for the map by applying the recorded scripts in order. The
// replay has no meaning without a starting track, so a test clears the script log and sends the
// whole track before its command.
constexpr int POINTS = 90;
// Positions in the track of the points that are notes. Rows are numbered from 1 in this order, so
// note 5 is point 27 and note 11 is point 69; the tests below mix both kinds of number. The first
// and last points are notes.
const std::vector<int> NOTES = {0, 6, 13, 20, 27, 34, 41, 48, 55, 62, 69, 76, 83, 89};

TrackStore sample_track()
{
    // The small modulo terms keep the line from being straight, and the integer division shifts it
    // sideways at points 30 and 60. Point 31, for example, lies at 45.0343, 7.0046.
    TrackStore db = fixtures::track(POINTS, NOTES, [](int i) {
        return gpx::LatLon{45.0 + i * 0.0011 + (i % 5) * 0.0002, 7.0 + (i % 9) * 0.0004 + (i / 30) * 0.003};
    });
    // Notes 2 to 6 each carry something different, such as text, road types, a heading or a
    // branch, so a row left showing its neighbour's data after a renumbering differs from the
    // rebuilt one.
    db[6]->testo = QStringLiteral("Bivio a destra");
    db[6]->road_type_out = 2;
    db[13]->cap_hdr = 275.4;
    db[13]->cap_km = 3.5;
    db[20]->hide_cap_btm = true;
    db[27]->bivio = Json::array({Json{{"pivot", {0.0, 0.0}}, {"punta", {-40.0, -30.0}}}});
    db[34]->testo = QStringLiteral("Dosso");
    db[34]->road_type_in = 2;
    db[34]->road_type_out = 4;
    return db;
}

// Copying the vector alone would copy the pointers, and both windows would then work on the same
// records. Here each record is new, so the reference window cannot change the store under test.
TrackStore deep_copy(const TrackStore &db)
{
    TrackStore out;
    for (const auto &p : db)
        out.push_back(std::make_shared<TrackPoint>(*p));
    return out;
}

// Seventeen significant digits are enough to tell any two different doubles apart, so even a
// last-bit drift in an angle shows. An unset value prints as a dash and never equals a number.
QString number_text(const std::optional<double> &v) { return v ? QString::number(*v, 'g', 17) : QStringLiteral("-"); }

QString font_text(const QLabel *l) { return QString::number(l->font().pointSizeF()) + QLatin1Char('/') + QString::number(l->font().weight()); }

// The row's own sheet: the first one and the plain one draw alike.
QString highlight(const NoteRow *row)
{
    const QString sheet = row->styleSheet();
    if (sheet == NoteRow::ROW_STYLE_SELECTED)
        return QStringLiteral("selected");
    if (sheet == NoteRow::ROW_STYLE || sheet == NoteRow::ROW_STYLE_INITIAL)
        return QStringLiteral("plain");
    // An unknown sheet is returned as it is, so it appears in the mismatch output instead of
    // passing for one of the known states.
    return sheet;
}

// What a row shows, part by part, as one line of text.
QString row_view(NoteRow *row, const TrackStore &db, int idx)
{
    VectorCanvas *c = row->canvasB();
    QStringList parts;
    parts << QString::number(row->num()) << row->lbl_prog()->text() << font_text(row->lbl_prog())
          << row->lbl_parz()->text() << font_text(row->lbl_parz()) << row->box_num()->text()
          << highlight(row) << row->colA()->styleSheet() << row->box_num()->styleSheet()
          << row->desc_edit()->toPlainText()
          << (row->cap_hdr()->isHidden() ? QStringLiteral("hidden") : QStringLiteral("shown")) + row->cap_hdr()->text()
          << (row->cap_small()->isHidden() ? QStringLiteral("hidden") : QStringLiteral("shown")) + row->cap_small()->text()
          << row->coord_lbl()->text() << number_text(c->b_in) << number_text(c->b_out)
          << QString::fromStdString(c->style_in.dump()) << QString::fromStdString(c->style_out.dump())
          << QString::fromStdString(c->bivi_lista ? c->bivi_lista->dump() : std::string("none"))
          << QString::fromStdString(c->icons ? c->icons->dump() : std::string("none"))
          // The canvas works on the store's own record at the note's position.
          << QString::number(c->point() == db[size_t(idx)]);
    return parts.join(QLatin1String(" | "));
}

// Lists the rows in layout order and checks that the two maps agree with it: the k-th row must
// have number k, be the row registered under k and have a store index. A row that breaks this
// gives a message in place of its view, which keeps the later rows at their own positions in the
// list.
QStringList list_view(MainWindow &w)
{
    QStringList out;
    const std::vector<NoteRow *> rows = w._rows_in_order();
    if (rows.size() != w.note_list().rows_by_num().size())
        out << QStringLiteral("rows in the layout and in the map differ");
    int k = 0;
    for (NoteRow *row : rows) {
        ++k;
        const auto it = w.note_list().idx_by_num().find(row->num());
        if (it == w.note_list().idx_by_num().end() || w.note_list().rows_by_num().at(row->num()) != row || row->num() != k) {
            out << QStringLiteral("row %1 not listed under its number").arg(k);
            continue;
        }
        // The index comes from the list's own map, so a stale index after an insertion or deletion
        // makes the canvas check at the end of the row's view fail.
        out << row_view(row, w.database_traccia(), it->second);
    }
    return out;
}

// The page's track rebuilt from the scripts it was sent, as the page applies them.
std::vector<mapbridge::SentPoint> replay(const QStringList &scripts)
{
    std::vector<mapbridge::SentPoint> track;
    auto points = [](const Json &arr) {
        std::vector<mapbridge::SentPoint> out;
        for (const Json &p : arr)
            out.push_back({p["lat"].get<double>(), p["lon"].get<double>(), p["flag"].get<bool>()});
        return out;
    };
    for (const QString &s : scripts) {
        const std::string text = s.toStdString();
        if (s.startsWith(QLatin1String("window.loadTrack("))) {
            // A track is carried as a flat array lat, lon, flag for JSON.parse; an empty one
            // may come as a literal.
            const std::string carrier = "JSON.parse('";
            const size_t flat = text.find(carrier);
            if (flat != std::string::npos) {
                const size_t open = flat + carrier.size();
                const Json a = Json::parse(text.substr(open, text.find('\'', open) - open));
                track.clear();
                // Three values make a point: [45.0, 7.0, 1, 45.1, 7.1, 0] gives two points, the
                // first of them flagged.
                for (size_t i = 0; i + 2 < a.size(); i += 3)
                    track.push_back({a[i].get<double>(), a[i + 1].get<double>(), a[i + 2].get<int>() == 1});
                continue;
            }
            const size_t open = text.find('[');
            if (open == std::string::npos)
                continue;
            track = points(Json::parse(text.substr(open, text.rfind(']') - open + 1)));
        } else if (s.startsWith(QLatin1String("window.updateTrack("))) {
            const size_t args = std::string("window.updateTrack(").size();
            const size_t c1 = text.find(',', args), c2 = text.find(',', c1 + 1);
            const int start = std::stoi(text.substr(args, c1 - args));
            const int removed = std::stoi(text.substr(c1 + 1, c2 - c1 - 1));
            // The first two commas end the start and the removed count; the rest, less the closing
            // bracket of the call, is the array of new points. With 10, 1 and an array of two
            // points, point 10 is replaced by two and the track grows by one. The script must
            // therefore end exactly at that bracket.
            const auto added = points(Json::parse(text.substr(c2 + 1, text.size() - c2 - 2)));
            track.erase(track.begin() + start, track.begin() + start + removed);
            track.insert(track.begin() + start, added.begin(), added.end());
        }
    }
    return track;
}

// track_change() yields nothing when there is no difference to send, which is taken here as
// equality.
bool same_track(const std::vector<mapbridge::SentPoint> &a, const std::vector<mapbridge::SentPoint> &b)
{
    return !mapbridge::track_change(a, b);
}

using Command = std::function<void(MainWindow &, std::optional<double> &selected, FakeSeams &)>;

// A note made current as a selection on the map makes it: highlighted and in view.
void make_current(MainWindow &w, int num)
{
    w.selection().set_current_note(num);
    w._ensure_note_visible(num, true);
}

} // namespace

// QTest keeps column values in a QVariant, which needs the function type declared as a metatype.
// The macro has to stand outside the unnamed namespace.
Q_DECLARE_METATYPE(Command)

class TestNoteListSync : public QObject {
    Q_OBJECT

    FakeSeams fs;
    // The point the fake page reports as selected. Commands set it before triggering an action,
    // and the responder installed by init() reads it when the window asks.
    std::optional<double> selected;
    // The fake page's answer when asked where a point is being moved to; a null value means there
    // is none.
    QVariant move_target;
    // Declared after the seams, so it is destroyed before them.
    std::unique_ptr<MainWindow> w;

    // Runs the event loop before looking at the pending flag, so that work queued by an edit has a
    // chance to start, then waits for the flag to drop and gives the loop one more turn. Call it
    // after every edit, undo or redo before reading rows or scripts.
    void settle()
    {
        QTest::qWait(10);
        QTRY_VERIFY(!w->view_sync_pending());
        QTest::qWait(10);
    }

    // The same store shown by a new window whose list is built from scratch.
    QStringList rebuilt_view()
    {
        FakeSeams other;
        MainWindow ref(other.seams());
        ref.resize(w->size());
        ref.show();
        documents::start(ref.document(), deep_copy(w->database_traccia()));
        ref.show_new_document(ref.document().titolo());
        // The selection affects how rows are drawn, so it is carried over before the rebuild;
        // otherwise the two lists would differ for a reason unrelated to the edit.
        ref.selection().set_recent_note(w->selection().recent_note());
        ref.selection().set_current_note(w->selection().current_note());
        ref.rebuild_notes_from_db();
        // The highlight is then set on the current note's row directly. With no current note, or
        // one without a row, nothing is highlighted.
        if (ref.selection().current_note())
            if (auto it = ref.note_list().rows_by_num().find(*ref.selection().current_note()); it != ref.note_list().rows_by_num().end())
                it->second->set_selected(true);
        QTest::qWait(10);
        QStringList out = list_view(ref);
        // The copy's canvases hold the copy's records: compare them against the copy.
        return out;
    }

    void compare_with_rebuild(const char *when)
    {
        const QStringList got = list_view(*w);
        const QStringList want = rebuilt_view();
        if (got != want) {
            // Runs to the longer of the two lists; value() gives an empty string past the end, so
            // a missing or surplus row is printed too.
            for (int i = 0; i < std::max(got.size(), want.size()); ++i)
                if (got.value(i) != want.value(i))
                    qWarning("%s, row %d:\n  shown   %s\n  rebuilt %s", when, i + 1, qPrintable(got.value(i)),
                             qPrintable(want.value(i)));
        }
        QVERIFY2(got == want, when);
        // The page holds the store's track, and was not sent the whole track again.
        QVERIFY2(same_track(replay(fs.map->scripts), mapbridge::sent_points(w->database_traccia())), when);
    }

private slots:
    void init()
    {
        // Comes before the window is built, so that it does not start from the user's own
        // settings.
        isolate_user_settings();
        fs = FakeSeams();
        selected.reset();
        move_target = QVariant();
        // Must be installed on the new seams before the window is made. A script that names the
        // selected point while calling setData is writing it rather than asking for it, so it gets
        // a null answer like all the rest.
        fs.map->responder = [this](const QString &s) -> QVariant {
            if (s.contains(QLatin1String("readMoveTarget")))
                return move_target;
            if (s.contains(QLatin1String("selected-point")) && !s.contains(QLatin1String("setData")))
                return selected ? QVariant(*selected) : QVariant();
            return QVariant();
        };
        w = std::make_unique<MainWindow>(fs.seams());
        // Short enough that most rows are out of view and built only when asked for.
        w->resize(1200, 700);
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        w->document().start_new(sample_track(), QStringLiteral("giro"), QStringLiteral("Giro"), int(NOTES.size()));
        w->show_new_document(w->document().titolo());
        w->update_menu_traccia();
        w->invia_traccia_a_mappa();
        w->rebuild_notes_from_db();
        settle();
    }

    void cleanup()
    {
        // Marked as saved first, so the window is not torn down with unsaved edits.
        if (w)
            w->document().mark_saved();
        w.reset();
    }

    void edit_undo_redo_equal_a_rebuild_data()
    {
        QTest::addColumn<Command>("command");
        QTest::addColumn<bool>("whole_track");
        // The data function runs before init() has made the window for a row, so a command keeps
        // only a pointer to the action's member and finds the action in the window it is handed
        // later.
        auto trigger = [](QAction *WindowUi::*act, double at) -> Command {
            return [act, at](MainWindow &w, std::optional<double> &sel, FakeSeams &) {
                sel = at;
                (w.ui().*act)->trigger();
            };
        };
        QTest::newRow("W on a plain point") << trigger(&WindowUi::act_aggiungi_waypoint, 45) << false;
        // Point 2 lies between notes 1 and 2, so nearly every row after it has to take a new
        // number.
        QTest::newRow("W near the start") << trigger(&WindowUi::act_aggiungi_waypoint, 2) << false;
        QTest::newRow("A after a plain point") << trigger(&WindowUi::act_aggiungi_intermedio, 30) << false;
        QTest::newRow("T on a waypoint") << trigger(&WindowUi::act_wp_to_tp, 41) << false;
        auto del = [](double at) -> Command {
            return [at](MainWindow &w, std::optional<double> &sel, FakeSeams &fs) {
                sel = at;
                // The answer is queued before the trigger because the confirmation is asked for
                // while the action runs.
                fs.prompter->answers.push_back(QMessageBox::Yes);
                w.ui().act_cancella_punto->trigger();
            };
        };
        QTest::newRow("Del a plain point") << del(50) << false;
        // Point 27 is the note with a branch, so undo has to bring the branch drawing back as
        // well.
        QTest::newRow("Del a waypoint") << del(27) << false;
        QTest::newRow("M a waypoint") << Command([this](MainWindow &w, std::optional<double> &sel, FakeSeams &) {
            sel = 20;
            // Longitude comes first, unlike in the track fixture. Point 20 moves from about
            // 45.022, 7.0008 to 45.03, 7.01.
            move_target = QStringLiteral("[7.01,45.03]");
            w.ui().act_muovi_punto->trigger();
        }) << false;
        QTest::newRow("road type OUT") << Command([](MainWindow &w, std::optional<double> &, FakeSeams &) {
            w.on_click_vector_out(3);
            w.apply_road_type_out(3);
        }) << false;
        QTest::newRow("CAP on") << Command([](MainWindow &w, std::optional<double> &, FakeSeams &) {
            make_current(w, 5);
            w._on_toolbar_click(QStringLiteral("cap_push_button"));
        }) << false;
        QTest::newRow("branch added") << Command([](MainWindow &w, std::optional<double> &, FakeSeams &) {
            make_current(w, 7);
            w._on_toolbar_click(QStringLiteral("bivio_push_button"));
        }) << false;
        QTest::newRow("icon placed") << Command([](MainWindow &w, std::optional<double> &, FakeSeams &) {
            make_current(w, 9);
            // Clicks the first icon button found in any tab and leaves at once, so just one undo
            // entry is made. If no tab had a button, the wait for the new entry would fail the
            // test.
            for (const auto &[prefix, tab] : w.diagram_tools()._tab_map) {
                w.diagram_tools().load_tab_icons(prefix);
                for (int i = 0; tab.second && i < tab.second->count(); ++i)
                    if (auto *b = qobject_cast<QToolButton *>(tab.second->itemAt(i)->widget())) {
                        w.diagram_tools().on_tab_icon_click(prefix, b);
                        return;
                    }
            }
        }) << false;
        QTest::newRow("text typed") << Command([](MainWindow &w, std::optional<double> &, FakeSeams &) {
            w._start_edit_text(11);
            w.note_list().rows_by_num().at(11)->desc_edit()->setPlainText(QStringLiteral("Sabbia, tenere la destra"));
            w._commit_note_text(11);
        }) << false;
        QTest::newRow("reduction") << Command([](MainWindow &w, std::optional<double> &, FakeSeams &) {
            w.riduci_punti_rdp(60.0);
        }) << true;
    }

    void edit_undo_redo_equal_a_rebuild()
    {
        QFETCH(Command, command);
        QFETCH(bool, whole_track);
        // Every command in the table must add exactly one undo entry; the wait below depends on
        // it, and so does a single undo returning to the start.
        const int before = w->document().undo_stack().index();
        fs.map->scripts.clear();
        w->invia_traccia_a_mappa();  // the replay starts from the whole track
        command(*w, selected, fs);
        QTRY_COMPARE(w->document().undo_stack().index(), before + 1);
        settle();
        compare_with_rebuild("after the command");
        // Counted before the undo, so only the command's own sending matters. The call above
        // accounts for one load; a command that edits in place must add none, while the reduction
        // adds one, making 2.
        const int loads = int(std::count_if(fs.map->scripts.begin(), fs.map->scripts.end(), [](const QString &s) {
            return s.startsWith(QLatin1String("window.loadTrack("));
        }));
        QCOMPARE(loads, whole_track ? 2 : 1);

        w->annulla_modifica();
        settle();
        compare_with_rebuild("after undo");
        w->ripeti_modifica();
        settle();
        compare_with_rebuild("after redo");
        // Checks that the redone entry can be undone again, which a redo that kept stale state
        // would break.
        w->annulla_modifica();
        settle();
        compare_with_rebuild("after a second undo");
    }

    // Many edits in place, then a rebuild from the store: the list does not change.
    void rebuild_after_many_edits_changes_nothing()
    {
        for (int k = 0; k < 6; ++k) {
            // Points 3, 17, 31, 45, 59 and 73, none of them a note in the fixture, so each one can
            // become a new waypoint.
            selected = 3 + k * 14;
            const int before = w->document().undo_stack().index();
            w->ui().act_aggiungi_waypoint->trigger();
            QTRY_COMPARE(w->document().undo_stack().index(), before + 1);
            settle();
        }
        w->on_click_vector_out(4);
        w->apply_road_type_out(1);
        selected = 60;
        fs.prompter->answers.push_back(QMessageBox::Yes);
        const int before = w->document().undo_stack().index();
        w->ui().act_cancella_punto->trigger();
        QTRY_COMPARE(w->document().undo_stack().index(), before + 1);
        settle();
        // The two undos take back the last two entries and the redo restores the earlier one, so
        // the list is reached through edits, undos and a redo together.
        w->annulla_modifica();
        settle();
        w->annulla_modifica();
        settle();
        w->ripeti_modifica();
        settle();

        // Taken before the rebuild, which replaces the state being compared.
        const QStringList incremental = list_view(*w);
        w->rebuild_notes_from_db();
        // The highlight is set again by hand, as in rebuilt_view(), so that the comparison covers
        // the same selection. The current note must have a row here, since at() throws otherwise.
        if (w->selection().current_note())
            w->note_list().rows_by_num().at(*w->selection().current_note())->set_selected(true);
        settle();
        QCOMPARE(list_view(*w), incremental);
        QCOMPARE(int(w->note_list().rows_by_num().size()), w->note_totali());
    }
};

QTEST_MAIN(TestNoteListSync)
#include "tst_note_list_sync_widgets.moc"
