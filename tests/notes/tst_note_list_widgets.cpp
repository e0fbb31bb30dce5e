// Tests of the note list: rebuilds from the store, shared diagram records, road-type hand-over,
// following the map selection, column A's map script and the note text editing.
#include "shell/main_window.h"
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

TrackPointPtr make_point(int i, double lat, double lon)
{
    auto p = std::make_shared<TrackPoint>();
    p->indice = i;
    p->lat_trackpoint = lat;
    p->lon_trackpoint = lon;
    return p;
}

// n points northwards, 0.001° apart (about 111 m), the first and the last numbered as notes.
TrackStore straight_track(int n)
{
    TrackStore db;
    for (int i = 0; i < n; ++i)
        db.push_back(make_point(i, 45.0 + i * 0.001, 7.0));
    if (n >= 1)
        db.front()->waypoint_nota = 1;
    if (n >= 2)
        db.back()->waypoint_nota = 2;
    return db;
}

// Makes the points at `positions` the notes, numbered in order.
void set_notes(TrackStore &db, const std::vector<int> &positions)
{
    for (auto &p : db)
        p->waypoint_nota = nullptr;
    int n = 1;
    for (int i : positions)
        db[static_cast<size_t>(i)]->waypoint_nota = n++;
}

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

} // namespace

class TestNoteList : public QObject {
    Q_OBJECT

    FakeSeams fs;
    std::unique_ptr<MainWindow> w;
    std::optional<double> selected;  // what the map answers as its selected point

    void load(TrackStore db)
    {
        w->database_traccia = std::move(db);
        w->rebuild_notes_from_db();
        QApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);  // the old rows
    }
    NoteRow *row(int num) const
    {
        auto it = w->_note_widgets_by_num.find(num);
        return it == w->_note_widgets_by_num.end() ? nullptr : it->second;
    }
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
        QTest::qWait(30);
    }

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void rebuild_sizes_data();
    void rebuild_sizes();
    void two_note_track();
    void short_rule_data();
    void short_rule();
    void cap_header_and_small_cap();
    void canvas_shares_the_points_records();
    void canvas_callbacks_reach_the_window();
    void style_of_road_type_data();
    void style_of_road_type();
    void refresh_rows_from_idx();
    void propagate_in_from_data();
    void propagate_in_from();
    void recent_note_keeps_its_style();

    void selection_plain_point_leaves_highlight();
    void selection_note_highlights_once_and_centres();
    void selection_answer_after_rebuild_uses_new_rows();
    void pending_scroll_on_destroyed_row_is_dropped();
    void refresh_notes_scrolls_to_position();
    void column_a_script();

    void text_length_and_two_lines_data();
    void text_length_and_two_lines();
    void text_limits_count_characters();
    void paste_three_lines_gives_one();
    void focus_loss_commits();
    void rebuild_while_editing_commits_first();
    void unchanged_commit_records_nothing();
    void save_icons_for_note();
};

void TestNoteList::initTestCase() { isolate_user_settings(); }

void TestNoteList::init()
{
    selected.reset();
    fs.map->scripts.clear();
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

void TestNoteList::rebuild_sizes_data()
{
    QTest::addColumn<int>("points");
    QTest::addColumn<int>("rows");
    QTest::newRow("empty store") << 0 << 0;
    QTest::newRow("one point, a note") << 1 << 0;
    QTest::newRow("two points") << 2 << 2;
}

void TestNoteList::rebuild_sizes()
{
    QFETCH(int, points);
    QFETCH(int, rows);
    load(straight_track(3));  // rows to be replaced
    load(straight_track(points));
    QCOMPARE(int(w->_note_widgets_by_num.size()), rows);
    QCOMPARE(int(w->_note_idx_by_num.size()), rows);
    QCOMPARE(w->note_v->count(), rows + 1);
    QVERIFY(w->note_v->itemAt(rows)->spacerItem());
    QCOMPARE(w->note_root->findChildren<NoteRow *>().size(), qsizetype(rows));
}

void TestNoteList::two_note_track()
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
    QCOMPARE(w->_note_idx_by_num, (std::map<int, int>{{1, 0}, {2, 1}}));
    QCOMPARE(r1->cap_small()->text(), QStringLiteral("0\u00BA"));
    QCOMPARE(r2->cap_small()->text(), QStringLiteral("--\u00BA"));
    QCOMPARE(r2->coord_lbl()->text(), QStringLiteral("45.001000\u00BA    7.000000\u00BA"));
    QVERIFY(r1->y() < r2->y());
    // Both diagrams are drawn straight: the ends of a track have no turn.
    QCOMPARE(r1->canvasB()->b_in, std::optional<double>(180.0));
    QCOMPARE(r2->canvasB()->b_out, std::optional<double>(0.0));
}

