// The PDF roadbook command end to end: dialogs, names, status and cursor, and the files read
// back with QtPdf.
#include "shell/main_window.h"
#include "ui/diagram/diagram_tools.h"
#include "ui/diagram/vector_canvas.h"
#include "ui/notes/note_row.h"
#include "print/pdf_layout.h"
#include "support/documents.h"
#include "support/fake_seams.h"
#include "support/files.h"
#include "support/hostile.h"

#include <QAction>
#include <QApplication>
#include <QBuffer>
#include <QLabel>
#include <QLineEdit>
#include <QPageLayout>
#include <QPdfDocument>
#include <QPrinter>
#include <QProcess>
#include <QScrollArea>
#include <QScrollBar>
#include <QStatusBar>
#include <QTextEdit>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

#include <cerrno>
#include <cstring>
#include <functional>
#include <nlohmann/json.hpp>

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
        w->ui().titolo_roadbook->setText(title);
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

    // n notes, four track points apart, each with a text; `prepare` may change the store before
    // the window's document takes it, under the title the title field shows.
    void load_notes(int n, const std::function<void(TrackStore &)> &prepare = {})
    {
        TrackStore db;
        for (int i = 0; i < (n - 1) * 4 + 1; ++i) {
            auto p = std::make_shared<TrackPoint>();
            p->indice = i;
            p->lat_trackpoint = 45.0 + i * 0.0007;
            p->lon_trackpoint = 7.0 + (i % 7) * 0.0004;
            if (i % 4 == 0) {
                p->waypoint_nota = i / 4 + 1;
                p->waypoint = p->waypoint_nota;
                p->testo = QStringLiteral("Nota %1").arg(i / 4 + 1);
            }
            db.push_back(p);
        }
        if (prepare)
            prepare(db);
        documents::open(*w, std::move(db), w->ui().titolo_roadbook->text(), QString());
        QCoreApplication::processEvents();
        QCOMPARE(int(w->_iter_note_widgets().size()), n);
    }

    // The geometry of the PDF printer on an A4 portrait sheet.
    static pdf_layout::PageGeometry a4_geometry()
    {
        QPrinter p(QPrinter::HighResolution);
        p.setOutputFormat(QPrinter::PdfFormat);
        p.setPageSize(QPageSize(QPageSize::A4));
        p.setPageOrientation(QPageLayout::Portrait);
        p.setFullPage(true);
        return pdf_layout::page_geometry(p.width(), p.height(), p.resolution());
    }

    // Where each row lands: (page, rectangle in printer pixels), from the window's pictures.
    std::vector<std::pair<int, QRect>> predicted_rows(pdf_layout::PageFlow &flow,
                                                       const pdf_layout::PageGeometry &g)
    {
        const auto header = w->_grab_header_image();
        const auto title = w->_grab_title_image();
        if (!header || !title)
            return {};
        flow.place_block(header->deviceIndependentSize().toSize(), g.header_max_h);
        flow.place_block(title->deviceIndependentSize().toSize(), g.title_max_h);
        std::vector<std::pair<int, QRect>> rows;
        for (QWidget *row : w->_iter_note_widgets())
            if (const auto place = flow.place_row(row->size()))
                rows.push_back({flow.page(), place->rect});
        return rows;
    }

    // Pixels of `a` outside the range of colours (each channel, widened by `tol`) that `b`
    // holds within one pixel of the same place: an edge that anti-aliasing or sub-pixel
    // placement moves by a fraction of a pixel stays inside that range, a missing, added or
    // displaced mark does not.
    static int unmatched_pixels(const QImage &a, const QImage &b, int tol)
    {
        int n = 0;
        for (int y = 0; y < a.height(); ++y)
            for (int x = 0; x < a.width(); ++x) {
                int lo[3] = {255, 255, 255}, hi[3] = {0, 0, 0};
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx) {
                        const int bx = x + dx, by = y + dy;
                        if (bx < 0 || by < 0 || bx >= b.width() || by >= b.height())
                            continue;
                        const QRgb pb = b.pixel(bx, by);
                        const int c[3] = {qRed(pb), qGreen(pb), qBlue(pb)};
                        for (int i = 0; i < 3; ++i) {
                            lo[i] = std::min(lo[i], c[i]);
                            hi[i] = std::max(hi[i], c[i]);
                        }
                    }
                const QRgb pa = a.pixel(x, y);
                const int c[3] = {qRed(pa), qGreen(pa), qBlue(pa)};
                bool inside = true;
                for (int i = 0; i < 3; ++i)
                    inside = inside && c[i] >= lo[i] - tol && c[i] <= hi[i] + tol;
                n += inside ? 0 : 1;
            }
        return n;
    }

    // The notes of the reference page: a recent note, a short one, texts and road types.
    void load_reference_notes()
    {
        load_notes(5);
        w->note_list().rows_by_num().at(2)->set_recent(true);
        // The reference page was printed from a window whose header had never been given the
        // document's totals; its labels say so again, so that the page can be held to it.
        w->ui().lbl_km->setText(QStringLiteral("0.00"));
        w->ui().lbl_note->setText(QStringLiteral("0"));
    }

    // Path of the saved PDF, after checking the shell is back to rest.
    void expect_rest_state()
    {
        QVERIFY(QApplication::overrideCursor() == nullptr);
        QVERIFY(w->ui().act_crea_pdf->isEnabled());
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
        const pdf_layout::PageGeometry g = a4_geometry();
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

    // 20 notes on A4 portrait: pages as the geometry predicts, black frames and column lines
    // where it puts the rows, white gaps between them.
    void twenty_notes_paged_and_framed()
    {
        make();
        load_notes(20);
        fakes.prompter->files.push_back(out("twenty.pdf"));
        w->crea_pdf();
        QCOMPARE(fakes.prompter->count("warning"), 0);

        const pdf_layout::PageGeometry g = a4_geometry();
        pdf_layout::PageFlow flow(g);
        const auto rows = predicted_rows(flow, g);
        QCOMPARE(int(rows.size()), 20);
        QVERIFY(flow.page_count() > 1);
        QCOMPARE(rows[0].second.height(), g.row_max_h);

        QPdfDocument doc;
        QCOMPARE(doc.load(out("twenty.pdf")), QPdfDocument::Error::None);
        QCOMPARE(doc.pageCount(), flow.page_count());

        constexpr int k = 8;  // printer pixels per rendered pixel
        std::map<int, QImage> pages;
        auto gray = [&](int page, int x, int y) {
            if (!pages.count(page))
                pages[page] = doc.render(page, QSize(g.pw / k, g.ph / k))
                                  .convertToFormat(QImage::Format_RGB32);
            return qGray(pages[page].pixel(x / k, y / k));
        };
        NoteRow *first = w->note_list().rows_by_num().at(1);
        const double scale = double(rows[0].second.width()) / first->width();
        const int inset = int(1.5 * scale);  // inside the 3 px of frame the row keeps
        const int sep1_x = first->sep1()->mapTo(first, QPoint(first->sep1()->width() / 2, 0)).x();
        for (const auto &[page, r] : rows) {
            const QString where = QStringLiteral("page %1 row at %2").arg(page).arg(r.top());
            QVERIFY2(gray(page, r.left() + inset, r.center().y()) < 90, qPrintable(where));
            QVERIFY2(gray(page, r.right() - inset, r.center().y()) < 90, qPrintable(where));
            QVERIFY2(gray(page, r.center().x(), r.top() + inset) < 90, qPrintable(where));
            QVERIFY2(gray(page, r.center().x(), r.bottom() - inset) < 90, qPrintable(where));
            QVERIFY2(gray(page, r.left() + int(sep1_x * scale), r.center().y()) < 90, qPrintable(where));
            QVERIFY2(gray(page, r.left() - 8 * inset, r.center().y()) > 230, qPrintable(where));
            QVERIFY2(gray(page, r.center().x(), r.bottom() + g.row_gap / 2) > 230, qPrintable(where));
        }
    }

    // A note's stage mark prints as its row shows it, and another editor's drawings print behind
    // the note's own drawing and text; the notes without any print as before.
    void stage_mark_and_picture_printed()
    {
        make();
        QImage green(8, 8, QImage::Format_RGB32);
        green.fill(QColor(0, 192, 0));
        QByteArray png;
        QBuffer buf(&png);
        QVERIFY(buf.open(QIODevice::WriteOnly));
        QVERIFY(green.save(&buf, "PNG"));
        load_notes(3, [&png](TrackStore &db) {
            db[4]->stage = Json{{"wpm", {{"open", 800}, {"clear", 90}}}, {"danger", 2}};
            db[4]->picture = Json{{"tulip", "data:image/png;base64," + png.toBase64().toStdString()},
                                  {"notes", "<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 8 8'>"
                                            "<rect width='8' height='8' fill='#0000c8'/></svg>"}};
        });
        fakes.prompter->files.push_back(out("stage.pdf"));
        w->crea_pdf();
        QCOMPARE(fakes.prompter->count("warning"), 0);

        const pdf_layout::PageGeometry g = a4_geometry();
        pdf_layout::PageFlow flow(g);
        const auto rows = predicted_rows(flow, g);
        QCOMPARE(int(rows.size()), 3);
        QPdfDocument doc;
        QCOMPARE(doc.load(out("stage.pdf")), QPdfDocument::Error::None);
        const QString text = doc.getAllText(0).text();
        QVERIFY2(text.contains(QStringLiteral("WPM 90 \u00b7 !!")), qPrintable(text));
        QCOMPARE(text.count(QStringLiteral("WPM")), 1);

        constexpr int k = 8;
        const QImage page = doc.render(0, QSize(g.pw / k, g.ph / k)).convertToFormat(QImage::Format_RGB32);
        auto count = [&](const QRect &r, auto pred) {
            int n = 0;
            for (int y = r.top() / k; y <= r.bottom() / k; ++y)
                for (int x = r.left() / k; x <= r.right() / k; ++x)
                    n += pred(QColor(page.pixel(x, y))) ? 1 : 0;
            return n;
        };
        auto is_green = [](const QColor &c) { return c.green() > 150 && c.red() < 60 && c.blue() < 60; };
        auto blue = [](const QColor &c) { return c.blue() > 150 && c.red() < 60 && c.green() < 60; };
        const auto greens = [&](const QRect &r) { return count(r, is_green); };
        for (int i : {0, 2}) {
            QCOMPARE(greens(rows[i].second), 0);
            QCOMPARE(count(rows[i].second, blue), 0);
        }
        // The notes picture: a square as high as the text editor, in the text column.
        QVERIFY2(count(rows[1].second, blue) > 100, qPrintable(QString::number(count(rows[1].second, blue))));
        // The square picture fills the diagram's height: most of a 160 px square of the row.
        const double scale = double(rows[1].second.width()) / w->note_list().rows_by_num().at(2)->width();
        const int side = int(150 * scale / k);
        QVERIFY2(greens(rows[1].second) > side * side * 8 / 10, qPrintable(QString::number(greens(rows[1].second))));
    }

    // The yellow of the note in view is not printed; the recent note's orange box and the
    // short note's light-blue column A are.
    void highlight_not_printed_other_marks_kept()
    {
        make();
        load_notes(3);
        NoteRow *one = w->note_list().rows_by_num().at(1);
        one->set_selected(true);
        w->note_list().rows_by_num().at(2)->set_recent(true);
        QVERIFY(one->styleSheet().contains(QStringLiteral("#fff9c4")));
        fakes.prompter->files.push_back(out("marks.pdf"));
        w->crea_pdf();

        const pdf_layout::PageGeometry g = a4_geometry();
        pdf_layout::PageFlow flow(g);
        const auto rows = predicted_rows(flow, g);
        QCOMPARE(int(rows.size()), 3);
        QPdfDocument doc;
        QCOMPARE(doc.load(out("marks.pdf")), QPdfDocument::Error::None);
        const QImage page = doc.render(0, QSize(g.pw / 8, g.ph / 8)).convertToFormat(QImage::Format_RGB32);
        auto count = [&](const QRect &r, auto pred) {
            int n = 0;
            const QRect s(r.topLeft() / 8, r.size() / 8);
            for (int y = s.top(); y <= s.bottom(); ++y)
                for (int x = s.left(); x <= s.right(); ++x)
                    n += pred(QColor(page.pixel(x, y))) ? 1 : 0;
            return n;
        };
        auto yellow = [](const QColor &c) { return c.red() > 245 && c.green() > 240 && c.blue() < 210; };
        auto orange = [](const QColor &c) { return c.red() > 200 && c.green() < 190 && c.blue() < 100; };
        auto light_blue = [](const QColor &c) { return c.blue() > 240 && c.blue() > c.red() + 15; };
        QCOMPARE(count(rows[0].second, yellow), 0);
        QVERIFY(count(rows[0].second, light_blue) > 100);
        QVERIFY(count(rows[1].second, orange) > 10);
        QVERIFY(!one->styleSheet().contains(QStringLiteral("#fff9c4")));
    }

    // The first page at 150 dpi against the one the program printed when rows were still
    // photographed into pictures (tests/data/pdf/reference_page_150dpi.png): the same header,
    // title, rows, frames and marks in the same places, up to anti-aliasing.
    void page_matches_reference()
    {
        make();
        load_reference_notes();
        fakes.prompter->files.push_back(out("reference.pdf"));
        w->crea_pdf();
        QCOMPARE(fakes.prompter->count("warning"), 0);
        QPdfDocument doc;
        QCOMPARE(doc.load(out("reference.pdf")), QPdfDocument::Error::None);
        const QSizeF pt = doc.pagePointSize(0);
        const QSize px((pt * 150.0 / 72.0).toSize());
        const QImage page = doc.render(0, px).convertToFormat(QImage::Format_RGB32);
        const QString ref_path = QStringLiteral(QV_TEST_DATA_DIR "/pdf/reference_page_150dpi.png");
        if (const QString dump = qEnvironmentVariable("QV_PDF_PAGE_OUT"); !dump.isEmpty())
            QVERIFY(page.save(dump));
        const QImage ref = QImage(ref_path).convertToFormat(QImage::Format_RGB32);
        QVERIFY2(!ref.isNull(), qPrintable(ref_path));
        QCOMPARE(page.size(), ref.size());
        const int budget = page.width() * page.height() / 2000;  // 0.05 %
        const int missing = unmatched_pixels(ref, page, 48);
        const int added = unmatched_pixels(page, ref, 48);
        QVERIFY2(missing <= budget && added <= budget,
                 qPrintable(QStringLiteral("missing %1, added %2, budget %3").arg(missing).arg(added).arg(budget)));
    }

    // A note with a wide branch (the asphalt width, 4) and a dashed road type OUT prints as the
    // screen draws its row: the row's own picture, scaled to its place on the page at 150 dpi,
    // against the page. A branch printed as a hairline leaves most of its grey unmatched.
    void wide_branch_and_dashed_road_as_on_screen()
    {
        make();
        load_notes(3, [](TrackStore &db) {
            TrackPoint &p = *db[4];
            // The second branch reaches past the diagram into column A: the screen cuts it at
            // the diagram's edge, and so must the page.
            p.bivio = Json::array({Json{{"pivot", {0, 10}}, {"punta", {-75, -50}}, {"th", 4.0}},
                                   Json{{"pivot", {0, 40}}, {"punta", {-400, 60}}, {"th", 6.0}}});
            p.road_type_out = 4;  // off-road: red, dashed
        });
        QCOMPARE(w->database_traccia()[4]->waypoint_nota, Json(2));
        NoteRow *row = w->note_list().rows_by_num().at(2);
        QVERIFY(row->canvasB()->bivi_count() == 2);
        const QImage screen = row->grab().toImage().convertToFormat(QImage::Format_RGB32);
        QCOMPARE(screen.size(), row->size());

        fakes.prompter->files.push_back(out("branch.pdf"));
        w->crea_pdf();
        QCOMPARE(fakes.prompter->count("warning"), 0);
        const pdf_layout::PageGeometry g = a4_geometry();
        pdf_layout::PageFlow flow(g);
        const auto rows = predicted_rows(flow, g);
        QCOMPARE(int(rows.size()), 3);
        QPdfDocument doc;
        QCOMPARE(doc.load(out("branch.pdf")), QPdfDocument::Error::None);
        const QSizeF pt = doc.pagePointSize(0);
        const QImage page = doc.render(0, (pt * 150.0 / 72.0).toSize()).convertToFormat(QImage::Format_RGB32);
        if (const QString dump = qEnvironmentVariable("QV_PDF_PAGE_OUT"); !dump.isEmpty())
            QVERIFY(page.save(dump));

        // The row's place at 150 dpi, less the black frame the printer draws over its edges.
        const double to_page = double(page.width()) / g.pw;
        const QRect r = rows[1].second;
        const double k = double(r.width()) / row->width() * to_page;  // page pixels per row pixel
        const int frame = int(std::ceil(4 * k));
        const QRect on_page(int(std::round(r.left() * to_page)), int(std::round(r.top() * to_page)),
                            int(std::round(row->width() * k)), int(std::round(row->height() * k)));
        const QImage scaled = screen.scaled(on_page.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        const QRect inner = QRect(QPoint(0, 0), on_page.size()).adjusted(frame, frame, -frame, -frame);

        // The diagram's column alone carries the pens; the texts beside it are held by the
        // reference page.
        VectorCanvas *canvas = row->canvasB();
        const QRect canvas_in_row(canvas->mapTo(row, QPoint(0, 0)), canvas->size());
        // (less the column lines the printer draws over its sides as well)
        const QRect c(int(canvas_in_row.left() * k) + frame, frame,
                      int(canvas_in_row.width() * k) - 2 * frame, inner.height());
        const QImage sa = scaled.copy(c), pa = page.copy(c.translated(on_page.topLeft()));
        // Grey of the branch (the pen is #9e9e9e), as many pixels on paper as on screen.
        const auto grey = [](const QImage &img) {
            int n = 0;
            for (int y = 0; y < img.height(); ++y)
                for (int x = 0; x < img.width(); ++x) {
                    const QRgb px = img.pixel(x, y);
                    n += qAbs(qRed(px) - 158) < 40 && qAbs(qGreen(px) - qRed(px)) < 8
                                 && qAbs(qBlue(px) - qRed(px)) < 8 ? 1 : 0;
                }
            return n;
        };
        const int grey_screen = grey(sa), grey_page = grey(pa);
        const int missing = unmatched_pixels(sa, pa, 48), added = unmatched_pixels(pa, sa, 48);
        const QString figures = QStringLiteral("grey %1 on screen, %2 on paper; missing %3, added %4 of %5")
                                    .arg(grey_screen).arg(grey_page).arg(missing).arg(added).arg(sa.width() * sa.height());
        qInfo("%s", qPrintable(figures));
        QVERIFY2(grey_screen > 200, qPrintable(figures));
        QVERIFY2(std::abs(grey_page - grey_screen) * 5 < grey_screen, qPrintable(figures));
        const int budget = sa.width() * sa.height() / 500;  // 0.2 %
        QVERIFY2(missing <= budget && added <= budget, qPrintable(figures));

        // Column A holds no more grey on paper than on screen (its texts' edges): nothing of
        // the diagram is printed over it. The texts themselves are held by the reference page.
        const QRect col_a(frame, frame, int(canvas_in_row.left() * k) - 2 * frame, inner.height());
        const int grey_a_screen = grey(scaled.copy(col_a)), grey_a_page = grey(page.copy(col_a.translated(on_page.topLeft())));
        QVERIFY2(grey_a_page <= grey_a_screen + grey_screen / 10,
                 qPrintable(QStringLiteral("column A: grey %1 on screen, %2 on paper").arg(grey_a_screen).arg(grey_a_page)));
    }

    // A roadbook with a CAP header and branch, width and icon numbers of 1e300 (a hand-made
    // file): the rows show the heading the stored value names, the diagrams are drawn clamped on
    // screen and on paper, the PDF reads without a syntax error and holds the headers, and a
    // save writes the numbers back as they were read.
    void huge_numbers_drawn_clamped_and_kept()
    {
        make();
        const QString fixture = QStringLiteral(QV_TEST_DATA_DIR "/hostile/huge_numbers.json");
        w->apri_roadbook(fixture);
        QCoreApplication::processEvents();
        QCOMPARE(int(w->_iter_note_widgets().size()), 2);
        const QString cap1 = QStringLiteral("CAP %1\u00BA").arg(whole_mod_360(1e300));
        const QString cap2 = QStringLiteral("CAP %1\u00BA").arg(whole_mod_360(-1e300));
        QCOMPARE(w->note_list().rows_by_num().at(1)->cap_hdr()->text(), cap1 + QStringLiteral("  km 2.50"));
        QCOMPARE(w->note_list().rows_by_num().at(2)->cap_hdr()->text(), cap2);
        for (const int n : {1, 2}) {
            VectorCanvas *canvas = w->note_list().rows_by_num().at(n)->canvasB();
            QVERIFY(canvas->bivi_count() > 0);
            QVERIFY(!canvas->grab().isNull());  // paints the branches and the icon
        }

        fakes.prompter->files.push_back(out("huge.pdf"));
        w->crea_pdf();
        QCOMPARE(fakes.prompter->count("warning"), 0);
        QProcess text;
        text.start(QStringLiteral("pdftotext"), {out("huge.pdf"), QStringLiteral("-")});
        QVERIFY2(text.waitForFinished(60000), qPrintable(text.errorString()));
        QCOMPARE(text.exitCode(), 0);
        const QString errors = QString::fromUtf8(text.readAllStandardError());
        const QString printed = QString::fromUtf8(text.readAllStandardOutput());
        QVERIFY2(!errors.contains(QStringLiteral("Syntax Error")) && !errors.contains(QStringLiteral("Illegal character"))
                     && !errors.contains(QStringLiteral("Unterminated string")),
                 qPrintable(errors));
        QVERIFY2(printed.contains(cap1) && printed.contains(cap2), qPrintable(printed));

        fakes.prompter->files.push_back(out("huge.json"));
        QVERIFY(w->salva_roadbook());
        QFile saved(out("huge.json"));
        QVERIFY(saved.open(QIODevice::ReadOnly));
        const nlohmann::json doc = nlohmann::json::parse(saved.readAll().toStdString());
        QFile source(fixture);
        QVERIFY(source.open(QIODevice::ReadOnly));
        const nlohmann::json given = nlohmann::json::parse(source.readAll().toStdString());
        for (size_t i = 0; i < 2; ++i) {
            const nlohmann::json &note = doc.at("notes").at(i), &was = given.at("notes").at(i);
            QCOMPARE(note.at("cap_hdr").get<double>(), was.at("cap_hdr").get<double>());
            QCOMPARE(note.at("bivio").dump(), was.at("bivio").dump());
        }
        QCOMPARE(doc.at("notes").at(0).at("icons").at(0).at("pos").dump(),
                 given.at("notes").at(0).at("icons").at(0).at("pos").dump());
        QCOMPARE(doc.at("notes").at(0).at("icons").at(0).at("angle").get<double>(), 1e300);
    }

    // Long work shows the dialog with the rows placed and the pages so far; Cancel stops at
    // the next row, leaves no file and brings the shell back to rest as a failure does.
    void progress_and_cancel_data()
    {
        QTest::addColumn<int>("ms_per_reading");
        QTest::addColumn<int>("cancel_on_update");
        QTest::addColumn<bool>("dialog");
        QTest::addColumn<bool>("written");
        QTest::newRow("short work: no dialog") << 100 << 1 << false << true;
        QTest::newRow("long work, to the end") << 1000 << 0 << true << true;
        QTest::newRow("long work, cancelled") << 1000 << 3 << true << false;
    }
    void progress_and_cancel()
    {
        QFETCH(int, ms_per_reading);
        QFETCH(int, cancel_on_update);
        QFETCH(bool, dialog);
        QFETCH(bool, written);
        make();
        load_notes(12);
        const QString file = out("progress.pdf");
        QFile::remove(file);
        fakes.prompter->files.push_back(file);
        fakes.progress->ms_per_reading = ms_per_reading;
        fakes.progress->cancel_on_update = cancel_on_update;
        w->statusBar()->showMessage(QStringLiteral("before"));
        w->crea_pdf();

        expect_rest_state();
        QCOMPARE(fakes.prompter->count("warning"), 0);
        QCOMPARE(QFileInfo::exists(file), written);
        QCOMPARE(fakes.prompter->count("information"), written ? 1 : 0);
        if (!written)
            QCOMPARE(w->statusBar()->currentMessage(), QString());
        QCOMPARE(fakes.progress->opened.size(), size_t(dialog ? 1 : 0));
        QCOMPARE(fakes.progress->closed, dialog ? 1 : 0);
        if (!dialog) {
            QVERIFY(fakes.progress->updates.empty());
            return;
        }
        QCOMPARE(fakes.progress->opened[0], w->tx("progress.pdf.title"));
        // The clock moves 1 s a reading: the start, then one reading a row; the dialog
        // opens at the second row, once 1.5 s have passed.
        const auto &u = fakes.progress->updates;
        QCOMPARE(u.front().done, 2);
        const pdf_layout::PageGeometry g = a4_geometry();
        pdf_layout::PageFlow flow(g);
        const auto rows = predicted_rows(flow, g);
        for (size_t i = 0; i < u.size(); ++i) {
            QCOMPARE(u[i].done, int(i) + 2);
            QCOMPARE(u[i].total, 12);
            const int pages = rows[size_t(u[i].done) - 1].first + 1;
            QCOMPARE(u[i].text, w->tx("progress.pdf.rows", {{"done", u[i].done}, {"total", 12}, {"pages", pages}}));
        }
        QCOMPARE(int(u.size()), cancel_on_update ? cancel_on_update : 11);
        if (written) {
            QPdfDocument doc;
            QCOMPARE(doc.load(file), QPdfDocument::Error::None);
            QCOMPARE(doc.pageCount(), flow.page_count());
        }
    }

    // With the note list scrolled, rows pass under the title frame on screen; none of them
    // may show on paper between the title rule and the first row.
    void title_holds_only_its_frame()
    {
        make();
        load_notes(8);
        w->ui().note_scroll->verticalScrollBar()->setValue(w->ui().note_scroll->verticalScrollBar()->maximum() / 2);
        QVERIFY(w->ui().note_scroll->verticalScrollBar()->value() > 0);
        QCoreApplication::processEvents();
        fakes.prompter->files.push_back(out("scrolled.pdf"));
        w->crea_pdf();
        const pdf_layout::PageGeometry g = a4_geometry();
        pdf_layout::PageFlow flow(g);
        const auto rows = predicted_rows(flow, g);
        QPdfDocument doc;
        QCOMPARE(doc.load(out("scrolled.pdf")), QPdfDocument::Error::None);
        constexpr int k = 8;
        const QImage page = doc.render(0, QSize(g.pw / k, g.ph / k)).convertToFormat(QImage::Format_RGB32);
        // The title's picture spans from under the header to the first row; its frame's
        // bottom rule is the lowest dark line in it, and under the rule all is white.
        const int title_top = (g.margin + g.header_max_h) / k;
        const int first_row = rows[0].second.top() / k - 2;
        int rule = -1;
        for (int y = title_top; y < first_row; ++y) {
            int dark = 0;
            for (int x = 0; x < page.width(); ++x)
                dark += qGray(page.pixel(x, y)) < 128 ? 1 : 0;
            if (dark > page.width() / 2)
                rule = y;
        }
        QVERIFY(rule > 0);
        for (int y = rule + 2; y < first_row; ++y)
            for (int x = 0; x < page.width(); ++x)
                QVERIFY2(qGray(page.pixel(x, y)) > 235,
                         qPrintable(QStringLiteral("(%1, %2) under the title rule").arg(x).arg(y)));
    }

    void open_note_text_committed()
    {
        make();
        load_notes(2);
        w->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(w.get()));
        w->_start_edit_text(2);
        QTextEdit *editor = w->note_list().rows_by_num().at(2)->desc_edit();
        QVERIFY(editor->hasFocus());
        editor->setPlainText(QStringLiteral("Svolta a sinistra"));
        fakes.prompter->files.push_back(out("commit.pdf"));
        w->crea_pdf();
        QCOMPARE(w->database_traccia().back()->testo, QStringLiteral("Svolta a sinistra"));
        // The edit goes on after the print, with the keyboard.
        QVERIFY(!editor->isReadOnly());
        QVERIFY(editor->hasFocus());
        QVERIFY(QFileInfo(out("commit.pdf")).size() > 0);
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

    // The new PDF is composed beside the old one and takes its place only when complete: while
    // the rows are drawn (a crash then would lose nothing) and after a cancel, the old file
    // is as it was; no temporary file is left beside it.
    void old_pdf_kept_until_the_new_one_is_complete_data()
    {
        QTest::addColumn<int>("cancel_on_update");
        QTest::newRow("to the end") << 0;
        QTest::newRow("cancelled") << 3;
    }
    void old_pdf_kept_until_the_new_one_is_complete()
    {
        QFETCH(int, cancel_on_update);
        make();
        load_notes(12);
        QTemporaryDir folder;
        const QString file = folder.filePath(QStringLiteral("giro.pdf"));
        const QByteArray old_pdf = "%PDF-1.4 the old roadbook";
        put(file, old_pdf);
        fakes.prompter->files.push_back(file);
        fakes.progress->ms_per_reading = 1000;
        fakes.progress->cancel_on_update = cancel_on_update;
        std::vector<QByteArray> seen;
        fakes.progress->on_update = [&] { seen.push_back(read_all(file)); };
        w->crea_pdf();

        expect_rest_state();
        QCOMPARE(fakes.prompter->count("warning"), 0);
        QVERIFY(seen.size() >= 2);
        for (const QByteArray &bytes : seen)
            QCOMPARE(bytes, old_pdf);
        QCOMPARE(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("giro.pdf")});
        if (cancel_on_update) {
            QCOMPARE(read_all(file), old_pdf);
        } else {
            QPdfDocument doc;
            QCOMPARE(doc.load(file), QPdfDocument::Error::None);
            QVERIFY(doc.pageCount() >= 2);
        }
    }

    // A full disk (the file-size limit stands in for it) keeps the old PDF byte for byte, leaves
    // no temporary file, and the box gives the system's reason.
    void full_disk_keeps_the_old_pdf()
    {
        make();
        load_notes(12);
        QTemporaryDir folder;
        const QString file = folder.filePath(QStringLiteral("giro.pdf"));
        const QByteArray old_pdf = "%PDF-1.4 the old roadbook";
        put(file, old_pdf);
        fakes.prompter->files.push_back(file);
        {
            FileSizeLimit limit(20000);
            w->crea_pdf();
        }
        expect_rest_state();
        QCOMPARE(fakes.prompter->count("warning"), 1);
        const auto *warn = fakes.prompter->last("warning");
        QVERIFY2(warn->text.contains(file) && warn->text.contains(QString::fromLocal8Bit(std::strerror(EFBIG))),
                 qPrintable(warn->text));
        QCOMPARE(fakes.prompter->count("information"), 0);
        QCOMPARE(read_all(file), old_pdf);
        QCOMPARE(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("giro.pdf")});
    }

    void selections_removed_before_printing()
    {
        make();
        load_notes(3);
        w->on_click_vector_out(2);
        w->on_click_bivio(3);
        VectorCanvas *out2 = w->note_list().rows_by_num().at(2)->canvasB();
        VectorCanvas *bivio3 = w->note_list().rows_by_num().at(3)->canvasB();
        QVERIFY(out2->is_selected && bivio3->bivio_selected);
        w->map_controller().start_move_mode();
        w->selection().set_current_note(3);
        auto *tile = new QToolButton(w.get());
        tile->setStyleSheet(QStringLiteral("QToolButton { background: yellow; }"));
        w->diagram_tools()._tab_selected[QStringLiteral("s")] = tile;
        w->ui().title_edit->setFocus();
        // The title's cursor is not printed: it has no keyboard while the pages are made.
        bool title_typing_at_print = true;
        fakes.prompter->on_print = [&](QPrinter *) {
            title_typing_at_print = w->ui().title_edit->hasFocus();
            return false;
        };
        w->crea_pdf();  // the print is cancelled at the page setup: only the clearing happens
        QVERIFY(!w->selection().current_note());
        QVERIFY(!out2->is_selected && !w->selection().vector_out());
        QVERIFY(!bivio3->bivio_selected && !w->selection().branch());
        QVERIFY(!w->map_controller().move_mode_active());
        QCOMPARE(tile->styleSheet(), QStringLiteral("QToolButton { border: 0; padding: 0 2px; }"));
        QVERIFY(!w->diagram_tools()._tab_selected.count(QStringLiteral("s")) || !w->diagram_tools()._tab_selected[QStringLiteral("s")]);
        QVERIFY(!title_typing_at_print);
        QVERIFY(w->ui().title_edit->hasFocus());  // and has it back after
        QVERIFY(fakes.map->ran(QStringLiteral("try{ if(window.clearSelection) clearSelection(); }catch(e){};")));
    }
};

QTEST_MAIN(TstPdfWidgets)
#include "tst_pdf_widgets.moc"
