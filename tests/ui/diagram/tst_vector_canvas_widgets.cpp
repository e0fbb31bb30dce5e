// Tests of the tulip canvas's model and painting: setters, links into the store, pens, pixels.
#include "diagram/icon_library.h"
#include "ui/diagram/vector_canvas.h"

#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

Q_DECLARE_METATYPE(Json)

namespace {

constexpr int W = 220, H = 159;

QImage render(VectorCanvas &c)
{
    QImage img(c.size(), QImage::Format_ARGB32);
    img.fill(Qt::white);
    c.render(&img);
    return img;
}

bool is_color(const QImage &img, int x, int y, const QColor &want, int tol = 40)
{
    const QColor got = img.pixelColor(x, y);
    return std::abs(got.red() - want.red()) <= tol && std::abs(got.green() - want.green()) <= tol
        && std::abs(got.blue() - want.blue()) <= tol;
}

QString describe(const QImage &img, int x, int y)
{
    return QStringLiteral("pixel %1,%2 is %3").arg(x).arg(y).arg(img.pixelColor(x, y).name());
}

#define QVERIFY_PIXEL(img, x, y, color) QVERIFY2(is_color(img, x, y, color), qPrintable(describe(img, x, y)))
#define QVERIFY_BLANK(img, x, y) QVERIFY_PIXEL(img, x, y, QColor(Qt::white))

Json branch(QPointF pv, QPointF pt, double th = 2.0)
{
    return Json{{"pivot", {pv.x(), pv.y()}}, {"punta", {pt.x(), pt.y()}}, {"th", th}};
}

// A canvas of a note row with bearings in 30, out 30: IN straight down, OUT straight up.
std::unique_ptr<VectorCanvas> make_canvas(double in = 30.0, double out = 30.0)
{
    auto c = std::make_unique<VectorCanvas>();
    c->resize(W, H);
    c->set_bearings(in, out, road_type_style(2), road_type_style(1));
    return c;
}

// Writes a solid image, left part blue and the rest green, so mirroring shows.
QString write_icon(const QTemporaryDir &dir, const QString &name, QSize size)
{
    QImage img(size, QImage::Format_ARGB32);
    img.fill(Qt::green);
    QPainter p(&img);
    p.fillRect(0, 0, size.width() / 4, size.height(), Qt::blue);
    p.end();
    const QString path = dir.filePath(name);
    img.save(path);
    return path;
}

Json icon(const QString &file, Json pos = Json(), double angle = 0.0, bool flip = false)
{
    Json ic{{"file", file.toStdString()}, {"angle", angle}, {"flipX", flip}, {"size", 28}};
    if (!pos.is_null())
        ic["pos"] = pos;
    return ic;
}

const QColor BLUE(Qt::blue), RED(Qt::red), GREEN(Qt::green), BRANCH("#9e9e9e");

} // namespace

class TestVectorCanvas : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void widget_settings();
    void pen_for_data();
    void pen_for();
    void bearings_and_styles();
    void set_bivio_forms();
    void set_bivi_lista_keeps_current();
    void icons_setters();
    void links_into_the_store();
    void paints_nothing_without_bearings();
    void paints_vectors();
    void paints_turns_data();
    void paints_turns();
    void paints_dashed_off_road();
    void paints_selection_tick();
    void paints_branches_and_handles();
    void skips_malformed_branches();
    void zero_length_branch_is_a_dot();
    void paints_icon_with_selection();
    void icon_hit_lists_follow_icons();
    void unresolved_icons_draw_nothing();
    void icon_sizes_on_canvas();
    void flipped_and_rotated_icon();
    void centre_circle_on_top();

private:
    QTemporaryDir dir;
    QString wide;  // 100 x 50
    QString rail;  // P06_ferrovia.png, 100 x 50
};

void TestVectorCanvas::initTestCase()
{
    QVERIFY(dir.isValid());
    wide = write_icon(dir, QStringLiteral("wide.png"), QSize(100, 50));
    rail = write_icon(dir, QStringLiteral("P06_ferrovia.png"), QSize(100, 50));
    // The icon folder of these tests: the temporary folder only.
    VectorCanvas::set_icon_finder([this](const QString &name) {
        return resolve_icon_path(name, QString(), dir.path());
    });
}

