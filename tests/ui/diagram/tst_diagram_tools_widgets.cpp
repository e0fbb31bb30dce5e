// The diagram tools over a bare document and a canvas per note: the bar built from the buttons
// configuration, the selection and the highlights that follow it, road types, delete, flip and
// branch add.
#include "diagram/toolbar_config.h"
#include "support/diagram_tools_fixture.h"
#include "support/fake_seams.h"
#include "support/track_fixtures.h"

#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

#include <cmath>

namespace {

// Points going north along a meridian, 0.01° apart; the listed positions are the waypoints.
TrackStore track(int n, const std::vector<int> &wps)
{
    // Even positions get longitude 7.0 and odd ones 7.004, so the line zigzags and the bearing
    // changes at each point; the test that needs a straight road overwrites the longitudes. Notes
    // are numbered from 1 in the order of wps: with {0, 2, 4, 5}, note 3 is the point at position
    // 4.
    return fixtures::track(n, wps, [](int i) { return gpx::LatLon{45.0 + i * 0.01, 7.0 + (i % 2) * 0.004}; });
}

// One branch record as a note stores it. The outer braces become a JSON object because each entry
// is a pair led by a string, while {x, y} becomes an array.
Json branch(double x, double y, double th = 2.0)
{
    return Json{{"pivot", {0.0, 0.0}}, {"punta", {x, y}}, {"th", th}};
}

// Brings an icon to plain pixels in one fixed format. QImage comparison looks at the format too,
// so the expected image must also be converted to ARGB32 or equal pictures could count as
// different.
QImage image_of(const QIcon &icon, QSize size)
{
    return icon.pixmap(size).toImage().convertToFormat(QImage::Format_ARGB32);
}

QString tip(const char *key) { return i18n::t(QStringLiteral("en"), QString::fromLatin1(key)); }

} // namespace

// Each test fills the fixture with make() or load(), calls the handlers that a canvas or a button
// would call, and then checks that the selection, the canvases, the document and the reported
// message agree. Note numbers start at 1 while positions in the track start at 0, so a test often
// writes db[2] and later reads the same point as note 2 or 3, depending on its waypoint list.
class TstDiagramToolsWidgets : public QObject {
    Q_OBJECT

    DiagramToolsFixture f;

    // Dereferences the fixture's pointer, so call it only after f.make() or f.load().
    DiagramTools &tools() { return *f.tools; }
    // Keys in the order the layout really holds the buttons, found by looking up each widget in
    // bar_buttons. Layout items without a tool button are skipped, and so is a button that
    // bar_buttons does not know, which makes a comparison with the expected keys fail.
    QStringList bar_order() const
    {
        QStringList keys;
        for (int i = 0; i < f.bar_layout->count(); ++i)
            if (auto *b = qobject_cast<QToolButton *>(f.bar_layout->itemAt(i)->widget()))
                for (const auto &kv : f.tools->bar_buttons)
                    if (kv.second == b)
                        keys << kv.first;
        return keys;
    }
    // The notes whose canvas shows the OUT tick, and those showing branch handles.
    std::vector<int> marked_out() const
    {
        // Collects each marked canvas instead of stopping at the first, so comparing with a
        // one-note list also proves that the previously marked note lost its tick.
        std::vector<int> out;
        for (const auto &[num, c] : f.canvases)
            if (c->is_selected)
                out.push_back(num);
        return out;
    }
    // Same idea as marked_out(), for the flag that shows the branch handles; the two flags are
    // independent and can be set on one canvas together.
    std::vector<int> marked_branch() const
    {
        std::vector<int> out;
        for (const auto &[num, c] : f.canvases)
            if (c->bivio_selected)
                out.push_back(num);
        return out;
    }
    // Turns a selection into the list the two functions above should return: no note gives {},
    // note 2 gives {2}.
    static std::vector<int> just(const std::optional<int> &n)
    {
        return n ? std::vector<int>{*n} : std::vector<int>{};
    }

private slots:
    void initTestCase() { isolate_user_settings(); }
    // Qt Test runs this after each test function and after each data row, so a selection, message
    // or counter left by one row cannot reach the next.
    void cleanup() { f = DiagramToolsFixture(); }

    // ---------------------------------------------------------------- the bar

