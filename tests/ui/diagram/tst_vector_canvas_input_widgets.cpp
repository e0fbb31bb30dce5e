// Tests of the tulip canvas's editing: which press selects what, the drags and the H key.
#include "diagram/geometry.h"
#include "diagram/icon_library.h"
#include "ui/diagram/vector_canvas.h"

#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// The odd height puts the middle on half a pixel, 159 / 2 = 79.5. Stored positions are offsets
// from that middle, so a widget position is CENTRE plus the stored pair.
constexpr int W = 220, H = 159;
const QPointF CENTRE(110, 79.5);

// Builds a branch record as the note stores it, with pivot and tip in the centre frame.
Json branch(QPointF pv, QPointF pt, double th = 2.0)
{
    return Json{{"pivot", {pv.x(), pv.y()}}, {"punta", {pt.x(), pt.y()}}, {"th", th}};
}

// An unreadable pair becomes NaN, which near() finds close to nothing, so a missing value fails
// the check instead of passing as (0, 0).
QPointF pair_of(const Json &v)
{
    return tulip::read_pair(v).value_or(QPointF(qQNaN(), qQNaN()));
}

bool near(QPointF a, QPointF b, double eps = 1e-6)
{
    return std::fabs(a.x() - b.x()) < eps && std::fabs(a.y() - b.y()) < eps;
}

// Builds the event by hand to allow fractional positions. A move names no button but has the left
// one held; a release names the left one and holds none. sendEvent returns only after the canvas
// has handled the event, so callers can check the result at once.
void mouse(VectorCanvas &c, QEvent::Type type, QPointF pos)
{
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent ev(type, pos, c.mapToGlobal(pos), button, held, Qt::NoModifier);
    QCoreApplication::sendEvent(&c, &ev);
}
void press(VectorCanvas &c, QPointF pos) { mouse(c, QEvent::MouseButtonPress, pos); }
void move(VectorCanvas &c, QPointF pos) { mouse(c, QEvent::MouseMove, pos); }
void release(VectorCanvas &c, QPointF pos) { mouse(c, QEvent::MouseButtonRelease, pos); }

// Renders into an image, so the paint code runs without a window on screen. Tests that read the
// icon or handle rectangles call this first.
void paint(VectorCanvas &c)
{
    QImage img(c.size(), QImage::Format_ARGB32);
    img.fill(Qt::white);
    c.render(&img);
}

// Icon drags are kept in two flags apart from _drag_mode, so the flags are asked first and the
// branch modes only when neither is set.
QString drag_of(const VectorCanvas &c)
{
    if (c._icon_rotating)
        return QStringLiteral("icon-rotate");
    if (c._icon_dragging)
        return QStringLiteral("icon-move");
    switch (c._drag_mode) {
    case VectorCanvas::DragMode::Translate: return QStringLiteral("translate");
    case VectorCanvas::DragMode::Rotate: return QStringLiteral("rotate");
    default: return QStringLiteral("none");
    }
}

// Parent that records the keys its children pass on.
class KeySink : public QWidget {
public:
    // In order of arrival, one entry for each key press.
    QList<int> keys;
protected:
    // Qt offers a key press to the parent when the child ignores it, so what arrives here is what
    // the canvas did not use.
    void keyPressEvent(QKeyEvent *e) override { keys << e->key(); }
};

// The branch the toolbar adds to a note with bearings 0 and 0: tip ~(36.4, -36.4), grip ~(18.7, -18.7).
const QPointF NEW_TIP = tulip::new_branch_tip(W, H, 0.0, 0.0);
// The point of the branch that moves it whole when dragged; dragging the tip turns it.
const QPointF NEW_GRIP = tulip::handle_point(QPointF(0, 0), NEW_TIP);
// Unit vector from pivot to tip, so 13 * NEW_DIR is 13 px along the branch.
const QPointF NEW_DIR = NEW_TIP / tulip::length(NEW_TIP);
// NEW_DIR turned by a right angle, for points a known distance to the side of the branch.
const QPointF NEW_NORMAL(-NEW_DIR.y(), NEW_DIR.x());

} // namespace