// A record's "file" outside the icon folders is never opened (a FIFO would block the paint for
// good): the icon draws nothing, and the record stays as it was for saving.
void TestVectorCanvas::unresolved_icons_draw_nothing()
{
    QTemporaryDir elsewhere;
    const QString outside = write_icon(elsewhere, QStringLiteral("outside.png"), QSize(100, 50));
    const QString fifo = elsewhere.filePath(QStringLiteral("fifo.png"));
    QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const Json records = Json::array({icon(outside), icon(fifo), icon(QStringLiteral("../") + QFileInfo(outside).fileName()),
                                      Json{{"file", outside.toStdString()}, {"name", "../outside.png"}},
                                      icon(elsewhere.filePath(QStringLiteral("wide.png")), Json::array({0.0, 0.0}))});
    auto c = make_canvas();
    c->set_icons(records);
    render(*c);
    // Only the last one, named like an icon of the folder, is drawn: from the folder.
    QCOMPARE(c->_icon_rects_widget, (std::vector<QRect>{QRect(), QRect(), QRect(), QRect(), QRect(110, 80, 56, 28)}));
    QCOMPARE(*c->icons, records);
    QCOMPARE(VectorCanvas::icon_image_path(records[4]), std::optional<QString>(wide));
    QCOMPARE(VectorCanvas::icon_image_path(Json{{"name", " wide.png "}}), std::optional<QString>(wide));
    QCOMPARE(VectorCanvas::icon_image_path(records[1]), std::optional<QString>());
}

void TestVectorCanvas::widget_settings()
{
    VectorCanvas c;
    QCOMPARE(c.objectName(), QStringLiteral("VectorCanvas"));
    QCOMPARE(c.focusPolicy(), Qt::StrongFocus);
    QCOMPARE(c.cursor().shape(), Qt::PointingHandCursor);
    QCOMPARE(c.style_in, (Json{{"color", "#dcdcdc"}, {"thickness", 2.0}}));
    QVERIFY(c.icons && c.icons->is_array() && c.icons->empty());
    QVERIFY(!c.bivi_lista && !c.current_bivio());
    QCOMPARE(c._drag_mode, VectorCanvas::DragMode::None);
}

void TestVectorCanvas::pen_for_data()
{
    QTest::addColumn<Json>("style");
    QTest::addColumn<QString>("color");
    QTest::addColumn<int>("width");
    QTest::addColumn<bool>("dashed");
    QTest::newRow("default row") << road_type_style(0) << "#dcdcdc" << 5 << false;
    QTest::newRow("highway") << road_type_style(1) << "#0000ff" << 8 << false;
    QTest::newRow("asphalt") << road_type_style(2) << "#0000ff" << 4 << false;
    QTest::newRow("dirt 1.5 rounds to 2") << road_type_style(3) << "#000000" << 2 << false;
    QTest::newRow("off-road") << road_type_style(4) << "#ff0000" << 2 << true;
    QTest::newRow("2.5 rounds to even") << Json{{"color", "#123456"}, {"thickness", 2.5}} << "#123456" << 2 << false;
    QTest::newRow("thin is at least 1") << Json{{"color", "red"}, {"thickness", 0.2}} << "#ff0000" << 1 << false;
    QTest::newRow("empty record") << Json::object() << "#dcdcdc" << 2 << false;
    QTest::newRow("dashed false") << Json{{"dashed", false}} << "#dcdcdc" << 2 << false;
}

void TestVectorCanvas::pen_for()
{
    QFETCH(Json, style);
    QFETCH(QString, color);
    QFETCH(int, width);
    QFETCH(bool, dashed);
    VectorCanvas c;
    const QPen pen = c._pen_for(style);
    QCOMPARE(pen.color().name(), color);
    QCOMPARE(pen.width(), width);
    QCOMPARE(pen.style(), dashed ? Qt::DashLine : Qt::SolidLine);
    QCOMPARE(pen.capStyle(), Qt::RoundCap);
    QCOMPARE(pen.joinStyle(), Qt::RoundJoin);
}

void TestVectorCanvas::bearings_and_styles()
{
    VectorCanvas c;
    c.set_bearings(10.0, 20.0, road_type_style(4), road_type_style(1));
    QCOMPARE(c.b_in, std::optional<double>(10.0));
    QCOMPARE(c.b_out, std::optional<double>(20.0));
    QCOMPARE(c.style_in, road_type_style(4));
    // A style that is not a record leaves the previous one.
    c.set_bearings(std::nullopt, 5.0, Json(), Json(3));
    QVERIFY(!c.b_in);
    QCOMPARE(c.style_in, road_type_style(4));
    QCOMPARE(c.style_out, road_type_style(1));
}