    void builtin_bar_images_switch_while_held()
    {
        f.make();
        QCOMPARE(bar_order(), toolbar::builtin_keys());
        const QSize size(88, 34);
        for (const QString &key : toolbar::builtin_keys()) {
            QToolButton *b = tools().bar_buttons.at(key);
            QCOMPARE(b->height(), 40);
            QCOMPARE(b->iconSize(), size);
            QVERIFY(b->autoRaise());
            QVERIFY(b->text().isEmpty());
            // The expected pictures are read straight from the program folder, not through the
            // toolbar code. A file that fails to load gives an empty image, which the size check
            // then catches.
            const QImage off(QStringLiteral(QV_PROGRAM_DIR "/Icons/BOTTONI/%1_off.png").arg(key));
            const QImage on(QStringLiteral(QV_PROGRAM_DIR "/Icons/BOTTONI/%1_on.png").arg(key));
            QCOMPARE(off.size(), size);
            // Without this the checks during the press would prove nothing: with two equal images,
            // a button that never switches would pass.
            QVERIFY(off != on);
            QCOMPARE(image_of(b->icon(), size), off.convertToFormat(QImage::Format_ARGB32));
            // Press and release are sent separately, since a full click would leave no moment in
            // which to look at the held button.
            QTest::mousePress(b, Qt::LeftButton);
            QCOMPARE(image_of(b->icon(), size), on.convertToFormat(QImage::Format_ARGB32));
            QTest::mouseRelease(b, Qt::LeftButton);
            QCOMPARE(image_of(b->icon(), size), off.convertToFormat(QImage::Format_ARGB32));
        }
        QCOMPARE(tools().bar_buttons.at("cap_push_button")->toolTip(), tip("tip.insert_cap"));
        // Changing the language in the fixture is only half of it; retranslate() has to bring the
        // new text to buttons that already exist.
        f.language = QStringLiteral("it");
        tools().retranslate();
        QCOMPARE(tools().bar_buttons.at("cap_push_button")->toolTip(),
                 i18n::t(QStringLiteral("it"), QStringLiteral("tip.insert_cap")));
    }

    void no_configuration_gives_builtin_bar()
    {
        // An empty folder: neither toolbar_buttons.json nor any picture is in it, so the keys and
        // their order must come from the built-in list.
        QTemporaryDir dir;
        f.make(dir.path());
        QCOMPARE(bar_order(), toolbar::builtin_keys());
        // Images missing from that folder: the buttons keep their tooltips and stay usable.
        QToolButton *b = tools().bar_buttons.at("off_road_type");
        QVERIFY(b->icon().isNull());
        QCOMPARE(b->toolTip(), tip("tip.offroad"));
        QCOMPARE(b->height(), 40);
    }

