// Drawings other editors made for a note: the tulip behind the canvas's own drawing, the notes
// behind the row's text, and what is refused (drawing nothing).
#include "ui/diagram/note_picture.h"
#include "ui/diagram/vector_canvas.h"
#include "ui/notes/note_row.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QtTest>

Q_DECLARE_METATYPE(Json)

namespace {

constexpr int W = 220, H = 160;
const QColor GREEN(0, 192, 0), RED(200, 0, 0);

QByteArray encoded(const QImage &img, const char *format)
{
    QByteArray bytes;
    QBuffer buf(&bytes);
    buf.open(QIODevice::WriteOnly);
    // The finest JPEG, so that its solid colour stays close; PNG at its usual compression.
    img.save(&buf, format, qstrcmp(format, "JPEG") == 0 ? 100 : -1);
    return bytes;
}

QImage solid(QSize size, const QColor &c)
{
    QImage img(size, QImage::Format_RGB32);
    img.fill(c);
    return img;
}

std::string data_url(const char *type, const QByteArray &bytes)
{
    return std::string("data:image/") + type + ";base64," + bytes.toBase64().toStdString();
}

std::string png_url(QSize size, const QColor &c) { return data_url("png", encoded(solid(size, c), "PNG")); }

const char *const SVG_RECT = "<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 8 8'><rect width='8' height='8' fill='#00c000'/></svg>";

QImage render(QWidget &w)
{
    QImage img(w.size(), QImage::Format_RGB32);
    img.fill(Qt::white);
    w.render(&img);
    return img;
}

bool near(const QColor &got, const QColor &want, int tol)
{
    return std::abs(got.red() - want.red()) <= tol && std::abs(got.green() - want.green()) <= tol
        && std::abs(got.blue() - want.blue()) <= tol;
}

// A canvas of a note row, IN straight down and OUT straight up, showing `picture` as its tulip.
std::unique_ptr<VectorCanvas> canvas_with(const Json &picture)
{
    auto point = std::make_shared<TrackPoint>();
    point->waypoint_nota = 1;
    point->picture = picture;
    auto c = std::make_unique<VectorCanvas>();
    c->resize(W, H);
    c->set_bearings(30.0, 30.0, road_type_style(2), road_type_style(1));
    c->set_point(point);
    return c;
}

} // namespace

class TestNotePicture : public QObject {
    Q_OBJECT

    QTemporaryDir dir;

private slots:
    // A square picture fills the canvas's height, centred: x 30..190 of 220. Where the note's
    // drawing has nothing its colour shows; the centre dot is drawn over it.
    void tulip_behind_the_drawing_data()
    {
        QTest::addColumn<Json>("tulip");
        QTest::addColumn<int>("tolerance");
        QTest::addColumn<QSizeF>("kept");
        QTest::newRow("PNG data URL") << Json(png_url({8, 8}, GREEN)) << 0 << QSizeF(8, 8);
        QTest::newRow("JPEG data URL") << Json(data_url("jpeg", encoded(solid({8, 8}, GREEN), "JPEG"))) << 8 << QSizeF(8, 8);
        QTest::newRow("SVG text") << Json(SVG_RECT) << 0 << QSizeF(8, 8);
        QTest::newRow("SVG text after blanks") << Json(std::string("\n  <?xml version=\"1.0\"?>\n") + SVG_RECT) << 0 << QSizeF(8, 8);
        QTest::newRow("SVG data URL") << Json(data_url("svg+xml", QByteArray(SVG_RECT))) << 0 << QSizeF(8, 8);
        std::string wrapped = png_url({8, 8}, GREEN);
        for (size_t at = 40; at < wrapped.size(); at += 41)
            wrapped.insert(at, "\n");
        QTest::newRow("base64 in lines") << Json(wrapped) << 0 << QSizeF(8, 8);
        // Kept at 1024 px at most on a side, in its own proportions.
        QTest::newRow("largest side") << Json(png_url({NotePicture::MAX_SIDE, NotePicture::MAX_SIDE}, GREEN)) << 0
                                      << QSizeF(1024, 1024);
        QTest::newRow("wide and large") << Json(png_url({4096, 4000}, GREEN)) << 0 << QSizeF(1024, 1000);
    }

    void tulip_behind_the_drawing()
    {
        QFETCH(Json, tulip);
        QFETCH(int, tolerance);
        QFETCH(QSizeF, kept);
        auto c = canvas_with(Json{{"tulip", tulip}});
        QVERIFY(c->picture());
        QCOMPARE(c->picture()->size(), kept);
        const QImage img = render(*c);
        for (const QPoint at : {QPoint(40, 10), QPoint(180, 150), QPoint(60, 120)})
            QVERIFY2(near(img.pixelColor(at), GREEN, tolerance),
                     qPrintable(QStringLiteral("%1,%2 is %3").arg(at.x()).arg(at.y()).arg(img.pixelColor(at).name())));
        // Beside the square the canvas is as without a picture, and so is the centre dot.
        const QImage plain = render(*canvas_with(Json()));
        for (const QPoint at : {QPoint(10, 80), QPoint(W - 10, 80), QPoint(W / 2, H / 2)})
            QCOMPARE(img.pixelColor(at), plain.pixelColor(at));
        QCOMPARE(plain.pixelColor(W / 2, H / 2), QColor(Qt::white));
        // The OUT vector is drawn over the picture too.
        QVERIFY(!near(img.pixelColor(W / 2, 40), GREEN, 40));
    }

