// Build-time tool: lays out one HTML help guide and prints it to an A4 PDF.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QUrl>
#include <QPageLayout>
#include <QPageSize>
#include <QPrinter>
#include <QTextDocument>
#include <cstdio>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: qv_html2pdf in.html out.pdf\n");
        return 2;
    }
    QFile in(QString::fromLocal8Bit(argv[1]));
    if (!in.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "qv_html2pdf: cannot read %s\n", argv[1]);
        return 1;
    }
    const QString html = QString::fromUtf8(in.readAll());
    const QString out = QString::fromLocal8Bit(argv[2]);
    QDir().mkpath(QFileInfo(out).absolutePath());

    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(out);
    printer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait,
                                      QMarginsF(18, 18, 18, 18), QPageLayout::Millimeter));
    QTextDocument doc;
    // The guides share one style sheet kept beside them.
    QFile css(QFileInfo(in).absolutePath() + QStringLiteral("/guide.css"));
    if (css.open(QIODevice::ReadOnly))
        doc.setDefaultStyleSheet(QString::fromUtf8(css.readAll()));
    // Images are referenced from the program folder the guide is written into.
    doc.setBaseUrl(QUrl::fromLocalFile(QFileInfo(out).absolutePath() + "/"));
    const QImage logo(QFileInfo(out).absolutePath() + "/logo.png");
    if (!logo.isNull())
        doc.addResource(QTextDocument::ImageResource, QUrl(QStringLiteral("logo.png")), logo);
    doc.setHtml(html);
    doc.print(&printer);
    return QFileInfo(out).size() > 0 ? 0 : 1;
}