    void configured_bar_and_unknown_key()
    {
        QTemporaryDir dir;
        QImage img(20, 10, QImage::Format_ARGB32);
        img.fill(Qt::red);
        const QString rest = dir.filePath("rest.png");
        QVERIFY(img.save(rest));
        QFile file(dir.filePath("toolbar_buttons.json"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        // Orders 1 and 2 put my_extra_tool before cap_push_button although the file lists them the
        // other way round. The text button has the lowest order, 0, but its position "menu" keeps
        // it off the bar, and built-in keys the file does not name are absent as well.
        file.write(QStringLiteral(R"({"cap_push_button": {"order": 2, "tooltip": "ignored"},
                                      "my_extra_tool": {"order": 1, "off": "%1"},
                                      "text_push_button": {"position": "menu", "order": 0}})")
                       .arg(rest).toUtf8());
        // Closing flushes the buffered text to disk; make() reads the file right after and could
        // otherwise find it empty or cut short.
        file.close();
        f.make(dir.path());
        QCOMPARE(bar_order(), (QStringList{"my_extra_tool", "cap_push_button"}));
        QToolButton *extra = tools().bar_buttons.at("my_extra_tool");
        // An unknown key has no translated tip, so its tooltip is the key with spaces for
        // underscores. A built-in key keeps its translated tip even when the file gives a
        // "tooltip".
        QCOMPARE(extra->toolTip(), QStringLiteral("my extra tool"));
        QCOMPARE(tools().bar_buttons.at("cap_push_button")->toolTip(), tip("tip.insert_cap"));
        QVERIFY(!extra->icon().isNull());
        // No image for the built-in key in this folder: no picture, still a working button.
        QVERIFY(tools().bar_buttons.at("cap_push_button")->icon().isNull());
        // A click on a key with no tool behind it still goes the whole way: it commits the open
        // text once and reports the key itself as the action.
        QTest::mouseClick(extra, Qt::LeftButton);
        QCOMPARE(f.last_action(), QStringLiteral("my_extra_tool"));
        QCOMPARE(f.open_text_commits, 1);
    }

    // ---------------------------------------------------------------- selection

    void out_selection_moves_between_notes()
    {
        // Notes 1 to 4 at positions 0, 2, 4 and 5. The branch on note 3 is selected first to show
        // that an OUT click on another note drops it, both in the selection and on the canvas.
        f.load(track(6, {0, 2, 4, 5}));
        tools().on_click_bivio(3);
        tools().on_click_vector_out(1);
        QVERIFY(f.canvas(1)->is_selected);
        QVERIFY(!f.canvas(3)->bivio_selected);
        QVERIFY(!f.selection->branch());
        tools().on_click_vector_out(2);
        // The message mentions the dropped branch on this second click too, when no branch was
        // selected any more, so its wording does not depend on there having been one.
        QCOMPARE(f.message, QStringLiteral("OUT su nota=2  (bivio deselezionato)"));
        QCOMPARE(f.selection->vector_out(), std::optional<int>(2));
        QCOMPARE(marked_out(), std::vector<int>{2});
    }

    // A branch click on a second note must take the handles away from the first: at most one note
    // has its branch selected.
    void junction_selection_moves_between_notes()
    {
        f.load(track(6, {0, 2, 4, 5}));
        tools().on_click_bivio(4);
        QVERIFY(f.canvas(4)->bivio_selected);
        tools().on_click_bivio(2);
        QCOMPARE(f.message, QStringLiteral("Bivio selezionato su nota 2"));
        QCOMPARE(marked_branch(), std::vector<int>{2});
        QCOMPARE(f.selection->branch(), std::optional<int>(2));
    }

    void blank_press_clears_both()
    {
        f.load(track(6, {0, 2, 4, 5}));
        f.selection->set_current_note(3);
        tools().on_click_vector_out(1);
        // The branch click comes second on purpose. A branch click leaves the OUT selection alone,
        // whereas an OUT click drops the branch, so in the other order there would be only one
        // thing left to clear.
        tools().on_click_bivio(2);
        tools().on_blank_canvas_click();
        // A blank press clears OUT and branch but keeps the current note, here 3. A missing value
        // is written as "None".
        QCOMPARE(f.message, QStringLiteral("nota=3  out=None  bivio=None"));
        QVERIFY(marked_out().empty());
        QVERIFY(marked_branch().empty());
        f.selection->set_current_note(std::nullopt);
        tools().on_blank_canvas_click();
        QCOMPARE(f.message, QStringLiteral("nota=None  out=None  bivio=None"));
    }

    void handlers_for_unknown_note_still_record()
    {
        // Only notes 1 and 2 exist. Selecting and clearing note 9 must work without a canvas to
        // mark, and the selection still records the number it was given.
        f.load(track(4, {0, 3}));
        tools().on_click_vector_out(9);
        QCOMPARE(f.selection->vector_out(), std::optional<int>(9));
        tools().clear_vector_selection();
        QVERIFY(!f.selection->vector_out());
    }

    // Whoever changes the selection, the highlights show it: a new document clears it, an undo
    // takes notes away, another part names a note directly.
    void highlights_follow_the_selection_data()
    {
        // Each row is a small command that the test splits at the spaces: "forget beyond 2"
        // becomes three words, the last being the number, and "out none" stands for an empty OUT.
        QTest::addColumn<QString>("change");
        QTest::newRow("new document") << "clear";
        QTest::newRow("notes past 2 taken away") << "forget beyond 2";
        QTest::newRow("OUT named directly") << "out 1";
        QTest::newRow("branch named directly") << "branch 4";
        QTest::newRow("OUT dropped directly") << "out none";
        QTest::newRow("focus moved only") << "current 4";
    }
    void highlights_follow_the_selection()
    {
        QFETCH(QString, change);
        f.load(track(6, {0, 2, 4, 5}));
        // OUT before branch, because an OUT click drops the selected branch; swapped, the check
        // for a marked branch on note 3 would fail.
        tools().on_click_vector_out(3);
        tools().on_click_bivio(3);
        QCOMPARE(marked_out(), std::vector<int>{3});
        QCOMPARE(marked_branch(), std::vector<int>{3});

        const QStringList words = change.split(' ');
        if (change == "clear")
            f.selection->clear();
        else if (words[0] == "forget")
            f.selection->forget_beyond(words[2].toInt());
        else if (words[0] == "out")
            f.selection->set_vector_out(words[1] == "none" ? std::nullopt : std::optional<int>(words[1].toInt()));
        else if (words[0] == "branch")
            f.selection->set_branch(words[1].toInt());
        else
            f.selection->set_current_note(words[1].toInt());

        // The expected marks are taken from the selection itself after the change, so this checks
        // that the canvases agree with it, not which value each change leaves. It covers every
        // row, including the one that only moves the current note.
        QCOMPARE(marked_out(), just(f.selection->vector_out()));
        QCOMPARE(marked_branch(), just(f.selection->branch()));
    }

    // ---------------------------------------------------------------- road types

    void road_type_hands_over_to_next_note_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("plain_between");
        QTest::newRow("highway") << "highway_road_type" << 1 << "Tipo strada: Autostrada" << false;
        QTest::newRow("asphalt") << "asphalt_road_type" << 2 << "Tipo strada: Asfalto" << false;
        QTest::newRow("dirt") << "dirt_track_road_type" << 3 << "Tipo strada: Pista" << true;
        QTest::newRow("off-road, next is a note") << "off_road_type" << 4 << "Tipo strada: Off-road" << false;
        QTest::newRow("off-road, plain point between") << "off_road_type" << 4 << "Tipo strada: Off-road" << true;
    }
    void road_type_hands_over_to_next_note()
    {
        QFETCH(QString, key);
        QFETCH(int, type);
        QFETCH(QString, text);
        QFETCH(bool, plain_between);
        // Note 2 at position 2; the next note at 3, or at 4 with a plain point at 3.
        f.load(plain_between ? track(7, {0, 2, 4, 6}) : track(7, {0, 2, 3, 6}));
        tools().on_click_vector_out(2);
        tools().on_toolbar_click(key);

        QCOMPARE(f.last_action(), text);
        // The type set as OUT of note 2 becomes the IN of what follows. Position 3 gets it in
        // every row: it is note 3 itself, or the plain point before it, in which case note 3 at
        // position 4 gets it as well. The hand-over ends there, so the OUT of note 3 stays 0, and
        // so does the IN of note 2.
        QCOMPARE(f.note_point(2).road_type_out, Json(type));
        QCOMPARE(f.doc->database_traccia()[3]->road_type_in, Json(type));
        QCOMPARE(f.note_point(3).road_type_in, Json(type));
        QCOMPARE(f.note_point(3).road_type_out, Json(0));
        QCOMPARE(f.note_point(2).road_type_in, Json(0));
        QCOMPARE(f.canvas(2)->style_out, road_type_style(type));
        QCOMPARE(f.canvas(3)->style_in, road_type_style(type));
        QCOMPARE(f.canvas(3)->style_out, road_type_style(0));
        // The pen chosen for later drawing changes along with the note.
        QCOMPARE(tools().current_pen_style, road_type_style(type));
        QVERIFY(f.doc->file_modificato_flag());
        QVERIFY(f.canvas(2)->is_selected);
        // The rows after the note show the IN it handed over.
        QCOMPARE(f.rows_refreshed_from, std::vector<int>{3});
    }

