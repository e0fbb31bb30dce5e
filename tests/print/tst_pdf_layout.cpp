// Page geometry, placement and file-name rules of the PDF roadbook.
#include "print/pdf_layout.h"

#include <QTest>

using namespace pdf_layout;

// A4 portrait as the PDF printer gives it at 1200 dpi in full-page mode.
static const PageGeometry A4 = page_geometry(9917, 14033, 1200);

// Holds the PDF page arithmetic to worked numbers: the geometry derived from the sheet, the
// scaling of pictures into it, the flow of blocks and rows over pages, and the rules for file
// names and titles. Most layout tests share the constant A4 geometry above. A PageFlow remembers
// its position, so each flow test makes its own and places header, title and rows in printing
// order, every rectangle depending on the calls before it.
class TstPdfLayout : public QObject {
    Q_OBJECT

private slots:
    void geometry_a4()
    {
        QCOMPARE(A4.margin, 396);  // 8.4 mm
        // The sheet less a margin on both sides: 9917 - 2 x 396. The height below follows in the
        // same way, 14033 - 792.
        QCOMPARE(A4.avail_w, 9125);
        QCOMPARE(A4.avail_h, 13241);
        // 18 % of the 13241 available pixels is 2383.38, and the title's 7 % is 926.87: in both
        // the fraction is dropped, not rounded.
        QCOMPARE(A4.header_max_h, 2383);
        QCOMPARE(A4.title_max_h, 926);
        QCOMPARE(A4.gap_after_block, 99);
        QCOMPARE(A4.row_max_h, 1890);  // 40 mm
        QCOMPARE(A4.row_gap, 142);     // 3 mm
    }

    void geometry_low_resolution_and_degenerate()
    {
        const PageGeometry g = page_geometry(595, 842, 72);
        // A resolution of 72 is raised to 150, and the millimetre sizes follow the raised one: 40
        // mm is 236 pixels, where 72 dpi would give 113.
        QCOMPARE(g.dpi, 150.0);
        QCOMPARE(g.margin, 23);
        QCOMPARE(g.row_max_h, 236);
        QCOMPARE(g.row_gap, 18);
        // Sides of zero or less become 1 pixel.
        const PageGeometry z = page_geometry(0, -5, 1200);
        QCOMPARE(z.pw, 1);
        QCOMPARE(z.ph, 1);
        QCOMPARE(z.margin, 0);
    }

    void mm_to_px_rounds()
    {
        QCOMPARE(mm_to_px(25.4, 1200), 1200);
        QCOMPARE(mm_to_px(1.0, 1200), 47);   // 47.24
        QCOMPARE(mm_to_px(1.0, 300), 12);    // 11.81
    }

    void fit_block_data()
    {
        QTest::addColumn<QSize>("image");
        QTest::addColumn<int>("max_h");
        QTest::addColumn<QSize>("drawn");
        // Filling the width would make it 2842 high, so the height decides: 610 x 2383 / 190 =
        // 7650.7, cut to 7650.
        QTest::newRow("height-bound header") << QSize(610, 190) << 2383 << QSize(7650, 2383);
        // Here the full width fits: 49 x 9125 / 600 = 745.2, under the limit of 926.
        QTest::newRow("width-bound title") << QSize(600, 49) << 926 << QSize(9125, 745);
        QTest::newRow("empty") << QSize(0, 49) << 926 << QSize();
    }
    void fit_block()
    {
        QFETCH(QSize, image);
        QFETCH(int, max_h);
        QFETCH(QSize, drawn);
        // The qualifier is needed because the slot of the same name hides the function.
        QCOMPARE(pdf_layout::fit_block(image, A4.avail_w, max_h), drawn);
    }

    void fit_row_data()
    {
        QTest::addColumn<QSize>("image");
        QTest::addColumn<QSize>("drawn");
        QTest::newRow("screen row, 40 mm high") << QSize(640, 160) << QSize(7560, 1890);
        // The width is reached first: 160 x 9125 / 1200 = 1216.67, cut to 1216.
        QTest::newRow("wide row, full width") << QSize(1200, 160) << QSize(9125, 1216);
        QTest::newRow("empty") << QSize(640, 0) << QSize();
        // Products that come out a hair below a whole number keep their integer part.
        QTest::newRow("width 9124.999999999998") << QSize(548, 100) << QSize(9124, 1665);
        // The numbers follow a fit in two steps: full width first, 2090 high (2090.83), then down
        // to 1890, which makes the width 9125 x 1890 / 2090 = 8251.79. A single scale of 1890 /
        // 140 would give 8248.
        QTest::newRow("height 1889.9999999999998") << QSize(611, 140) << QSize(8251, 1889);
    }
    void fit_row()
    {
        QFETCH(QSize, image);
        QFETCH(QSize, drawn);
        QCOMPARE(pdf_layout::fit_row(image, A4.avail_w, A4.row_max_h), drawn);
    }