void TestNoteList::short_rule_data()
{
    QTest::addColumn<double>("km");
    QTest::addColumn<bool>("is_short");
    QTest::newRow("exactly 0.25") << 0.25 << true;
    QTest::newRow("0.2501") << 0.2501 << false;
    QTest::newRow("0.1") << 0.1 << true;
    QTest::newRow("2 km") << 2.0 << false;
}

void TestNoteList::short_rule()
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

void TestNoteList::cap_header_and_small_cap()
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

void TestNoteList::canvas_shares_the_points_records()
{
    TrackStore db = straight_track(3);
    set_notes(db, {0, 1, 2});
    db[1]->bivio = Json::array({Json{{"pivot", {0.0, 0.0}}, {"punta", {30.0, -30.0}}, {"th", 2.0}}});
    db[1]->icone = Json::array({Json{{"file", "x.png"}, {"angle", 0.0}}});
    load(db);
    VectorCanvas *c = row(2)->canvasB();
    TrackPoint &p = *w->database_traccia[1];
    QCOMPARE(&c->icon_list(), &p.icone);
    QCOMPARE(c->bivi_lista.get(), &p.bivio);
    QCOMPARE(c->current_bivio(), &p.bivio[0]);
    // An edit through the canvas is in the store at once.
    (*c->current_bivio())["th"] = 8.0;
    QCOMPARE(p.bivio[0]["th"].get<double>(), 8.0);
    c->add_icon(Json{{"file", "y.png"}});
    QCOMPARE(p.icone.size(), size_t(2));
}

void TestNoteList::canvas_callbacks_reach_the_window()
{
    load(straight_track(2));
    w->file_modificato_flag = false;
    const Json list = Json::array({Json{{"file", "z.png"}, {"pos", {1.0, 2.0}}}});
    row(2)->canvasB()->on_edited({VectorCanvas::Edit::Kind::IconMove, w->database_traccia[1]->icone, list});
    QCOMPARE(w->database_traccia[1]->icone, list);
    QVERIFY(w->file_modificato_flag);
    for (auto *cb : {&row(2)->canvasB()->on_clicked, &row(2)->canvasB()->on_bivio_clicked,
                     &row(2)->canvasB()->on_blank_clicked})
        QVERIFY(bool(*cb));
    QVERIFY(bool(row(2)->canvasB()->on_edited));
}

void TestNoteList::style_of_road_type_data()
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

void TestNoteList::style_of_road_type()
{
    QFETCH(Json, code);
    QFETCH(int, pen_row);
    QFETCH(int, drawn_row);
    w->current_pen_style = pen_row < 0 ? Json() : ::road_type_style(pen_row);
    TrackStore db = straight_track(3);
    set_notes(db, {0, 1, 2});
    db[1]->road_type_out = code;
    db[1]->road_type_in = code;
    load(db);
    QCOMPARE(row(2)->canvasB()->style_out, ::road_type_style(drawn_row));
    QCOMPARE(row(2)->canvasB()->style_in, ::road_type_style(drawn_row));
    QCOMPARE(w->database_traccia[1]->road_type_out, code);
}