    void road_type_with_nothing_selected_changes_no_note()
    {
        // With neither an OUT nor a branch selected, the key only changes the pen; no point is
        // touched and the document stays unmodified.
        f.load(track(5, {0, 2, 4}));
        tools().on_toolbar_click("dirt_track_road_type");
        QCOMPARE(f.last_action(), QStringLiteral("Tipo strada: Pista"));
        QCOMPARE(tools().current_pen_style, road_type_style(3));
        for (const auto &p : f.doc->database_traccia()) {
            QCOMPARE(p->road_type_in, Json(0));
            QCOMPARE(p->road_type_out, Json(0));
        }
        QVERIFY(!f.doc->file_modificato_flag());
        // A code outside the rows is drawn with the pen now chosen.
        QCOMPARE(tools().road_type_style_of(Json(9)), road_type_style(3));
        QCOMPARE(tools().road_type_style_of(Json(1)), road_type_style(1));
    }

    void road_type_on_selected_branch_changes_only_its_width_data()
    {
        // With a branch selected the same keys set a line width instead of a road type, and have
        // their own texts. Dirt and off-road share the width 1.5, so only the message tells them
        // apart.
        QTest::addColumn<QString>("key");
        QTest::addColumn<double>("th");
        QTest::addColumn<QString>("text");
        QTest::newRow("highway") << "highway_road_type" << 8.0 << "Spessore bivio: Autostrada";
        QTest::newRow("asphalt") << "asphalt_road_type" << 4.0 << "Spessore bivio: Strada asfaltata";
        QTest::newRow("dirt") << "dirt_track_road_type" << 1.5 << "Spessore bivio: Pista";
        QTest::newRow("off-road") << "off_road_type" << 1.5 << "Spessore bivio: Fuoripista";
    }
    void road_type_on_selected_branch_changes_only_its_width()
    {
        QFETCH(QString, key);
        QFETCH(double, th);
        QFETCH(QString, text);
        TrackStore db = track(5, {0, 2, 4});
        db[2]->bivio = Json::array({branch(10, -10), branch(-10, -10)});
        // A road type set beforehand: if the highway key wrote to the note as well, this would
        // turn from 2 to 1 and the check below would see it.
        db[2]->road_type_out = 2;
        f.load(std::move(db));
        // Clicking names only the note; which of its two branches is meant comes from the canvas's
        // current record. Slot 0 is chosen here, so branch 1 must keep its width of 2.0.
        f.canvas(2)->bivio = f.canvas(2)->bivi_slot(0);
        tools().on_click_bivio(2);
        tools().on_toolbar_click(key);

        QCOMPARE(f.message, text);
        QCOMPARE(f.note_point(2).bivio[0]["th"], Json(th));
        QCOMPARE(f.note_point(2).bivio[1]["th"], Json(2.0));
        QCOMPARE(f.note_point(2).road_type_out, Json(2));
        // The pen was never set in this test, and a key that went to the branch must leave it so.
        QVERIFY(tools().current_pen_style.is_null());
        QCOMPARE(f.canvas(2)->style_out, road_type_style(2));
        QVERIFY(f.doc->file_modificato_flag());
    }

