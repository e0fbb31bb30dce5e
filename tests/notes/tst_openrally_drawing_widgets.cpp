// The OpenRally tulip drawings against the canvas: the SVG rendered by Qt SVG matches the
// canvas's own painting of the same note.
#include "diagram/icon_library.h"
#include "ui/diagram/vector_canvas.h"
#include "notes/openrally_export.h"

#include <QImage>
#include <QPainter>
#include <QSvgRenderer>
#include <QTemporaryDir>
#include <QtTest>

Q_DECLARE_METATYPE(Json)

namespace {

constexpr int W = 220, H = 159;

QImage on_white(const std::function<void(QPainter &)> &paint)
{
    QImage img(W, H, QImage::Format_ARGB32);
    img.fill(Qt::white);
    QPainter p(&img);
    paint(p);
    p.end();
    return img;
}

QImage render_svg(const QString &svg)
{
    QSvgRenderer r(svg.toUtf8());
    if (!r.isValid())
        return {};
    return on_white([&](QPainter &p) { r.render(&p); });
}

int channel_gap(QRgb a, QRgb b)
{
    return std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b))});
}

// Pixels of `a` with no pixel of `b` within one pixel that is close in colour: anti-aliasing
// and half-pixel placement move an edge by at most that much.
int unmatched(const QImage &a, const QImage &b)
{
    int n = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            bool found = false;
            for (int dy = -1; dy <= 1 && !found; ++dy)
                for (int dx = -1; dx <= 1 && !found; ++dx) {
                    const int bx = x + dx, by = y + dy;
                    if (bx >= 0 && by >= 0 && bx < b.width() && by < b.height())
                        found = channel_gap(a.pixel(x, y), b.pixel(bx, by)) <= 80;
                }
            n += found ? 0 : 1;
        }
    return n;
}

int difference(const QImage &a, const QImage &b) { return std::max(unmatched(a, b), unmatched(b, a)); }

// An image whose quarters differ, so that a turn or a mirror shows.
QString write_icon(const QTemporaryDir &dir, const QString &name, QSize size)
{
    QImage img(size, QImage::Format_ARGB32);
    img.fill(QColor(0, 160, 0));
    QPainter p(&img);
    p.fillRect(0, 0, size.width() / 3, size.height() / 2, QColor(0, 0, 220));
    p.fillRect(size.width() / 2, size.height() / 2, size.width() / 2, size.height() / 2, QColor(230, 120, 0));
    p.end();
    const QString path = dir.filePath(name);
    img.save(path);
    return path;
}

Json branch(double px, double py, double tx, double ty, double th)
{
    return Json{{"pivot", {px, py}}, {"punta", {tx, ty}}, {"th", th}};
}

Json placed(const QString &file, std::optional<QPointF> pos, double angle, bool flip)
{
    Json ic{{"file", file.toStdString()}, {"angle", angle}, {"flipX", flip}, {"size", 28}};
    if (pos)
        ic["pos"] = {pos->x(), pos->y()};
    return ic;
}

QImage image_of(const Json &ic) { return QImage(QString::fromStdString(ic["file"].get<std::string>())); }

} // namespace

class TestOpenRallyDrawing : public QObject {
    Q_OBJECT

    QTemporaryDir tmp;
    QString wide, tall;

    openrally::TulipInput note(int which) const
    {
        openrally::TulipInput in;
        in.icons = Json::array();
        switch (which) {
        case 0:  // straight on
            in.b_in = 30.0;
            in.b_out = 30.0;
            in.style_in = road_type_style(2);
            in.style_out = road_type_style(1);
            break;
        case 1:  // sharp turn right onto an off-road track, with two branches
            in.b_in = 10.0;
            in.b_out = 145.0;
            in.style_in = road_type_style(3);
            in.style_out = road_type_style(4);
            in.bivio = Json::array({branch(0, 0, -40, -30, 4.0), branch(0, 20, 45, 35, 1.5)});
            break;
        default:  // icons mirrored and turned
            in.b_in = 0.0;
            in.b_out = -60.0;
            in.style_in = road_type_style(0);
            in.style_out = road_type_style(2);
            in.bivio = branch(0, 0, 35, -40, 2.0);
            in.icons = Json::array({placed(wide, QPointF(-95, -70), 0.0, true),
                                    placed(tall, QPointF(20, 5), 35.0, false),
                                    placed(wide, QPointF(70, -30), -120.0, true),
                                    placed(tall, std::nullopt, 0.0, false)});
        }
        return in;
    }