void TestVectorCanvas::set_bivio_forms()
{
    VectorCanvas c;
    const Json a = branch({0, 0}, {10, 0}), b = branch({0, 0}, {0, 10});
    c.set_bivio(Json::array({a, b}));
    QCOMPARE(c.bivi_count(), size_t(2));
    QVERIFY(c.current_bivio() == c.bivi_at(1));
    QCOMPARE(*c.current_bivio(), b);

    c.set_bivio(a);
    QCOMPARE(c.bivi_count(), size_t(1));
    QCOMPARE(*c.current_bivio(), a);
    QVERIFY(c.bivi_at(0) == c.current_bivio());

    c.set_bivio(Json::array());
    QCOMPARE(c.bivi_count(), size_t(0));
    QVERIFY(!c.current_bivio());

    c.set_bivio(Json("nonsense"));
    QVERIFY(!c.bivi_lista && !c.current_bivio());
}

void TestVectorCanvas::set_bivi_lista_keeps_current()
{
    VectorCanvas c;
    const Json a = branch({0, 0}, {10, 0}), b = branch({0, 0}, {0, 10});
    c.set_bivio(a);
    const Json *before = c.current_bivio();
    c.set_bivi_lista(b);
    QCOMPARE(c.bivi_count(), size_t(1));
    QCOMPARE(*c.bivi_at(0), b);
    QVERIFY(c.current_bivio() == before);
    QCOMPARE(*c.current_bivio(), a);
    c.set_bivi_lista(Json(7));
    QCOMPARE(c.bivi_count(), size_t(0));
    QCOMPARE(*c.current_bivio(), a);
}

void TestVectorCanvas::icons_setters()
{
    VectorCanvas c;
    c.set_icons(Json::array({icon(wide)}));
    QCOMPARE(c.icons->size(), size_t(1));
    c.add_icon(icon(rail));
    c.add_icon(Json("not a record"));
    QCOMPARE(c.icons->size(), size_t(2));
    QCOMPARE((*c.icons)[1]["file"], Json(rail.toStdString()));
    c.set_icons(Json{{"file", "x"}});
    QVERIFY(c.icons->is_array() && c.icons->empty());
    c.icon_selected_idx = 3;
    QVERIFY(!c.selected_icon());
}

void TestVectorCanvas::links_into_the_store()
{
    auto p = std::make_shared<TrackPoint>();
    p->bivio = Json::array({branch({0, 0}, {30, 0})});
    p->icone = Json::array({icon(wide)});
    std::weak_ptr<TrackPoint> weak = p;

    auto c = make_canvas();
    c->set_point(p);
    QVERIFY(c->bivi_lista.get() == &p->bivio);
    QVERIFY(c->icons.get() == &p->icone);
    QVERIFY(c->current_bivio() == &p->bivio[0]);

    // Edits through the canvas are in the store at once.
    c->add_icon(icon(rail));
    QCOMPARE(p->icone.size(), size_t(2));
    (*c->current_bivio())["th"] = 8.0;
    QCOMPARE(p->bivio[0]["th"], Json(8.0));

    // The caller replaces the note's list and hands it over again: the canvas follows.
    p->bivio.push_back(branch({0, 0}, {0, -30}));
    c->set_bivi_lista(p->bivio);
    QVERIFY(c->bivi_lista.get() == &p->bivio);
    QCOMPARE(c->bivi_count(), size_t(2));

    // A value that is not the point's field is a copy, not linked.
    const Json other = Json::array({branch({0, 0}, {5, 5})});
    c->set_bivio(other);
    QVERIFY(c->bivi_lista.get() != &p->bivio);
    (*c->current_bivio())["th"] = 1.0;
    QCOMPARE(other[0]["th"], Json(2.0));

    // The store drops the point: the canvas's references still hold it.
    c->set_bivio(p->bivio);
    p.reset();
    QVERIFY(!weak.expired());
    QCOMPARE(c->bivi_count(), size_t(2));
    render(*c);

    // An old roadbook's single record: the canvas edits that very record.
    auto q = std::make_shared<TrackPoint>();
    q->bivio = branch({0, 0}, {20, 0});
    c->set_point(q);
    QVERIFY(c->current_bivio() == &q->bivio);
    QCOMPARE(c->bivi_count(), size_t(1));
}