    // ---------------------------------------------------------------- delete

    void delete_branch_data()
    {
        // After a delete the index stays where it is, or moves back to the last branch if it would
        // run past the end. Deleting index 1 of three leaves tips 1 and 3 with index 1 now on tip
        // 3; deleting index 2 leaves two, so 2 becomes 1.
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("current");
        QTest::addColumn<QList<double>>("left");    // x of the tips that remain
        QTest::addColumn<int>("new_current");
        QTest::newRow("middle of three") << 3 << 1 << QList<double>{1, 3} << 1;
        QTest::newRow("last of three") << 3 << 2 << QList<double>{1, 2} << 1;
        QTest::newRow("first of two") << 2 << 0 << QList<double>{2} << 0;
    }
    void delete_branch()
    {
        QFETCH(int, count);
        QFETCH(int, current);
        QFETCH(QList<double>, left);
        QFETCH(int, new_current);
        TrackStore db = track(5, {0, 2, 4});
        db[2]->bivio = Json::array();
        // Tips are numbered from 1 through their x, so the branch at index 1 has x = 2 and the
        // surviving x values show exactly which one went.
        for (int i = 1; i <= count; ++i)
            db[2]->bivio.push_back(branch(i, -20));
        f.load(std::move(db));
        VectorCanvas *c = f.canvas(2);
        c->bivio = c->bivi_slot(size_t(current));
        tools().on_click_bivio(2);
        tools().on_toolbar_click("delete_push_button");

        QCOMPARE(f.message, QStringLiteral("Bivio eliminato."));
        const Json &list = f.note_point(2).bivio;
        QCOMPARE(int(list.size()), left.size());
        for (int i = 0; i < left.size(); ++i)
            QCOMPARE(list[size_t(i)]["punta"][0].get<double>(), left[i]);
        QCOMPARE(c->bivi_count(), size_t(left.size()));
        // Compares addresses, not contents: the canvas must point at the entry inside the note's
        // own list, otherwise later edits would change a copy.
        QCOMPARE(c->current_bivio(), &list[size_t(new_current)]);
        QCOMPARE(c->bivio_selected_idx, std::optional<int>(new_current));
        QVERIFY(c->bivio_selected);
        QVERIFY(f.doc->file_modificato_flag());
    }