// Drives a canvas with hand-made mouse and key events. A test puts its records in `point`, or
// names a scene, and gets a canvas from make(). It then checks three things: the records, which
// the canvas edits in place, the callbacks noted in `log`, and the canvas's own drag state.
class TestVectorCanvasInput : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    // Qt Test runs this before each test function and before each row of presses().
    void init();
    void presses_data();
    void presses();
    void icon_without_pos_keeps_its_place();
    void translate_drag_moves_the_stored_branch();
    void rotate_drag_turns_about_the_pivot();
    void rotate_zero_length_branch();
    void release_in_place_reports_nothing();
    void icon_move_follows_pointer();
    void icon_rotation_round_trip();
    void icon_rotation_adds_without_wrapping();
    void h_key_flips_selected_icon();
    void h_key_without_selection_is_consumed();
    void stale_icon_index_is_ignored();
    void failing_callbacks_are_ignored();
    void saved_icon_list_becomes_linked();

private:
    // Fills `point` for a named scene and returns a painted canvas whose callbacks write to `log`.
    std::unique_ptr<VectorCanvas> make(const QString &scene);

    QTemporaryDir dir;
    QString icon_file;
    // Shared with the canvas, so an edit made there can be read here.
    TrackPointPtr point;
    // Names of the callbacks in the order they came; presses() compares them joined by commas.
    QStringList log;
};

void TestVectorCanvasInput::initTestCase()
{
    QVERIFY(dir.isValid());
    // Twice as wide as high, so an icon 28 high is painted 56 wide; the expected rectangles rest
    // on this.
    QImage img(100, 50, QImage::Format_ARGB32);
    img.fill(Qt::green);
    icon_file = dir.filePath(QStringLiteral("sign.png"));
    QVERIFY(img.save(icon_file));
    // Set on the class, not on one canvas, so a single call serves all the canvases made later.
    // The lambda uses this object's directory, which must still exist when they look for an icon.
    VectorCanvas::set_icon_finder([this](const QString &name) {
        return resolve_icon_path(name, QString(), dir.path());
    });
}

void TestVectorCanvasInput::init()
{
    log.clear();
    // A new record for each test or row, so no edit carries over to the next.
    point = std::make_shared<TrackPoint>();
}

// The order matters: records first, then the canvas that reads them, then the paint, and the
// callbacks last, so that `log` holds nothing from the setup. A name that matches no scene leaves
// the records the test has put in `point`.
std::unique_ptr<VectorCanvas> TestVectorCanvasInput::make(const QString &scene)
{
    auto ic = [&](double x, double y, double angle = 0.0) {
        return Json{{"file", icon_file.toStdString()}, {"pos", {x, y}}, {"angle", angle}, {"flipX", false}, {"size", 28}};
    };
    if (scene == QLatin1String("branch")) {
        point->bivio = Json::array({branch({0, 0}, NEW_TIP)});
    } else if (scene == QLatin1String("branches")) {
        // A 50-px branch to the left, two parallel branches below it, the toolbar branch last.
        point->bivio = Json::array({branch({0, 0}, {-50, 0}), branch({-20, 30}, {-60, 30}),
                                    branch({-20, 50}, {-60, 50}), branch({0, 0}, NEW_TIP)});
    } else if (scene.startsWith(QLatin1String("icons"))) {
        // Icon 0 lies over the centre; icon 1 over icon 0's rotation handle, (156, 69.5) in
        // widget coordinates, where the current branch also has its grip.
        point->bivio = Json::array({branch({20, -10}, {71.5, -10})});
        // From its pos, the top left corner, each icon spans 56 x 28. Icon 0 runs from (-10, -10)
        // to (46, 18) and so covers the centre; icon 1 runs from (40, -20) to (96, 8) and covers
        // icon 0's top right corner, (46, -10).
        point->icone = Json::array({ic(-10, -10), ic(40, -20)});
    }
    auto c = std::make_unique<VectorCanvas>();
    c->resize(W, H);
    c->set_point(point);
    c->set_bearings(0.0, 0.0, road_type_style(0), road_type_style(0));
    // Selected before the paint, so that the picture is already that of a selected icon.
    if (scene == QLatin1String("icons-selected")) {
        c->icon_selected_idx = 0;
        c->set_bivio_selected(true);
    }
    paint(*c);
    c->on_blank_clicked = [this] { log << "blank"; };
    c->on_clicked = [this] { log << "clicked"; };
    c->on_bivio_clicked = [this] { log << "bivio"; };
    c->on_edited = [this](const VectorCanvas::Edit &e) {
        using Kind = VectorCanvas::Edit::Kind;
        // Both kinds of branch edit share one word, and the other kinds are logged as "icons".
        log << (e.kind == Kind::BranchMove || e.kind == Kind::BranchRotate ? "bivio_changed" : "icons");
    };
    return c;
}