void TestVectorCanvas::paints_nothing_without_bearings()
{
    VectorCanvas c;
    c.resize(W, H);
    c.set_icons(Json::array({icon(wide)}));
    c.set_bivio(branch({0, 0}, {40, 0}));
    const QImage img = render(c);
    for (int y = 0; y < H; y += 3)
        for (int x = 0; x < W; x += 3)
            QVERIFY_BLANK(img, x, y);
    QVERIFY(c._icon_rects_widget.empty());
}

void TestVectorCanvas::paints_vectors()
{
    auto c = make_canvas();
    const QImage img = render(*c);
    QVERIFY_PIXEL(img, 110, 79 + 40, BLUE);  // IN, asphalt
    QVERIFY_PIXEL(img, 110, 136, BLUE);      // IN ends at y = 79.5 + 57
    QVERIFY_BLANK(img, 110, 141);
    QVERIFY_PIXEL(img, 110, 79 - 30, BLUE);  // OUT, highway
    QVERIFY_PIXEL(img, 113, 79 - 30, BLUE);  // 8 px wide
    QVERIFY_PIXEL(img, 110, 26, BLUE);       // inside the arrow head
    QVERIFY_BLANK(img, 130, 40);
    QVERIFY_BLANK(img, 110, 15);
}

void TestVectorCanvas::paints_turns_data()
{
    QTest::addColumn<double>("in");
    QTest::addColumn<double>("out");
    QTest::addColumn<QPoint>("on_out");   // centre frame, on the OUT line
    QTest::addColumn<QPoint>("off_out");  // where it would be with the wrong turn
    QTest::newRow("right") << 10.0 << 100.0 << QPoint(35, 0) << QPoint(-35, 0);
    QTest::newRow("left") << 10.0 << -80.0 << QPoint(-35, 0) << QPoint(35, 0);
    QTest::newRow("track end is straight on") << 180.0 << 0.0 << QPoint(0, -35) << QPoint(0, 35);
}

void TestVectorCanvas::paints_turns()
{
    QFETCH(double, in);
    QFETCH(double, out);
    QFETCH(QPoint, on_out);
    QFETCH(QPoint, off_out);
    auto c = make_canvas(in, out);
    c->set_bearings(in, out, road_type_style(0), Json{{"color", "red"}, {"thickness", 4.0}});
    const QImage img = render(*c);
    QVERIFY_PIXEL(img, 110 + on_out.x(), 79 + on_out.y(), RED);
    QVERIFY(!is_color(img, 110 + off_out.x(), 79 + off_out.y(), RED));
}

void TestVectorCanvas::paints_dashed_off_road()
{
    auto c = make_canvas();
    c->set_bearings(30.0, 30.0, road_type_style(0), road_type_style(4));
    const QImage img = render(*c);
    // Round caps narrow the gaps of the dash pattern, so count what is not red along the shaft.
    const auto not_red = [](const QImage &im) {
        int n = 0;
        for (int y = 79 - 12; y > 79 - 45; --y)
            n += is_color(im, 110, y, RED) ? 0 : 1;
        return n;
    };
    QVERIFY2(not_red(img) >= 2, qPrintable(QString::number(not_red(img))));
    c->set_bearings(30.0, 30.0, road_type_style(0), Json{{"color", "red"}, {"thickness", 2.0}});
    QCOMPARE(not_red(render(*c)), 0);
    c->set_bearings(30.0, 30.0, road_type_style(0), road_type_style(4));
    QVERIFY_PIXEL(img, 110, 27, RED);  // the head is filled
    // The IN vector keeps its own solid light-grey pen.
    for (int y = 79 + 10; y < 79 + 55; ++y)
        QVERIFY_PIXEL(img, 110, y, QColor("#dcdcdc"));
}

void TestVectorCanvas::paints_selection_tick()
{
    auto c = make_canvas();
    c->set_bearings(30.0, 30.0, road_type_style(0), road_type_style(3));
    QVERIFY_BLANK(render(*c), 104, 51);
    c->set_selected(true);
    const QImage img = render(*c);
    QVERIFY_PIXEL(img, 105, 51, QColor("#e53935"));
    QVERIFY_PIXEL(img, 115, 51, QColor("#e53935"));
    // Only with both bearings.
    c->set_bearings(30.0, std::nullopt, Json(), Json());
    QVERIFY_BLANK(render(*c), 105, 51);
}