    void delete_last_branch_removes_the_field_data()
    {
        // A note's branch field takes two shapes, a list or one bare record. Deleting the last
        // branch must leave null in both cases, not an empty list.
        QTest::addColumn<bool>("as_list");
        QTest::newRow("one-entry list") << true;
        QTest::newRow("single record") << false;
    }
    void delete_last_branch_removes_the_field()
    {
        QFETCH(bool, as_list);
        TrackStore db = track(5, {0, 2, 4});
        db[2]->bivio = as_list ? Json::array({branch(5, -5)}) : branch(5, -5);
        f.load(std::move(db));
        tools().on_click_bivio(2);
        tools().on_toolbar_click("delete_push_button");
        QCOMPARE(f.message, QStringLiteral("Bivio eliminato."));
        QVERIFY(f.note_point(2).bivio.is_null());
        QCOMPARE(f.canvas(2)->bivi_count(), size_t(0));
        QVERIFY(!f.canvas(2)->current_bivio());
        QVERIFY(!f.canvas(2)->bivio_selected_idx);
        QVERIFY(!f.canvas(2)->bivio_selected);
        QVERIFY(!f.selection->branch());
        // A second press has nothing left to delete.
        tools().on_toolbar_click("delete_push_button");
        // The branch selection went with the last branch, so the key finds nothing to act on and
        // is reported by its own name, like a key with no tool.
        QCOMPARE(f.last_action(), QStringLiteral("delete_push_button"));
    }

    void delete_without_current_branch_is_refused()
    {
        TrackStore db = track(5, {0, 2, 4});
        db[2]->bivio = Json::array({branch(5, -5)});
        f.load(std::move(db));
        // Takes away the canvas's current branch while the note keeps its record. Selecting the
        // note is then not enough: the delete is refused and the document stays unmodified.
        f.canvas(2)->bivio = {};
        tools().on_click_bivio(2);
        tools().on_toolbar_click("delete_push_button");
        QCOMPARE(f.message, QStringLiteral("Nessun bivio valido selezionato."));
        QCOMPARE(f.note_point(2).bivio.size(), size_t(1));
        QVERIFY(!f.doc->file_modificato_flag());
    }

    void delete_icon_before_branch()
    {
        // Two things are selected at once on different notes: the branch of note 2 and the first
        // icon of note 3, at position 4. The icon wins, and its selection is cleared afterwards,
        // not passed on to "b.png", which has moved into index 0.
        TrackStore db = track(5, {0, 2, 4});
        db[2]->bivio = Json::array({branch(5, -5)});
        db[4]->icone = Json::array({Json{{"file", "a.png"}}, Json{{"file", "b.png"}}});
        f.load(std::move(db));
        tools().on_click_bivio(2);
        f.canvas(3)->icon_selected_idx = 0;
        tools().on_toolbar_click("delete_push_button");
        QCOMPARE(f.message, tip("status.icon_deleted"));
        QCOMPARE(f.note_point(3).icone, Json::array({Json{{"file", "b.png"}}}));
        QVERIFY(!f.canvas(3)->icon_selected_idx);
        QCOMPARE(f.note_point(2).bivio.size(), size_t(1));
        QVERIFY(f.doc->file_modificato_flag());
    }

    // ---------------------------------------------------------------- flip

    void flip_acts_on_first_selected_icon_only()
    {
        // Every point is a note here, so note 3 is position 2 and note 7 is position 6. Icons are
        // selected on both, yet one press flips only that of note 3 and does not even add a flipX
        // field to the other.
        TrackStore db = track(8, {0, 1, 2, 3, 4, 5, 6, 7});
        db[2]->icone = Json::array({Json{{"file", "a.png"}, {"flipX", false}}});
        db[6]->icone = Json::array({Json{{"file", "b.png"}}});
        f.load(std::move(db));
        f.canvas(3)->icon_selected_idx = 0;
        f.canvas(7)->icon_selected_idx = 0;
        tools().on_toolbar_click("porta_sotto_push_button");
        QCOMPARE(f.message, tip("status.icon_flipped"));
        QCOMPARE(f.note_point(3).icone[0]["flipX"], Json(true));
        QVERIFY(!f.note_point(7).icone[0].contains("flipX"));
        QVERIFY(f.doc->file_modificato_flag());
        // The icon stays selected after a flip, so a second press turns flipX from true back to
        // false.
        tools().on_toolbar_click("porta_sotto_push_button");
        QCOMPARE(f.note_point(3).icone[0]["flipX"], Json(false));
        // Still the note's own records: an edit through the canvas reaches the store.
        (*f.canvas(3)->selected_icon())["angle"] = 30.0;
        QCOMPARE(f.note_point(3).icone[0]["angle"], Json(30.0));
    }