// Each row is one press on a fresh canvas. The distances lie close to the limits of what a press
// can reach, so a changed radius or a changed order of the hit tests shows up in a row.
void TestVectorCanvasInput::presses_data()
{
    QTest::addColumn<QString>("scene");
    QTest::addColumn<bool>("branch_selected");
    QTest::addColumn<QPointF>("q");            // centre frame
    QTest::addColumn<QString>("callbacks");
    QTest::addColumn<QString>("drag");
    QTest::addColumn<int>("current");          // entry of the current branch after the press
    QTest::addColumn<int>("icon");             // selected icon after the press, -1 none

    QTest::newRow("grip 8 px away starts translate")
        << "branch" << false << NEW_GRIP + 8 * NEW_NORMAL << "bivio" << "translate" << 0 << -1;
    // The drag starts as in the row above, but an already selected branch is not reported again.
    QTest::newRow("grip of a selected branch: no report")
        << "branch" << true << NEW_GRIP - 8 * NEW_NORMAL << "" << "translate" << 0 << -1;
    QTest::newRow("tip 13 px away starts rotate")
        << "branch" << false << NEW_TIP + 13 * NEW_DIR << "bivio" << "rotate" << 0 << -1;
    // Close to the centre the press goes to OUT, although it lies on the branch, and the branch
    // loses its selection.
    QTest::newRow("10 px from the centre on the branch selects OUT")
        << "branch" << true << 10 * NEW_DIR << "blank,clicked" << "none" << 0 << -1;
    QTest::newRow("14 px on the far side of the pivot")
        << "branch" << false << -14 * NEW_DIR << "bivio" << "none" << 0 << -1;
    // At 15 px from the tip the press still selects the branch but no longer turns it, as it does
    // at 13 px.
    QTest::newRow("ring round the tip, even when selected")
        << "branch" << true << NEW_TIP + 15 * NEW_NORMAL << "bivio" << "none" << 0 << -1;
    // The point is 20 px along a branch of 50, before its middle, so that branch is not picked and
    // the last one stays current.
    QTest::newRow("inner half of another branch is blank")
        << "branches" << false << QPointF(-20, 3) << "blank" << "none" << 3 << -1;
    QTest::newRow("outer half picks another branch")
        << "branches" << false << QPointF(-40, -5) << "bivio" << "none" << 0 << -1;
    // Near the tip, yet no rotation starts: the branch was not the current one when pressed, so
    // this press only selects it.
    QTest::newRow("5 px past a 50 px tip")
        << "branches" << false << QPointF(-55, 0) << "bivio" << "none" << 0 << -1;
    // The point is 10 px from both parallel branches, at y 30 and y 50; entry 2 wins over entry 1.
    QTest::newRow("tie goes to the later branch")
        << "branches" << false << QPointF(-50, 40) << "bivio" << "none" << 2 << -1;
    QTest::newRow("far away is blank")
        << "branches" << true << QPointF(90, 60) << "blank" << "none" << 3 << -1;
    QTest::newRow("icon over the centre wins")
        << "icons" << false << QPointF(0, 0.5) << "" << "icon-move" << 0 << 0;
    // (46, -10.5) lies in both icons, and the later entry is the one on top.
    QTest::newRow("top icon wins over the one below")
        << "icons" << false << QPointF(46, -10.5) << "" << "icon-move" << 0 << 1;
    // The same point as in the row above, but with icon 0 selected its handle comes first, before
    // icon 1 and the branch's grip.
    QTest::newRow("rotation handle wins over icon and grip")
        << "icons-selected" << true << QPointF(46, -10.5) << "" << "icon-rotate" << 0 << 0;
}