void TestVectorCanvas::paints_branches_and_handles()
{
    auto c = make_canvas();
    c->set_bivio(Json::array({branch({0, 0}, {40, 0}, 3.0), branch({-10, 20}, {-60, 20}, 3.0)}));
    QImage img = render(*c);
    QVERIFY_PIXEL(img, 110 + 20, 79, BRANCH);
    QVERIFY_PIXEL(img, 110 - 40, 79 + 20, BRANCH);
    QVERIFY_PIXEL(img, 110 + 34, 79 + 5, BRANCH);  // first tick at T - 6b reaches 6 px down
    QVERIFY_PIXEL(img, 110 + 28, 79 - 7, BRANCH);  // second tick at T - 12b reaches 8 px up
    QVERIFY_BLANK(img, 110 + 20, 79 + 5);

    // Selected: handles on the current (last) branch only; its grip lies 25 px from the tip.
    c->set_bivio_selected(true);
    img = render(*c);
    QVERIFY_PIXEL(img, 110 - 35, 79 + 20, QColor("#FAFAFA"));
    QVERIFY(!is_color(img, 110 - 35, 79 + 20, BRANCH, 10));
    QVERIFY_PIXEL(img, 110 - 65, 79 + 20, QColor("#B71C1C"));  // tip ring
    QVERIFY_PIXEL(img, 110 - 10 + 4, 79 + 20, QColor("#1976D2"));  // pivot ring
    QVERIFY_PIXEL(img, 110 + 15, 79, BRANCH);  // the other branch has no grip

    // When there is no list, the current branch alone is drawn.
    c->bivi_lista.reset();
    img = render(*c);
    QVERIFY_BLANK(img, 110 + 20, 79);
    QVERIFY_PIXEL(img, 110 - 35, 79 + 20, QColor("#FAFAFA"));
}

void TestVectorCanvas::skips_malformed_branches()
{
    auto c = make_canvas();
    Json bad = branch({0, 0}, {40, 0});
    bad["pivot"] = Json::array({0, 0, 0});
    Json no_th = branch({0, 0}, {0, 40});
    no_th.erase("th");
    c->set_bivio(Json::array({bad, no_th, Json("x")}));
    const QImage img = render(*c);
    QVERIFY_BLANK(img, 110 + 20, 79);
    QVERIFY_PIXEL(img, 110 - 30, 79 + 20, QColor(Qt::white));
    // The branch without th is drawn 2 px wide; it lies on top of the IN vector, to its right.
    c->set_bivio(Json::array({[&] { Json b = no_th; b["pivot"] = {20, 0}; b["punta"] = {20, 40}; return b; }()}));
    QVERIFY_PIXEL(render(*c), 130, 79 + 20, BRANCH);
}

void TestVectorCanvas::zero_length_branch_is_a_dot()
{
    auto c = make_canvas();
    c->set_bivio(branch({40, 20}, {40, 20}, 4.0));
    c->set_bivio_selected(true);
    const QImage img = render(*c);
    QVERIFY(!is_color(img, 150, 99, QColor(Qt::white), 10));  // the round-capped dot
    QVERIFY_BLANK(img, 150 + 4, 99);                           // no handle circle around it
    QVERIFY_BLANK(img, 150, 99 - 6);
}

void TestVectorCanvas::paints_icon_with_selection()
{
    auto c = make_canvas(30.0, 120.0);
    c->set_icons(Json::array({icon(wide)}));
    QImage img = render(*c);
    // No pos: anchored 8 px in from the top-left corner, 56 x 28.
    QVERIFY_PIXEL(img, 10, 10, BLUE);
    QVERIFY_PIXEL(img, 40, 30, GREEN);
    QVERIFY_PIXEL(img, 62, 34, GREEN);
    QVERIFY_BLANK(img, 66, 20);
    QVERIFY_BLANK(img, 40, 38);
    QCOMPARE(c->_icon_rects_widget, std::vector<QRect>{QRect(8, 8, 56, 28)});
    QCOMPARE(c->_icon_rot_rects_widget, std::vector<QRect>{QRect()});

    c->icon_selected_idx = 0;
    img = render(*c);
    QCOMPARE(c->_icon_rot_rects_widget, std::vector<QRect>{QRect(59, 3, 10, 10)});
    QVERIFY_PIXEL(img, 64, 8, QColor("#B71C1C"));  // handle dot on the top-right corner
    QVERIFY_PIXEL(img, 66, 6, QColor("#B71C1C"));
    // The dashed frame is drawn over the image edge somewhere along the bottom.
    int orange = 0;
    for (int x = 12; x < 60; ++x)
        orange += is_color(img, x, 36, QColor("#FF9800"), 60) ? 1 : 0;
    QVERIFY2(orange > 10, qPrintable(QString::number(orange)));
}

