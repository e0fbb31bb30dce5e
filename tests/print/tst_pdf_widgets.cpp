// The PDF roadbook command end to end: dialogs, names, status and cursor, and the files read
// back with QtPdf.
#include "app/main_window.h"
#include "print/pdf_layout.h"
#include "support/fake_seams.h"

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QPageLayout>
#include <QPdfDocument>
#include <QPrinter>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

class TstPdfWidgets : public QObject {
    Q_OBJECT

    FakeSeams fakes;
    std::unique_ptr<MainWindow> w;
    QTemporaryDir dir;

    void make(const QString &title = QStringLiteral("Giro"))
    {
        fakes = FakeSeams();
        w = std::make_unique<MainWindow>(fakes.seams());
        w->resize(1400, 900);
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        w->titolo_roadbook->setText(title);
        choose_page(QPageSize::A4, QPageLayout::Portrait);
    }

    void choose_page(QPageSize::PageSizeId size, QPageLayout::Orientation o)
    {
        fakes.prompter->on_print = [size, o](QPrinter *p) {
            p->setPageSize(QPageSize(size));
            p->setPageOrientation(o);
            return true;
        };
    }

    QString out(const QString &name) const { return dir.filePath(name); }

    // Path of the saved PDF, after checking the shell is back to rest.
    void expect_rest_state()
    {
        QVERIFY(QApplication::overrideCursor() == nullptr);
        QVERIFY(w->act_crea_pdf->isEnabled());
    }

private slots:
    void initTestCase()
    {
        isolate_user_settings();
        QVERIFY(dir.isValid());
    }
    void cleanup() { w.reset(); }

    void no_notes_one_a4_page()
    {
        make();
        fakes.prompter->files.push_back(out("empty.pdf"));
        w->crea_pdf();

        const auto *save = fakes.prompter->last("save_file");
        QVERIFY(save);
        QCOMPARE(save->title, QStringLiteral("Salva come PDF"));
        QCOMPARE(save->text, QStringLiteral("Giro.pdf"));
        QCOMPARE(save->extra, QStringLiteral("PDF (*.pdf)"));

        const QString saved = w->t("status.pdf_saved", {{"path", out("empty.pdf")}});
        const auto *info = fakes.prompter->last("information");
        QVERIFY(info);
        QCOMPARE(info->title, QStringLiteral("Info"));
        QCOMPARE(info->text, saved);
        QCOMPARE(w->statusBar()->currentMessage(), saved);
        QCOMPARE(fakes.prompter->count("warning"), 0);
        expect_rest_state();

        QPdfDocument doc;
        QCOMPARE(doc.load(out("empty.pdf")), QPdfDocument::Error::None);
        QCOMPARE(doc.pageCount(), 1);
        const QSizeF pt = doc.pagePointSize(0);
        QVERIFY2(qAbs(pt.width() - 595) < 1.5 && qAbs(pt.height() - 842) < 1.5,
                 qPrintable(QStringLiteral("%1 x %2").arg(pt.width()).arg(pt.height())));

        // The header and the title are on the page, nothing under them.
        const QImage page = doc.render(0, QSize(595, 842)).convertToFormat(QImage::Format_RGB32);
        const auto g = pdf_layout::page_geometry(9917, 14033, 1200);
        const double k = 595.0 / g.pw;
        auto dark_rows = [&](int y0, int y1) {
            int n = 0;
            for (int y = y0; y < y1; ++y)
                for (int x = 0; x < page.width(); ++x)
                    if (qGray(page.pixel(x, y)) < 128) {
                        ++n;
                        break;
                    }
            return n;
        };
        const int title_bottom = int((g.margin + g.header_max_h + g.gap_after_block +
                                      g.title_max_h + g.gap_after_block) * k) + 2;
        QVERIFY(dark_rows(int(g.margin * k), int((g.margin + g.header_max_h) * k)) > 20);
        QCOMPARE(dark_rows(title_bottom, page.height()), 0);
    }

    void landscape_layout_taken_over()
    {
        make();
        choose_page(QPageSize::A5, QPageLayout::Landscape);
        fakes.prompter->files.push_back(out("a5.pdf"));
        w->crea_pdf();
        QPdfDocument doc;
        QCOMPARE(doc.load(out("a5.pdf")), QPdfDocument::Error::None);
        const QSizeF pt = doc.pagePointSize(0);
        QVERIFY2(qAbs(pt.width() - 595) < 1.5 && qAbs(pt.height() - 420) < 1.5,
                 qPrintable(QStringLiteral("%1 x %2").arg(pt.width()).arg(pt.height())));
    }