void TestVectorCanvasInput::presses()
{
    QFETCH(QString, scene);
    QFETCH(bool, branch_selected);
    QFETCH(QPointF, q);
    QFETCH(QString, callbacks);
    QFETCH(QString, drag);
    QFETCH(int, current);
    QFETCH(int, icon);

    auto c = make(scene);
    // Written straight to the field after make(), so that only the press can add to `log`.
    c->bivio_selected = branch_selected;
    press(*c, CENTRE + q);
    QCOMPARE(log.join(','), callbacks);
    QCOMPARE(drag_of(*c), drag);
    QVERIFY(c->current_bivio() == c->bivi_at(static_cast<size_t>(current)));
    QCOMPARE(c->icon_selected_idx.value_or(-1), icon);
    // A blank press must also drop the branch selection, including in the rows that start with it
    // set.
    if (callbacks.startsWith(QLatin1String("blank")))
        QVERIFY(!c->bivio_selected);
}

void TestVectorCanvasInput::icon_without_pos_keeps_its_place()
{
    // Neither pos nor size is given, so the canvas has to choose both.
    point->icone = Json::array({Json{{"file", icon_file.toStdString()}, {"angle", 0.0}, {"flipX", false}}});
    auto c = make(QString());
    press(*c, QPointF(20, 20));
    QCOMPARE(c->icon_selected_idx, std::optional<int>(0));
    // Selected, not moved: the record stays without a place of its own.
    QVERIFY(!point->icone[0].contains("pos"));
    // One pixel to the right gives the icon a stored place. It was drawn at widget (8, 8) and is
    // now at (9, 8), which is 9 - 110 = -101 and 8 - 79.5 = -71.5 from the centre.
    move(*c, QPointF(21, 20));
    QVERIFY(near(pair_of(point->icone[0]["pos"]), QPointF(-101, -71.5)));
    release(*c, QPointF(21, 20));
    QCOMPARE(log, QStringList{"icons"});
    paint(*c);
    QCOMPARE(c->_icon_rects_widget[0], QRect(9, 8, 56, 28));
}

void TestVectorCanvasInput::translate_drag_moves_the_stored_branch()
{
    auto c = make(QStringLiteral("branches"));
    // Pressed a little off the grip, to show that the branch moves by the pointer's travel and
    // does not jump to the pointer.
    const QPointF start = CENTRE + NEW_GRIP + QPointF(3, 2);
    press(*c, start);
    move(*c, start + QPointF(4, 1));
    // Both moves are given from the start of the drag, so the branch ends at (10.5, -5) and not at
    // the sum of the two.
    move(*c, start + QPointF(10.5, -5));
    // The store holds the new place during the drag.
    const Json &stored = point->bivio[3];
    QVERIFY(near(pair_of(stored["pivot"]), QPointF(10.5, -5)));
    QVERIFY(near(pair_of(stored["punta"]), NEW_TIP + QPointF(10.5, -5)));
    // Only the press has been reported so far; the edit is reported once, on release.
    QCOMPARE(log, QStringList{"bivio"});

    VectorCanvas::Edit reported{};
    // Takes the place of the logging callback to keep the whole edit for the checks below.
    c->on_edited = [&](const VectorCanvas::Edit &e) { reported = e; };
    release(*c, start + QPointF(10.5, -5));
    // The whole list after, and before it the same list with the dragged branch where it was.
    QVERIFY(reported.kind == VectorCanvas::Edit::Kind::BranchMove);
    QCOMPARE(reported.after, point->bivio);
    QCOMPARE(reported.before.size(), size_t(4));
    QVERIFY(reported.before[3] != point->bivio[3]);
    for (size_t k : {0, 1, 2})
        QCOMPARE(reported.before[k], point->bivio[k]);
    QCOMPARE(c->_drag_mode, VectorCanvas::DragMode::None);
    // The other branches stay where they were.
    QVERIFY(near(pair_of(point->bivio[0]["punta"]), QPointF(-50, 0)));
    QCOMPARE(point->bivio.size(), size_t(4));

    // A later move without a press changes nothing.
    move(*c, start);
    QVERIFY(near(pair_of(point->bivio[3]["pivot"]), QPointF(10.5, -5)));
}