    void flow_places_header_title_rows()
    {
        PageFlow flow(A4);
        // Centred in the available width: 396 + (9125 - 7650) / 2 = 1133.
        QCOMPARE(flow.place_block({610, 190}, A4.header_max_h), QRect(1133, 396, 7650, 2383));
        // The top is margin, header and gap: 396 + 2383 + 99 = 2878. The first row follows
        // likewise at 2878 + 745 + 99 = 3722.
        QCOMPARE(flow.place_block({600, 49}, A4.title_max_h), QRect(396, 2878, 9125, 745));
        const auto first = flow.place_row({640, 160});
        QVERIFY(first);
        QVERIFY(!first->new_page);
        QCOMPARE(first->rect, QRect(1178, 3722, 7560, 1890));
        // The step from row to row is height plus gap, 1890 + 142 = 2032.
        QCOMPARE(flow.place_row({640, 160})->rect.top(), 3722 + 2032);
    }

    // 40 mm rows with 3 mm between: 4 rows under header and title, 6 on every later page.
    void flow_pages_twenty_rows()
    {
        PageFlow flow(A4);
        flow.place_block({610, 190}, A4.header_max_h);
        flow.place_block({600, 49}, A4.title_max_h);
        // The first page exists before a row is placed, so the count starts with one entry.
        std::vector<int> rows_per_page(1, 0);
        for (int i = 0; i < 20; ++i) {
            const auto p = flow.place_row({640, 160});
            QVERIFY(p);
            if (p->new_page) {
                // A row that opens a page starts at the margin, with no gap above it.
                QCOMPARE(p->rect.top(), A4.margin);
                rows_per_page.push_back(0);
            }
            // QRect::bottom() is the last row of pixels inside, top + height - 1, hence the strict
            // comparison.
            QVERIFY(p->rect.bottom() < A4.margin + A4.avail_h);
            ++rows_per_page.back();
        }
        // The page ends at 13637. A fifth row on page one would start at 11850 and end at 13740, a
        // seventh on a later page at 14478. The parentheses keep the macro from splitting the list
        // at its commas.
        QCOMPARE(rows_per_page, (std::vector<int>{4, 6, 6, 4}));
        QCOMPARE(flow.page_count(), 4);
    }

    void flow_skips_empty_images()
    {
        PageFlow flow(A4);
        QVERIFY(!flow.place_block({}, A4.header_max_h));
        QVERIFY(!flow.place_row({}));
        // The empty pictures took no space and left no gap.
        QCOMPARE(flow.place_row({640, 160})->rect.top(), A4.margin);
    }

    // A sheet lower than one row: each row on its own page, and no page left blank.
    void flow_rows_taller_than_page()
    {
        const PageGeometry g = page_geometry(1000, 500, 1200);
        PageFlow flow(g);
        const auto a = flow.place_row({100, 400});
        // The first row stays on the page that is still empty, although it is too tall for it; a
        // break here would leave a blank page.
        QVERIFY(!a->new_page);
        QCOMPARE(a->rect.top(), g.margin);
        QVERIFY(flow.place_row({100, 400})->new_page);
        QVERIFY(flow.place_row({100, 400})->new_page);
        QCOMPARE(flow.page_count(), 3);
    }

    void default_name_data()
    {
        QTest::addColumn<bool>("has_editor");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("gpx");
        QTest::addColumn<QString>("name");
        QTest::newRow("title") << true << "Giro" << "track" << "Giro.pdf";
        // An empty title is still a title: only a missing editor brings in the gpx name, and then
        // the fixed one.
        QTest::newRow("empty title") << true << "" << "track" << ".pdf";
        QTest::newRow("no editor, gpx name") << false << "" << "track" << "track.pdf";
        QTest::newRow("no editor, no gpx") << false << "" << "" << "roadbook.pdf";
    }
    void default_name()
    {
        QFETCH(bool, has_editor);
        QFETCH(QString, title);
        QFETCH(QString, gpx);
        QFETCH(QString, name);
        const std::optional<QString> t = has_editor ? std::optional<QString>(title) : std::nullopt;
        QCOMPARE(default_pdf_name(t, gpx), name);
    }

    void suffix_data()
    {
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<QString>("path");
        QTest::newRow("plain") << "giro" << "giro.pdf";
        // The suffix is recognised in either case and the chosen spelling is kept.
        QTest::newRow("upper case kept") << "GIRO.PDF" << "GIRO.PDF";
        QTest::newRow("mixed case kept") << "/tmp/a.Pdf" << "/tmp/a.Pdf";
        QTest::newRow("other extension") << "a.pdf.txt" << "a.pdf.txt.pdf";
        // The dot belongs to the suffix, so the bare word gets one too.
        QTest::newRow("bare word pdf") << "pdf" << "pdf.pdf";
    }
    void suffix()
    {
        QFETCH(QString, chosen);
        QFETCH(QString, path);
        QCOMPARE(with_pdf_suffix(chosen), path);
    }

    void title_hint_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<bool>("hint");
        QTest::newRow("placeholder") << "Inserire un nome al roadbook" << true;
        // Shorter than the placeholder and in capitals: neither case nor the full wording is
        // required.
        QTest::newRow("upper case") << "INSERIRE UN NOME" << true;
        QTest::newRow("real title") << "Giro" << false;
        QTest::newRow("empty") << "" << false;
    }
    void title_hint()
    {
        QFETCH(QString, title);
        QFETCH(bool, hint);
        QCOMPARE(title_needs_hint(title), hint);
    }
};

QTEST_GUILESS_MAIN(TstPdfLayout)
#include "tst_pdf_layout.moc"