    void names_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<QString>("proposed");
        QTest::addColumn<QString>("written");
        QTest::newRow("suffix added") << "Giro" << "giro" << "Giro.pdf" << "giro.pdf";
        QTest::newRow("upper-case suffix kept") << "" << "GIRO.PDF" << ".pdf" << "GIRO.PDF";
    }
    void names()
    {
        QFETCH(QString, title);
        QFETCH(QString, chosen);
        QFETCH(QString, proposed);
        QFETCH(QString, written);
        make(title);
        QFile::remove(out(written));
        fakes.prompter->files.push_back(out(chosen));
        w->crea_pdf();
        QCOMPARE(fakes.prompter->last("save_file")->text, proposed);
        QVERIFY(QFileInfo(out(written)).size() > 0);
        QPdfDocument doc;
        QCOMPARE(doc.load(out(written)), QPdfDocument::Error::None);
    }

    void placeholder_title_hint_then_pdf()
    {
        make(QStringLiteral("Inserire un nome al roadbook"));
        fakes.prompter->files.push_back(out("hint.pdf"));
        w->crea_pdf();
        const auto &calls = fakes.prompter->calls;
        QVERIFY(calls.size() >= 4);
        QCOMPARE(calls[0].kind, QStringLiteral("print_dialog"));
        QCOMPARE(calls[1].kind, QStringLiteral("information"));
        QCOMPARE(calls[1].title, w->t("msg.title.info"));
        QCOMPARE(calls[1].text, w->t("info.save_before_print"));
        QCOMPARE(calls[2].kind, QStringLiteral("save_file"));
        QVERIFY(QFileInfo(out("hint.pdf")).size() > 0);
    }

    void print_dialog_cancelled()
    {
        make();
        fakes.prompter->on_print = [](QPrinter *) { return false; };
        w->crea_pdf();
        QCOMPARE(fakes.prompter->count("print_dialog"), 1);
        QCOMPARE(fakes.prompter->count("save_file"), 0);
        QCOMPARE(fakes.prompter->count("information"), 0);
        QVERIFY(QApplication::overrideCursor() == nullptr);
    }

    void file_dialog_cancelled()
    {
        make();
        w->statusBar()->showMessage(QStringLiteral("before"));
        w->crea_pdf();  // no file queued: the dialog cancels
        QCOMPARE(fakes.prompter->count("save_file"), 1);
        QCOMPARE(fakes.prompter->count("information"), 0);
        QCOMPARE(w->statusBar()->currentMessage(), QString());
        expect_rest_state();
    }

    void unwritable_file_warns()
    {
        make();
        const QString bad = out("missing-folder/x.pdf");
        fakes.prompter->files.push_back(bad);
        w->crea_pdf();
        QCOMPARE(fakes.prompter->count("warning"), 1);
        const auto *warn = fakes.prompter->last("warning");
        QVERIFY(warn->text.contains(bad));
        QVERIFY(warn->text.contains(QStringLiteral("No such file"), Qt::CaseInsensitive));
        QCOMPARE(fakes.prompter->count("information"), 0);
        QVERIFY(!QFileInfo::exists(bad));
        QCOMPARE(w->statusBar()->currentMessage(), QString());
        expect_rest_state();
    }

    void selections_removed_before_printing()
    {
        make();
        w->_current_note_num = 3;
        auto *tile = new QToolButton(w.get());
        tile->setStyleSheet(QStringLiteral("QToolButton { background: yellow; }"));
        w->_tab_selected[QStringLiteral("s")] = tile;
        w->title_edit->setFocus();
        w->crea_pdf();  // the dialogs cancel: only the clearing happens
        QVERIFY(!w->_current_note_num);
        QCOMPARE(tile->styleSheet(), QStringLiteral("QToolButton { border: 0; padding: 0 2px; }"));
        QVERIFY(!w->_tab_selected.count(QStringLiteral("s")) || !w->_tab_selected[QStringLiteral("s")]);
        QVERIFY(!w->title_edit->hasFocus());
        QVERIFY(fakes.map->ran(QStringLiteral("try{ if(window.clearSelection) clearSelection(); }catch(e){};")));
    }
};

QTEST_MAIN(TstPdfWidgets)
#include "tst_pdf_widgets.moc"