void TestVectorCanvasInput::rotate_drag_turns_about_the_pivot()
{
    point->bivio = Json::array({branch({10, 10}, {10, -40})});  // 50 px, pointing up
    auto c = make(QString());
    // 2 px beyond the tip, near enough to take hold of it.
    press(*c, CENTRE + QPointF(10, -42));
    QCOMPARE(drag_of(*c), QStringLiteral("rotate"));
    // The tip follows the direction of the pointer, not its distance: 90 px to the right of the
    // pivot still gives a tip 50 px away, at (60, 10).
    move(*c, CENTRE + QPointF(100, 10));  // to the right of the pivot
    QVERIFY(near(pair_of(point->bivio[0]["punta"]), QPointF(60, 10)));
    QVERIFY(near(pair_of(point->bivio[0]["pivot"]), QPointF(10, 10)));
    // Here the pointer gives no direction, so the last tip is kept.
    move(*c, CENTRE + QPointF(10, 10));   // exactly on the pivot: nothing changes
    QVERIFY(near(pair_of(point->bivio[0]["punta"]), QPointF(60, 10)));
    // From the pivot the pointer is at (-3, 4), 5 px away; stretched to the length of 50 this is
    // (-30, 40).
    move(*c, CENTRE + QPointF(7, 14));    // down-left: 3-4-5 direction, length kept
    QVERIFY(near(pair_of(point->bivio[0]["punta"]), QPointF(10 - 30, 10 + 40)));
    release(*c, CENTRE);
    QCOMPARE(log, (QStringList{"bivio", "bivio_changed"}));
}

void TestVectorCanvasInput::rotate_zero_length_branch()
{
    // One object instead of a list, with pivot and tip on the same point.
    point->bivio = branch({30, 30}, {30, 30});  // an old roadbook's single record
    auto c = make(QString());
    press(*c, CENTRE + QPointF(35, 30));
    QCOMPARE(drag_of(*c), QStringLiteral("rotate"));
    // A branch without length is turned as if it were 1 px long, so there is a length to keep. The
    // pointer below it then puts the tip at (30, 31).
    QCOMPARE(c->_bivio_len, 1.0);
    move(*c, CENTRE + QPointF(30, 80));
    // The single stored record itself is edited.
    QVERIFY(near(pair_of(point->bivio["punta"]), QPointF(30, 31)));
}

// A press that selects, or a drag that ends where it began, leaves the records as they were to
// the byte and reports no change.
void TestVectorCanvasInput::release_in_place_reports_nothing()
{
    auto c = make(QStringLiteral("branch"));
    // Compared as text, because a number rewritten in another form, 0 for 0.0, would still be
    // equal as a value.
    const std::string before = point->bivio.dump();
    press(*c, CENTRE + NEW_GRIP);
    release(*c, CENTRE + NEW_GRIP);
    QCOMPARE(log, QStringList{"bivio"});
    QCOMPARE(point->bivio.dump(), before);
    log.clear();
    press(*c, CENTRE + NEW_GRIP);
    // Away and back again: the record changes during the drag, but the release finds it as it was
    // and reports no edit.
    move(*c, CENTRE + NEW_GRIP + QPointF(7, -3));
    move(*c, CENTRE + NEW_GRIP);
    release(*c, CENTRE + NEW_GRIP);
    QCOMPARE(log, QStringList{"bivio"});  // the press selects again, as the selection is the host's
    QCOMPARE(point->bivio.dump(), before);

    log.clear();
    // Fills the same `point` with new records, so the texts to compare are taken afresh.
    auto d = make(QStringLiteral("icons"));
    const std::string icons_before = point->icone.dump();
    press(*d, CENTRE);
    release(*d, CENTRE);
    // Selecting an icon calls none of the callbacks, unlike selecting a branch.
    QVERIFY(log.isEmpty());
    QCOMPARE(point->icone.dump(), icons_before);

    // A release after a press that started nothing reports nothing.
    log.clear();
    press(*d, CENTRE + QPointF(-90, 60));
    release(*d, CENTRE + QPointF(-90, 60));
    QCOMPARE(log, QStringList{"blank"});
}

void TestVectorCanvasInput::icon_move_follows_pointer()
{
    auto c = make(QStringLiteral("icons"));
    // The distance from the icon's anchor to the pointer is kept for the whole drag, so the new
    // pos is the pointer less (15, 15): -30.25 - 15 = -45.25 and 40.5 - 15 = 25.5.
    press(*c, CENTRE + QPointF(5, 5));  // 15, 15 inside icon 0 anchored at (-10, -10)
    QVERIFY(near(c->_icon_drag_offset_w, QPointF(15, 15)));
    move(*c, CENTRE + QPointF(-30.25, 40.5));
    QVERIFY(near(pair_of(point->icone[0]["pos"]), QPointF(-45.25, 25.5)));
    QCOMPARE(point->icone[0]["angle"], Json(0.0));

    VectorCanvas::Edit reported{};
    c->on_edited = [&](const VectorCanvas::Edit &e) { reported = e; };
    release(*c, CENTRE);
    QVERIFY(reported.kind == VectorCanvas::Edit::Kind::IconMove);
    QCOMPARE(reported.after, point->icone);
    // The edit must hold the list from before the drag, although the moves have already changed
    // the stored one.
    QVERIFY(reported.before[0]["pos"] != point->icone[0]["pos"]);
    QVERIFY(!c->_icon_dragging);
}