    void flip_without_selected_icon()
    {
        f.load(track(4, {0, 3}));
        tools().on_toolbar_click("porta_sotto_push_button");
        QCOMPARE(f.message, tip("status.select_icon_first"));
        QVERIFY(!f.doc->file_modificato_flag());
    }

    // ---------------------------------------------------------------- text

    void text_tool_opens_the_toolbar_note()
    {
        // Three presses in growing order of preference: with no note there is only a hint, with a
        // recent note that one opens, and a current note goes before the recent one. Hence 2, then
        // 1.
        f.load(track(5, {0, 2, 4}));
        tools().on_toolbar_click("text_push_button");
        QCOMPARE(f.last_action(), QStringLiteral("Seleziona una nota (colonna A)."));
        QVERIFY(f.texts_opened.empty());
        f.selection->set_recent_note(2);
        tools().on_toolbar_click("text_push_button");
        f.selection->set_current_note(1);
        tools().on_toolbar_click("text_push_button");
        QCOMPARE(f.texts_opened, (std::vector<int>{2, 1}));
    }

    // ---------------------------------------------------------------- add branch

    void add_branch_refusals_data()
    {
        // Each setup word makes the add stop at a different condition. In every row the text must
        // be the matching one, no point may gain a branch, and the document must stay unmodified.
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QString>("text");
        QTest::newRow("OUT selected") << "out"
            << "Deseleziona il vettore OUT (clic vuoto nel canvas) prima di aggiungere un bivio.";
        QTest::newRow("no note") << "none" << "Seleziona una nota (colonna A) prima di aggiungere il bivio.";
        QTest::newRow("unknown note") << "unknown" << "Nota non trovata.";
        QTest::newRow("no bearings") << "one point" << QString::fromUtf8("Impossibile calcolare il Δ OUT per questa nota.");
        QTest::newRow("no canvas") << "no canvas" << "Canvas della nota non disponibile.";
    }
    void add_branch_refusals()
    {
        QFETCH(QString, setup);
        QFETCH(QString, text);
        if (setup == "one point") {
            // The note list still names the notes of a track cut down to its first point.
            f.load(track(1, {0}));
        } else {
            f.load(track(5, {0, 2, 4}));
        }
        f.selection->set_current_note(2);
        if (setup == "out") {
            // OUT is selected on note 1 while note 2 is current: an OUT on any note is enough to
            // refuse, not just one on the note that would get the branch.
            tools().on_click_vector_out(1);
        } else if (setup == "none") {
            f.selection->set_current_note(std::nullopt);
        } else if (setup == "unknown") {
            // Note 7 has no entry in index_of here; the "no canvas" row adds one, so there the
            // note is found in the track and the add gets as far as looking for its canvas.
            f.selection->set_current_note(7);
        } else if (setup == "one point") {
            f.selection->set_current_note(1);
        } else if (setup == "no canvas") {
            f.index_of[7] = 3;
            f.selection->set_current_note(7);
        }
        tools().on_toolbar_click("bivio_push_button");
        QCOMPARE(f.last_action(), text);
        for (const auto &p : f.doc->database_traccia())
            QVERIFY(p->bivio.is_null());
        QVERIFY(!f.doc->file_modificato_flag());
    }