    QImage canvas_of(const openrally::TulipInput &in)
    {
        VectorCanvas c;
        c.resize(W, H);
        c.set_bearings(in.b_in, in.b_out, in.style_in, in.style_out);
        c.set_bivio(in.bivio);
        c.set_icons(in.icons);
        return on_white([&](QPainter &p) { c.render(&p); });
    }

private slots:
    void initTestCase()
    {
        wide = write_icon(tmp, QStringLiteral("wide.png"), QSize(90, 45));
        tall = write_icon(tmp, QStringLiteral("tall.png"), QSize(40, 70));
        // The canvas draws icons found in the icon folders: here the temporary folder.
        VectorCanvas::set_icon_finder([this](const QString &name) {
            return resolve_icon_path(name, QString(), tmp.path());
        });
    }

    void tulip_matches_canvas_data()
    {
        QTest::addColumn<int>("which");
        QTest::newRow("straight") << 0;
        QTest::newRow("sharp turn with branches") << 1;
        QTest::newRow("icons flipped and rotated") << 2;
    }
    void tulip_matches_canvas()
    {
        QFETCH(int, which);
        const openrally::TulipInput in = note(which);
        const QImage canvas = canvas_of(in);
        const QImage svg = render_svg(openrally::tulip_svg(in, image_of, QSize(W, H)));
        QVERIFY(!svg.isNull());
        if (qEnvironmentVariableIsSet("QV_SAVE_DRAWINGS")) {
            canvas.save(QStringLiteral("/tmp/or-canvas-%1.png").arg(which));
            svg.save(QStringLiteral("/tmp/or-svg-%1.png").arg(which));
        }
        // The drawing is not blank: the canvas painted well beyond the centre circle.
        int inked = 0;
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x)
                inked += channel_gap(canvas.pixel(x, y), qRgb(255, 255, 255)) > 80 ? 1 : 0;
        QVERIFY(inked > 400);
        const int diff = difference(canvas, svg);
        // Rotated icons are resampled a little differently; 60 pixels is under 0.2% of the canvas.
        QVERIFY2(diff <= 60, qPrintable(QStringLiteral("%1 pixels differ").arg(diff)));
    }

    // The comparison sees a mirror, a turn and a pen that are wrong.
    void comparison_notices_faults_data()
    {
        QTest::addColumn<int>("fault");
        QTest::newRow("icon not mirrored") << 0;
        QTest::newRow("icon turned the other way") << 1;
        QTest::newRow("IN vector with the pen of another road type") << 2;
    }
    void comparison_notices_faults()
    {
        QFETCH(int, fault);
        openrally::TulipInput in = note(fault == 2 ? 1 : 2);
        const QImage canvas = canvas_of(in);
        if (fault == 0)
            in.icons[0]["flipX"] = false;
        else if (fault == 1)
            in.icons[1]["angle"] = -35.0;
        else
            in.style_in = road_type_style(1);
        const int diff = difference(canvas, render_svg(openrally::tulip_svg(in, image_of, QSize(W, H))));
        QVERIFY2(diff > 150, qPrintable(QStringLiteral("only %1 pixels differ").arg(diff)));
    }

    // The notes column puts the icons in a row from its left margin, mirrored in place.
    void notes_icons_in_a_row()
    {
        const Json icons = Json::array({placed(wide, QPointF(0, 0), 50.0, true), placed(tall, QPointF(0, 0), 0.0, false)});
        const QImage img = render_svg(openrally::notes_svg(QString(), std::nullopt, icons, image_of, QSize(W, H)));
        QVERIFY(!img.isNull());
        // wide.png (90 x 45) is painted 56 x 28, tall.png (40 x 70) 28 x 49, 4 px apart, from x = 6,
        // standing on the bottom margin.
        const auto at = [&](int x, int y) { return QColor(img.pixel(x, y)); };
        const int y = H - 6 - 3;
        QVERIFY(at(4, y) == QColor(Qt::white));
        QVERIFY(at(8, y).green() > 100 || at(8, y).red() > 100);   // orange or green, not blue
        QVERIFY(at(6 + 56 - 3, H - 6 - 26).blue() > 150);           // blue top-left came to the right
        QVERIFY(at(6 + 56 + 4 + 3, H - 6 - 46).blue() > 150);       // unflipped: blue at its top-left
        QVERIFY(at(6 + 56 + 4 + 28 + 3, y) == QColor(Qt::white));
    }

    void no_bearings_draw_nothing()
    {
        openrally::TulipInput in = note(2);
        in.b_in.reset();
        in.b_out.reset();
        const QImage svg = render_svg(openrally::tulip_svg(in, image_of, QSize(W, H)));
        QCOMPARE(difference(svg, canvas_of(in)), 0);
        QCOMPARE(svg.pixel(110, 79), qRgb(255, 255, 255));
    }
};

QTEST_MAIN(TestOpenRallyDrawing)
#include "tst_openrally_drawing_widgets.moc"