void TestVectorCanvasInput::icon_rotation_round_trip()
{
    auto c = make(QStringLiteral("icons-selected"));
    const QPointF handle = CENTRE + QPointF(46, -10.5);
    press(*c, handle);
    QCOMPARE(drag_of(*c), QStringLiteral("icon-rotate"));
    // The icon turns about its pos, the top left corner, and not about its middle.
    const QPointF pivot = c->_icon_rot_pivot_w;
    QVERIFY(near(pivot, CENTRE + QPointF(-10, -10)));
    // Once around the anchor and back.
    const QPointF r = handle - pivot;
    for (int deg = 30; deg <= 360; deg += 30) {
        const double a = deg * M_PI / 180.0;
        // Turns r by a. With y pointing down, a growing angle runs clockwise on screen.
        move(*c, pivot + QPointF(r.x() * std::cos(a) - r.y() * std::sin(a), r.x() * std::sin(a) + r.y() * std::cos(a)));
    }
    move(*c, handle);
    // The turn is taken from the direction at the press, so a full circle comes back to 0 and not
    // to 360.
    QVERIFY(std::fabs(point->icone[0]["angle"].get<double>()) < 1e-9);
    // Back where it started: a turn by nothing, the stored angle itself and no report.
    release(*c, handle);
    QCOMPARE(point->icone[0]["angle"], Json(0.0));
    QVERIFY(log.isEmpty());
    press(*c, handle);
    // (-r.y, r.x) is r turned by 90 degrees clockwise.
    move(*c, pivot + QPointF(-r.y(), r.x()));
    release(*c, pivot + QPointF(-r.y(), r.x()));
    QVERIFY(std::fabs(point->icone[0]["angle"].get<double>() - 90.0) < 1e-9);
    QCOMPARE(log, QStringList{"icons"});
}

void TestVectorCanvasInput::icon_rotation_adds_without_wrapping()
{
    point->icone = Json::array({Json{{"file", icon_file.toStdString()}, {"pos", {0.0, 0.0}}, {"angle", 300.0}, {"flipX", false}}});
    auto c = make(QString());
    // Selected and painted before the handle's rectangle is read, as the place of the handle
    // follows the icon's angle.
    c->icon_selected_idx = 0;
    paint(*c);
    const QRect hr = c->_icon_rot_rects_widget[0];
    const QPoint grab = hr.center();
    press(*c, grab);
    QCOMPARE(drag_of(*c), QStringLiteral("icon-rotate"));
    QCOMPARE(c->_icon_rot_start_icon_angle, 300.0);
    const QPointF pivot = c->_icon_rot_pivot_w;
    const QPointF r = QPointF(grab) - pivot;
    const double a = 100.0 * M_PI / 180.0;  // clockwise on screen
    move(*c, pivot + QPointF(r.x() * std::cos(a) - r.y() * std::sin(a), r.x() * std::sin(a) + r.y() * std::cos(a)));
    // 300 + 100 is stored as 400, not brought back to 40.
    QVERIFY(std::fabs(point->icone[0]["angle"].get<double>() - 400.0) < 1e-6);
}

void TestVectorCanvasInput::h_key_flips_selected_icon()
{
    KeySink parent;
    auto c = make(QStringLiteral("icons"));
    // As a child of the sink the canvas passes on the keys it ignores.
    c->setParent(&parent);
    press(*c, CENTRE);
    release(*c, CENTRE);
    log.clear();
    // Each click flips the icon once and reports it, also with Shift or Ctrl held.
    QTest::keyClick(c.get(), Qt::Key_H);
    QCOMPARE(point->icone[0]["flipX"], Json(true));
    QTest::keyClick(c.get(), Qt::Key_H, Qt::ShiftModifier);
    QCOMPARE(point->icone[0]["flipX"], Json(false));
    QTest::keyClick(c.get(), Qt::Key_H, Qt::ControlModifier);
    QCOMPARE(point->icone[0]["flipX"], Json(true));
    QCOMPARE(log, (QStringList{"icons", "icons", "icons"}));
    QCOMPARE(point->icone[1]["flipX"], Json(false));
    // The modifier keys themselves travel on; H never does.
    QVERIFY(!parent.keys.contains(Qt::Key_H));
    // While it has a parent the canvas has two owners, the parent and the unique_ptr. This leaves
    // only the second.
    c->setParent(nullptr);
}