    // What is not a picture this program can show draws nothing and is not kept decoded.
    void refused_picture_draws_nothing_data()
    {
        QVERIFY(dir.isValid());
        QTest::addColumn<Json>("tulip");
        QTest::newRow("not base64") << Json("data:image/png;base64,@@@@");
        QTest::newRow("not an image") << Json(data_url("png", QByteArray("hello, world")));
        QTest::newRow("JPEG named PNG") << Json(data_url("png", encoded(solid({8, 8}, GREEN), "JPEG")));
        QTest::newRow("cut short") << Json(data_url("png", encoded(solid({8, 8}, GREEN), "PNG").left(40)));
        QTest::newRow("other type") << Json(data_url("gif", encoded(solid({8, 8}, GREEN), "PNG")));
        QTest::newRow("plain text") << Json("tulip.png");
        QTest::newRow("a number") << Json(5);
        QTest::newRow("an object") << Json{{"svg", SVG_RECT}};
        QTest::newRow("too wide") << Json(png_url({NotePicture::MAX_SIDE + 1, 2}, GREEN));
        // Noise does not compress: a valid PNG past the importer's bound.
        QImage noise(900, 900, QImage::Format_RGB32);
        auto *rng = QRandomGenerator::global();
        for (int y = 0; y < noise.height(); ++y)
            rng->fillRange(reinterpret_cast<quint32 *>(noise.scanLine(y)), noise.width());
        const std::string big = data_url("png", encoded(noise, "PNG"));
        QVERIFY(big.size() > NotePicture::MAX_SOURCE_BYTES);
        QTest::newRow("over 2 MB") << Json(big);
        QTest::newRow("not SVG") << Json("<html><body style='background:#00c000'/></html>");
        QTest::newRow("broken SVG") << Json("<svg xmlns='http://www.w3.org/2000/svg'><rect");
        // A picture from another file names no file of this machine.
        const QString png = dir.filePath(QStringLiteral("green.png"));
        QVERIFY(solid({8, 8}, GREEN).save(png));
        QTest::newRow("SVG naming a file")
            << Json(QStringLiteral("<svg xmlns='http://www.w3.org/2000/svg' xmlns:xlink='http://www.w3.org/1999/xlink' viewBox='0 0 8 8'><image width='8' height='8' xlink:href='%1'/></svg>")
                        .arg(png).toStdString());
        QTest::newRow("SVG with entities")
            << Json("<?xml version='1.0'?><!DOCTYPE svg [<!ENTITY c '#00c000'>]><svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 8 8'><rect width='8' height='8' fill='&c;'/></svg>");
        std::string deep = "<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 8 8'>";
        for (int i = 0; i < NotePicture::MAX_SVG_DEPTH; ++i)
            deep += "<g>";
        deep += "<rect width='8' height='8' fill='#00c000'/>";
        for (int i = 0; i < NotePicture::MAX_SVG_DEPTH; ++i)
            deep += "</g>";
        QTest::newRow("SVG nested too deep") << Json(deep + "</svg>");
    }

    void refused_picture_draws_nothing()
    {
        QFETCH(Json, tulip);
        const QImage plain = render(*canvas_with(Json()));
        auto c = canvas_with(Json{{"tulip", tulip}});
        QVERIFY(!c->picture());
        QCOMPARE(render(*c), plain);
    }

    // The row shows its record's pictures and follows them when they change: the notes picture
    // behind the text (the text is drawn over it), the tulip in the diagram.
    void row_shows_and_follows_its_pictures()
    {
        auto point = std::make_shared<TrackPoint>();
        point->waypoint_nota = 1;
        point->picture = Json{{"notes", png_url({8, 8}, GREEN)}, {"tulip", png_url({8, 8}, RED)}};
        NoteRow row(1, 1.0, 1.0, NoteRowFonts(), NoteRowSizes(), {});
        row.resize(700, 160);
        row.set_text(QStringLiteral("XXXXXX"));
        row.set_diagram(point, 30.0, 30.0, road_type_style(0), road_type_style(0));
        row.show();
        QVERIFY(QTest::qWaitForWindowExposed(&row));
        QWidget *page = row.desc_edit()->viewport();
        const QRect pic = [&] {
            const int side = std::min(page->width(), page->height());
            const QPoint tl = page->mapTo(&row, QPoint((page->width() - side) / 2, (page->height() - side) / 2));
            return QRect(tl, QSize(side, side));
        }();
        const QPoint canvas_spot = row.canvasB()->mapTo(&row, QPoint(40, 10));
        QImage img = render(row);
        QCOMPARE(img.pixelColor(pic.bottomLeft() + QPoint(2, -2)), GREEN);
        int dark = 0;
        for (int y = pic.top(); y <= pic.bottom(); ++y)
            for (int x = pic.left(); x <= pic.right(); ++x)
                dark += img.pixelColor(x, y).value() < 90 ? 1 : 0;
        QVERIFY2(dark > 20, "the text is not drawn over the picture");
        QCOMPARE(img.pixelColor(canvas_spot), RED);

        // Another picture in the record, and then none: the row shows what the record holds.
        point->picture = Json{{"notes", png_url({8, 8}, RED)}};
        row.set_diagram(point, 30.0, 30.0, road_type_style(0), road_type_style(0));
        img = render(row);
        QCOMPARE(img.pixelColor(pic.bottomLeft() + QPoint(2, -2)), RED);
        QVERIFY(img.pixelColor(canvas_spot) != RED);
        point->picture = Json();
        row.set_diagram(point, 30.0, 30.0, road_type_style(0), road_type_style(0));
        QVERIFY(!row.notes_picture());
        img = render(row);
        QVERIFY(img.pixelColor(pic.bottomLeft() + QPoint(2, -2)) != RED);
    }
};

QTEST_MAIN(TestNotePicture)
#include "tst_note_picture_widgets.moc"