void TestVectorCanvas::icon_hit_lists_follow_icons()
{
    auto c = make_canvas();
    c->set_icons(Json::array({icon(dir.filePath("missing.png")), icon(QString()),
                              icon(wide, Json::array({0.0, 0.0})), icon(dir.filePath("gone.png"))}));
    c->icon_selected_idx = 2;
    render(*c);
    QCOMPARE(c->_icon_rects_widget,
             (std::vector<QRect>{QRect(), QRect(), QRect(110, 80, 56, 28)}));
    QCOMPARE(c->_icon_rot_rects_widget, (std::vector<QRect>{QRect(), QRect(), QRect(161, 74, 10, 10)}));

    // A paint without icons empties the hit list.
    c->set_icons(Json::array());
    render(*c);
    QVERIFY(c->_icon_rects_widget.empty());
}

void TestVectorCanvas::icon_sizes_on_canvas()
{
    auto c = make_canvas();
    c->set_icons(Json::array({icon(wide, Json::array({-50.0, 0.0})), icon(rail, Json::array({0.0, 20.0}))}));
    render(*c);
    QCOMPARE(c->_icon_rects_widget[0].size(), QSize(56, 28));
    QCOMPARE(c->_icon_rects_widget[1].size(), QSize(34, 17));

    VectorCanvas big;
    big.resize(400, 250);
    big.set_bearings(0.0, 0.0, Json(), Json());
    big.set_icons(Json::array({icon(wide)}));
    render(big);
    QCOMPARE(big._icon_rects_widget[0], QRect(8, 8, 60, 30));
}

void TestVectorCanvas::flipped_and_rotated_icon()
{
    auto c = make_canvas(30.0, 120.0);
    c->set_icons(Json::array({icon(wide, Json::array({-100.0, -70.0}), 0.0, true)}));
    c->icon_selected_idx = 0;
    QImage img = render(*c);
    // Mirrored inside its own box: the blue quarter moves to the right end.
    QVERIFY_PIXEL(img, 62, 20, BLUE);
    QVERIFY_PIXEL(img, 14, 20, GREEN);
    QCOMPARE(c->_icon_rects_widget[0], QRect(10, 10, 56, 28));
    QCOMPARE(c->_icon_rot_rects_widget[0], QRect(5, 4, 10, 10));  // dot on the anchor (10, 9.5)

    // Turned 90 clockwise about the anchor: the image hangs below-left of it, dot below it.
    c->set_icons(Json::array({icon(wide, Json::array({-60.0, -70.0}), 90.0)}));
    img = render(*c);
    QCOMPARE(c->_icon_rects_widget[0], QRect(50 - 28, 10, 28, 56));
    QCOMPARE(c->_icon_rot_rects_widget[0], QRect(45, 60, 10, 10));  // handle at (50, 65.5)
    QVERIFY_PIXEL(img, 45, 12, BLUE);   // the image's left end is now at the top
    QVERIFY_PIXEL(img, 40, 50, GREEN);
    QVERIFY_BLANK(img, 55, 30);
}

void TestVectorCanvas::centre_circle_on_top()
{
    auto c = make_canvas();
    c->set_icons(Json::array({icon(wide, Json::array({-20.0, -10.0}))}));
    c->set_bivio(branch({0, 0}, {40, 0}, 6.0));
    const QImage img = render(*c);
    QVERIFY_PIXEL(img, 110, 79, QColor(Qt::white));
    QVERIFY_PIXEL(img, 113, 80, QColor(Qt::white));
    QVERIFY(!is_color(img, 116, 79, QColor(Qt::white), 30));  // ring, then the icon/branch
    QVERIFY_PIXEL(img, 120, 90, GREEN);
}

QTEST_MAIN(TestVectorCanvas)
#include "tst_vector_canvas_widgets.moc"