void TestVectorCanvasInput::h_key_without_selection_is_consumed()
{
    KeySink parent;
    auto c = make(QStringLiteral("icons"));
    c->setParent(&parent);
    const Json before = point->icone;
    // H is used up even with nothing to flip: no edit, no report, and the parent does not see it.
    QTest::keyClick(c.get(), Qt::Key_H);
    QCOMPARE(point->icone, before);
    QVERIFY(log.isEmpty());
    QVERIFY(parent.keys.isEmpty());
    // Other keys go on to the parent.
    QTest::keyClick(c.get(), Qt::Key_A);
    QCOMPARE(parent.keys, QList<int>{Qt::Key_A});
    c->setParent(nullptr);
}

void TestVectorCanvasInput::stale_icon_index_is_ignored()
{
    auto c = make(QStringLiteral("icons"));
    press(*c, CENTRE);  // selects icon 0 and starts a move
    // The canvas now works on another, empty list, while the index of the selected icon and the
    // drag still come from the old one. Neither the move nor the H key may use that index, and the
    // note's own list must stay as it was.
    c->set_icons(Json::array());  // the list is replaced under the drag
    move(*c, CENTRE + QPointF(30, 30));
    QTest::keyClick(c.get(), Qt::Key_H);
    QCOMPARE(point->icone[0]["pos"], (Json{-10.0, -10.0}));
    QVERIFY(!point->icone[0].contains("flipX") || point->icone[0]["flipX"] == Json(false));
    // Pressing where icon 0 was painted picks nothing from the new, empty list.
    paint(*c);
    log.clear();
    press(*c, CENTRE + QPointF(40, 60));
    QCOMPARE(log, QStringList{"blank"});
}

void TestVectorCanvasInput::failing_callbacks_are_ignored()
{
    auto c = make(QStringLiteral("branch"));
    // The exception must not leave the canvas, as Qt's event handling does not expect one. The
    // release still ends the drag, and the branch keeps its new place.
    c->on_edited = [](const VectorCanvas::Edit &) { throw std::runtime_error("boom"); };
    press(*c, CENTRE + NEW_GRIP);
    move(*c, CENTRE + NEW_GRIP + QPointF(5, 0));
    release(*c, CENTRE + NEW_GRIP + QPointF(5, 0));
    QCOMPARE(c->_drag_mode, VectorCanvas::DragMode::None);
    QVERIFY(near(pair_of(point->bivio[0]["pivot"]), QPointF(5, 0)));
}

void TestVectorCanvasInput::saved_icon_list_becomes_linked()
{
    // A note without icons gets an unlinked list from its host; the icon-change report stores
    // it in the note, and later edits land there directly.
    auto c = make(QString());
    c->set_icons(Json::array());
    c->add_icon(Json{{"file", icon_file.toStdString()}, {"angle", 0.0}, {"flipX", false}});
    // The new icon is so far only in the canvas's list.
    QVERIFY(point->icone.empty());
    // Plays the host, which stores the reported list in the note. It must be set before the drag,
    // whose release makes the report.
    c->on_edited = [this](const VectorCanvas::Edit &e) { point->icone = e.after; };
    paint(*c);
    press(*c, QPointF(20, 20));
    move(*c, QPointF(24, 20));
    release(*c, QPointF(24, 20));
    QCOMPARE(point->icone.size(), size_t(1));
    // Compares addresses: the canvas now works on the note's own list and not on an equal copy.
    QVERIFY(c->icons.get() == &point->icone);
    QTest::keyClick(c.get(), Qt::Key_H);
    QCOMPARE(point->icone[0]["flipX"], Json(true));
}

QTEST_MAIN(TestVectorCanvasInput)
#include "tst_vector_canvas_input_widgets.moc"