void TestNoteList::refresh_rows_from_idx()
{
    TrackStore db = straight_track(5);
    set_notes(db, {0, 2, 4});
    load(db);
    for (auto &p : w->database_traccia)
        p->road_type_out = 4;
    w->database_traccia[4]->bivio = Json{{"pivot", {0.0, 0.0}}, {"punta", {10.0, 10.0}}};
    w->_refresh_rows_from_idx(2);
    QCOMPARE(row(1)->canvasB()->style_out, ::road_type_style(0));
    QCOMPARE(row(2)->canvasB()->style_out, ::road_type_style(4));
    QCOMPARE(row(3)->canvasB()->style_out, ::road_type_style(4));
    QCOMPARE(row(3)->canvasB()->bivi_count(), size_t(1));
    QCOMPARE(row(3)->canvasB()->current_bivio(), &w->database_traccia[4]->bivio);
}

void TestNoteList::propagate_in_from_data()
{
    // Waypoints are the points whose waypoint_nota is set (0 included); each starts with
    // road_type_in 9 so that untouched ones show.
    QTest::addColumn<std::vector<int>>("waypoints");
    QTest::addColumn<std::vector<Json>>("outs");
    QTest::addColumn<int>("start");
    QTest::addColumn<std::vector<Json>>("ins");
    const std::vector<int> wp{0, 2, 4, 6};
    const std::vector<Json> outs{1, 2, 3, 4, 2, 0, 0};
    QTest::newRow("from the start") << wp << outs << 0 << std::vector<Json>{9, 9, 1, 9, 3, 9, 2};
    QTest::newRow("from a middle waypoint") << wp << outs << 2 << std::vector<Json>{9, 9, 9, 9, 3, 9, 2};
    QTest::newRow("from a plain point") << wp << outs << 3 << std::vector<Json>{9, 9, 9, 9, 9, 9, 2};
    QTest::newRow("past the last waypoint") << wp << outs << 6 << std::vector<Json>{9, 9, 9, 9, 9, 9, 9};
    QTest::newRow("no waypoint after a plain point") << wp << outs << 10 << std::vector<Json>{9, 9, 9, 9, 9, 9, 9};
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
        db[i]->waypoint_nota = nullptr;
        db[i]->road_type_out = outs[i];
        db[i]->road_type_in = 9;
    }
    for (int i : waypoints)
        db[static_cast<size_t>(i)]->waypoint_nota = 0;
    w->database_traccia = db;
    QCOMPARE(w->_waypoint_indices(), waypoints);
    w->_propagate_in_from(start);
    for (size_t i = 0; i < db.size(); ++i)
        QCOMPARE(w->database_traccia[i]->road_type_in, ins[i]);
}

void TestNoteList::recent_note_keeps_its_style()
{
    TrackStore db = straight_track(3);
    set_notes(db, {0, 1, 2});
    w->_recent_note_num = 2;
    load(db);
    QVERIFY(row(2)->box_num()->styleSheet().contains("#ff9800"));
    QVERIFY(!row(1)->box_num()->styleSheet().contains("#ff9800"));
}

void TestNoteList::selection_plain_point_leaves_highlight()
{
    TrackStore db = straight_track(30);
    set_notes(db, {0, 10, 20, 29});
    load(db);
    selected = 10.0;
    QTRY_COMPARE_WITH_TIMEOUT(w->_current_note_num, std::optional<int>(2), 3000);
    QVERIFY(row(2)->styleSheet().contains("#fff9c4"));

    selected = 11.0;  // a plain track point
    wait_for_ticks();
    QCOMPARE(w->_current_note_num, std::optional<int>(2));
    QVERIFY(row(2)->styleSheet().contains("#fff9c4"));

    selected = 20.5;  // not a position
    wait_for_ticks();
    QCOMPARE(w->_current_note_num, std::optional<int>(2));
}

void TestNoteList::selection_note_highlights_once_and_centres()
{
    TrackStore db = straight_track(40);
    std::vector<int> notes;
    for (int i = 0; i < 40; i += 3)
        notes.push_back(i);
    set_notes(db, notes);
    load(db);
    QScrollBar *bar = w->note_scroll->verticalScrollBar();
    QTRY_VERIFY(bar->maximum() > 0);

    selected = 21.0;  // note 8
    QTRY_COMPARE_WITH_TIMEOUT(w->_current_note_num, std::optional<int>(8), 3000);
    QTRY_VERIFY(bar->value() > 0);
    NoteRow *r8 = row(8);
    const int centre = r8->mapTo(w->note_scroll->viewport(), QPoint(0, r8->height() / 2)).y();
    QVERIFY2(std::abs(centre - w->note_scroll->viewport()->height() / 2) <= 1,
             qPrintable(QString::number(centre)));
    int selected_rows = 0;
    for (auto &[n, r] : w->_note_widgets_by_num)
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
    QTRY_COMPARE_WITH_TIMEOUT(w->_current_note_num, std::optional<int>(2), 3000);
    QTRY_VERIFY(!old_row);
    QVERIFY(row(2)->styleSheet().contains("#fff9c4"));
}

