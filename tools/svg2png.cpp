// Build-time tool: renders one SVG file to a PNG at the size the SVG declares.
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>
#include <cstdio>

// Draws the SVG on a transparent canvas and saves it as PNG, returning 2 for a wrong argument
// count and 1 when reading or writing fails.
int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: qv_svg2png in.svg out.png\n");
        return 2;
    }
    QSvgRenderer svg(QString::fromLocal8Bit(argv[1]));
    if (!svg.isValid()) {
        std::fprintf(stderr, "qv_svg2png: cannot read %s\n", argv[1]);
        return 1;
    }
    QSize size = svg.defaultSize();
    // Without a usable default size the image would be null, so a 64 by 64 canvas is used.
    if (size.isEmpty())
        size = QSize(64, 64);
    QImage img(size, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    {
        // The inner scope ends the painter before img is saved.
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing);
        svg.render(&p);
    }
    const QString out = QString::fromLocal8Bit(argv[2]);
    QDir().mkpath(QFileInfo(out).absolutePath());
    if (!img.save(out, "PNG")) {
        std::fprintf(stderr, "qv_svg2png: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