    void add_branch_after_blank_press()
    {
        // Straight north: bearings in and out 0 at the middle note.
        TrackStore db = track(3, {0, 1, 2});
        // Removes the zigzag that track() puts in, since the expected tip below holds only for a
        // road without a turn.
        for (auto &p : db)
            p->lon_trackpoint = 7.0;
        // A bare record, not a list, so the add also has to turn the field into a list and keep
        // the old branch as its first entry.
        db[1]->bivio = branch(-10, -10);
        f.load(std::move(db));
        // The OUT click on note 2 drops this branch selection and blocks the first add, so the
        // field is still a bare record afterwards. The blank press clears OUT but keeps note 2
        // current, which is why the second add succeeds.
        tools().on_click_bivio(3);
        tools().on_click_vector_out(2);
        f.selection->set_current_note(2);
        tools().on_toolbar_click("bivio_push_button");
        QVERIFY(f.note_point(2).bivio.is_object());
        tools().on_blank_canvas_click();
        // A branch selected on another note does not block the add. The new branch goes to the
        // current note, 2, and the branch selection moves there from note 1.
        tools().on_click_bivio(1);
        tools().on_toolbar_click("bivio_push_button");

        QCOMPARE(f.last_action(), QStringLiteral("Bivio aggiunto"));
        VectorCanvas *c = f.canvas(2);
        const Json &list = f.note_point(2).bivio;
        QVERIFY(list.is_array());
        QCOMPARE(list.size(), size_t(2));
        QCOMPARE(list[0], branch(-10, -10));
        const Json &nb = list[1];
        QCOMPARE(nb["pivot"], Json::array({0.0, 0.0}));
        QCOMPARE(nb["th"], Json(2.0));
        // Road straight on: the new branch leaves down-right at 45°.
        const double x = nb["punta"][0].get<double>(), y = nb["punta"][1].get<double>();
        // Negative y points down. At 45° both parts have the same size, and 36.4277 times the
        // square root of 2 gives the length of about 51.516 checked next.
        QVERIFY(qAbs(x - 36.4277) < 1e-3);
        QVERIFY(qAbs(y + 36.4277) < 1e-3);
        QVERIFY(qAbs(std::hypot(x, y) - 51.516) < 1e-3);
        // The list has grown, so the canvas must point at the new entry inside the note, index 1,
        // and not at a copy or at the old record.
        QCOMPARE(c->current_bivio(), &list[1]);
        QCOMPARE(c->bivio_selected_idx, std::optional<int>(1));
        QCOMPARE(marked_branch(), std::vector<int>{2});
        QCOMPARE(f.selection->branch(), std::optional<int>(2));
        QVERIFY(!f.selection->vector_out());
        QVERIFY(marked_out().empty());
        QVERIFY(f.doc->file_modificato_flag());

        // The next blank press elsewhere takes the handles away again.
        tools().on_blank_canvas_click();
        QVERIFY(!c->bivio_selected);
    }

    // ---------------------------------------------------------------- branch drags

    void branch_drag_end_goes_into_the_note()
    {
        // Both shapes of the field again: note 2 holds a list and note 3, at position 4, a bare
        // record.
        TrackStore db = track(5, {0, 2, 4});
        db[2]->bivio = Json::array({branch(10, -10), branch(-10, -10)});
        db[4]->bivio = branch(3, 3);
        f.load(std::move(db));

        VectorCanvas *c = f.canvas(2);
        c->bivio = c->bivi_slot(0);
        (*c->current_bivio())["punta"] = Json::array({20.0, -5.0});
        // The record handed back is the very one in the note, already changed in place. The call
        // must neither add an entry nor disturb the second branch.
        tools().on_bivio_changed(2, *c->current_bivio());
        const Json &list = f.note_point(2).bivio;
        QCOMPARE(list.size(), size_t(2));
        QCOMPARE(list[0]["punta"], Json::array({20.0, -5.0}));
        QCOMPARE(list[1], branch(-10, -10));
        QCOMPARE(c->current_bivio(), &list[0]);

        // A record that is not the canvas's own replaces the single record of the note.
        const Json moved = branch(7, 7, 4.0);
        // Here the record is a separate one, so its values must be copied into the note and the
        // canvas pointed at the note's field; the last two checks compare first the contents, then
        // the address.
        tools().on_bivio_changed(3, moved);
        QCOMPARE(f.note_point(3).bivio, moved);
        QCOMPARE(*f.canvas(3)->current_bivio(), moved);
        QCOMPARE(f.canvas(3)->current_bivio(), &f.note_point(3).bivio);
    }

    // A key that no tool claims is reported under its own name instead of being dropped, the same
    // path a button from the configuration file takes.
    void catch_all_reports_key()
    {
        f.load(track(3, {0, 2}));
        tools().on_toolbar_click("whatever_else");
        QCOMPARE(f.last_action(), QStringLiteral("whatever_else"));
    }
};

// Supplies main() with a QApplication, which the widgets need. The class with Q_OBJECT is defined
// in a .cpp file, so its generated .moc has to be included after it.
QTEST_MAIN(TstDiagramToolsWidgets)
#include "tst_diagram_tools_widgets.moc"