void TestNoteList::pending_scroll_on_destroyed_row_is_dropped()
{
    TrackStore db = straight_track(40);
    std::vector<int> notes;
    for (int i = 0; i < 40; i += 2)
        notes.push_back(i);
    set_notes(db, notes);
    load(db);
    QScrollBar *bar = w->note_scroll->verticalScrollBar();
    bar->setValue(0);
    QPointer<NoteRow> doomed = row(15);
    w->_ensure_note_visible(15, true);
    w->rebuild_notes_from_db();
    QTRY_VERIFY(!doomed);
    QTest::qWait(20);
    QCOMPARE(bar->value(), 0);
}

void TestNoteList::refresh_notes_scrolls_to_position()
{
    TrackStore db = straight_track(40);
    std::vector<int> notes;
    for (int i = 0; i < 40; i += 2)
        notes.push_back(i);
    set_notes(db, notes);
    w->database_traccia = db;
    w->_refresh_notes(30);  // note 16
    QApplication::processEvents();
    QVERIFY(row(16)->styleSheet().contains("#fff9c4"));
    QTRY_VERIFY(w->note_scroll->verticalScrollBar()->value() > 0);
    const QRect seen = w->note_scroll->viewport()->rect();
    QVERIFY(seen.contains(row(16)->mapTo(w->note_scroll->viewport(), QPoint(0, 80))));
}

void TestNoteList::column_a_script()
{
    TrackStore db = straight_track(10);
    set_notes(db, {0, 4, 7, 9});
    load(db);
    fs.map->scripts.clear();
    QTest::mousePress(row(3)->colA(), Qt::LeftButton, {}, QPoint(10, 10));
    QCOMPARE(fs.map->scripts.size(), qsizetype(1));
    const QString s = fs.map->scripts.first();
    for (const char *needle : {"var idx=7;", "getSource('track-line')", "getSource('track-points')",
                               "getSource('selected-point')", "easeTo({center:coords[idx],duration:400,essential:true})",
                               "sel.setData({type:'FeatureCollection',features:[feats[idx]]})", "catch(e){}"})
        QVERIFY2(s.contains(QLatin1String(needle)), needle);

    fs.map->scripts.clear();
    w->on_click_column_A(99);
    QVERIFY(fs.map->scripts.isEmpty());
}

void TestNoteList::text_length_and_two_lines_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("max_len");  // -1: cut by two lines, before 50 characters
    QTest::newRow("narrow letters: 50 characters") << QString(70, 'i') << 50;
    QTest::newRow("wide letters: two lines") << QString(70, 'W') << -1;
}

