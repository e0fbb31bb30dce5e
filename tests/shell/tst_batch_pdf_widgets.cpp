// The PDF of the command line is the window's PDF: the shipped roadbook printed by a window and
// by the program run as a script, on the same sheet, gives as many pages and the same first page.
#include "shell/main_window.h"
#include "support/fake_seams.h"
#include "support/run_program.h"
#include "ui/fonts.h"

#include <QPdfDocument>
#include <QPrinter>
#include <QTemporaryDir>
#include <QtTest>

class TstBatchPdfWidgets : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    const QString sample = QStringLiteral(QV_PROGRAM_DIR "/samples/anello_erg.json");

    // The PDF the window makes of the roadbook, through Open and Create PDF.
    QString window_pdf(const QPageSize &sheet, const QString &name)
    {
        FakeSeams fakes;
        MainWindow w(fakes.seams());
        w.resize(1400, 900);
        w.show();
        if (!QTest::qWaitForWindowExposed(&w))
            return {};
        w.apri_roadbook(sample);
        QCoreApplication::processEvents();
        const QString out = dir.filePath(name);
        fakes.prompter->on_print = [sheet](QPrinter *p) {
            p->setPageSize(sheet);
            p->setPageOrientation(QPageLayout::Portrait);
            return true;
        };
        fakes.prompter->files.push_back(out);
        w.crea_pdf();
        return out;
    }

    // Pixels whose colour differs by more than a rounding in any channel.
    static int differing_pixels(const QImage &a, const QImage &b)
    {
        int n = 0;
        for (int y = 0; y < a.height(); ++y)
            for (int x = 0; x < a.width(); ++x) {
                const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
                const int d = std::max({std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                                        std::abs(qBlue(p) - qBlue(q))});
                n += d > 24 ? 1 : 0;
            }
        return n;
    }

private slots:
    void initTestCase()
    {
        isolate_user_settings();
        QVERIFY(dir.isValid());
        // The font the program gives its window at start.
        use_interface_font();
    }

    void batch_pdf_is_the_window_pdf_data()
    {
        QTest::addColumn<QString>("page");          // the --page argument, empty: the default
        QTest::addColumn<QPageSize>("sheet");       // what the window's print dialog was given
        QTest::newRow("default A4") << "" << QPageSize(QPageSize::A4);
        QTest::newRow("A5") << "A5" << QPageSize(QPageSize::A5);
        QTest::newRow("the 145 mm roll") << "145x297"
                                         << QPageSize(QSizeF(145, 297), QPageSize::Millimeter, QString(), QPageSize::ExactMatch);
    }

    void batch_pdf_is_the_window_pdf()
    {
        QFETCH(QString, page);
        QFETCH(QPageSize, sheet);
        const QString tag = QString::fromLatin1(QTest::currentDataTag()).replace(' ', '_');
        const QString from_window = window_pdf(sheet, tag + QStringLiteral("_window.pdf"));
        QVERIFY(QFileInfo(from_window).isFile());

        const QString from_batch = dir.filePath(tag + QStringLiteral("_batch.pdf"));
        QStringList args{QStringLiteral("--export-pdf"), sample, from_batch};
        if (!page.isEmpty())
            args << QStringLiteral("--page") << page;
        const ProgramRun r = run_program(QStringLiteral(QV_PROGRAM_DIR "/quorvel"), args, dir.path(), dir.filePath("config"));
        QVERIFY2(r.finished && r.status == 0, r.err.constData());

        QPdfDocument a, b;
        QCOMPARE(a.load(from_window), QPdfDocument::Error::None);
        QCOMPARE(b.load(from_batch), QPdfDocument::Error::None);
        // The sample's notes do not fit one sheet: page breaks are compared too.
        QVERIFY(a.pageCount() >= 2);
        QCOMPARE(b.pageCount(), a.pageCount());
        QCOMPARE(b.pagePointSize(0), a.pagePointSize(0));
        const QSize px = (a.pagePointSize(0) * 100.0 / 72.0).toSize();  // 100 dpi
        const QImage ia = a.render(0, px).convertToFormat(QImage::Format_RGB32);
        const QImage ib = b.render(0, px).convertToFormat(QImage::Format_RGB32);
        QCOMPARE(ib.size(), ia.size());
        // Something is drawn: a blank page on both sides would compare equal.
        int inked = 0;
        for (int y = 0; y < ia.height(); ++y)
            for (int x = 0; x < ia.width(); ++x)
                inked += qGray(ia.pixel(x, y)) < 128 ? 1 : 0;
        QVERIFY(inked > ia.width() * ia.height() / 100);
        const int differing = differing_pixels(ia, ib);
        qInfo("%s: %d pages, %d of %d pixels of the first page differ", qPrintable(tag), a.pageCount(),
              differing, ia.width() * ia.height());
        QCOMPARE(differing, 0);
    }
};

QTEST_MAIN(TstBatchPdfWidgets)
#include "tst_batch_pdf_widgets.moc"