void TestNoteList::text_length_and_two_lines()
{
    QFETCH(QString, typed);
    QFETCH(int, max_len);
    load(straight_track(2));
    QTextEdit *e = row(1)->desc_edit();
    w->_start_edit_text(1);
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

// True when no surrogate of the text is without its partner.
static bool whole_pairs(const QString &s)
{
    for (qsizetype i = 0; i < s.size(); ++i) {
        if (s[i].isHighSurrogate() && i + 1 < s.size() && s[i + 1].isLowSurrogate())
            ++i;
        else if (s[i].isSurrogate())
            return false;
    }
    return true;
}

void TestNoteList::text_limits_count_characters()
{
    load(straight_track(2));
    QTextEdit *e = row(1)->desc_edit();
    w->_start_edit_text(1);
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
    w->_commit_note_text(1);
    QCOMPARE(w->database_traccia[0]->testo, shown);
}

void TestNoteList::paste_three_lines_gives_one()
{
    load(straight_track(2));
    QTextEdit *e = row(2)->desc_edit();
    w->_start_edit_text(2);
    QApplication::clipboard()->setText(QStringLiteral("uno\ndue\ntre"));
    if (QApplication::clipboard()->text() != QStringLiteral("uno\ndue\ntre"))
        QSKIP("no clipboard on this platform");
    e->paste();
    QCOMPARE(e->toPlainText(), QStringLiteral("uno due tre"));
    w->_commit_note_text(2);
    QCOMPARE(w->database_traccia[1]->testo, QStringLiteral("uno due tre"));
}

void TestNoteList::focus_loss_commits()
{
    load(straight_track(2));
    w->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(w.get()));
    QTextEdit *e = row(1)->desc_edit();
    w->_start_edit_text(1);
    QTRY_VERIFY(e->hasFocus());
    QTest::keyClicks(e, "bivio");
    QVERIFY(w->database_traccia[0]->testo.isEmpty());  // not in the store while editing
    w->title_edit->setFocus();
    QTRY_COMPARE(w->database_traccia[0]->testo, QStringLiteral("bivio"));
    QVERIFY(e->isReadOnly());

    // The next focus change does not commit again.
    w->file_modificato_flag = false;
    e->setFocus();
    w->title_edit->setFocus();
    QApplication::processEvents();
    QVERIFY(!w->file_modificato_flag);
}

void TestNoteList::rebuild_while_editing_commits_first()
{
    load(straight_track(2));
    w->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(w.get()));
    QPointer<QTextEdit> old_editor = row(2)->desc_edit();
    w->_start_edit_text(2);
    QTRY_VERIFY(old_editor->hasFocus());
    QTest::keyClicks(old_editor, "svolta");
    w->file_modificato_flag = false;
    w->rebuild_notes_from_db();
    QCOMPARE(w->database_traccia[1]->testo, QStringLiteral("svolta"));
    QVERIFY(w->file_modificato_flag);
    QCOMPARE(row(2)->desc_edit()->toPlainText(), QStringLiteral("svolta"));
    QVERIFY(row(2)->desc_edit()->isReadOnly());
    QTRY_VERIFY(!old_editor);

    // Focus moving about after the old editor is gone commits nothing.
    w->file_modificato_flag = false;
    row(1)->desc_edit()->setFocus();
    w->title_edit->setFocus();
    QApplication::processEvents();
    QVERIFY(!w->file_modificato_flag);
}

void TestNoteList::unchanged_commit_records_nothing()
{
    TrackStore db = straight_track(2);
    db[0]->testo = QStringLiteral("uguale");
    load(db);
    w->file_modificato_flag = false;
    const int commands = w->document.undo_stack().count();
    w->_start_edit_text(1);
    w->_commit_note_text(1);
    QCOMPARE(w->database_traccia[0]->testo, QStringLiteral("uguale"));
    // The flag is the undo stack's: a text as it was is no command and marks nothing.
    QVERIFY(!w->file_modificato_flag);
    QCOMPARE(w->document.undo_stack().count(), commands);
    QVERIFY(row(1)->desc_edit()->isReadOnly());

    w->file_modificato_flag = false;
    w->_commit_note_text(42);  // no such note
    QVERIFY(!w->file_modificato_flag);
}

void TestNoteList::save_icons_for_note()
{
    load(straight_track(2));
    w->file_modificato_flag = false;
    // As a canvas reports it: what is no list is stored as an empty one, by a command that
    // marks the roadbook.
    const Json before = Json::array({Json{{"file", "z.png"}}});
    row(2)->canvasB()->on_edited({VectorCanvas::Edit::Kind::IconFlip, before, Json("not a list")});
    QCOMPARE(w->database_traccia[1]->icone, Json::array());
    QVERIFY(w->file_modificato_flag);
    w->document.undo();
    QCOMPARE(w->database_traccia[1]->icone, before);

    w->document.mark_saved();
    w->_save_icons_for_note(3, Json::array({Json::object()}), RoadbookDocument::NoteEdit::IconPlace, "place");
    QVERIFY(!w->file_modificato_flag);
}

QTEST_MAIN(TestNoteList)
#include "tst_note_list_widgets.moc"
