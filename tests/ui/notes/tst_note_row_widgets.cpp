// Tests of the note row: geometry, fonts, highlight styles, column A presses, the length limit.
#include "ui/diagram/vector_canvas.h"
#include "ui/notes/note_row.h"

#include <QAbstractTextDocumentLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextLayout>
#include <QtTest>

#include <memory>

namespace {

// Builds real note rows inside shown host widgets and checks what they measure, draw and accept.
// The fonts and sizes made here go into every row, so the expected pixels and points further down
// follow from these numbers. Most tests make a ShownRow, which lays the row out, waits until it is
// on screen and records presses on column A. They then compare geometry, style sheets, grabbed
// pixels or editor contents. The test of stored texts builds its own host, because there the text
// may have to be set before the first layout.
NoteRowFonts window_fonts()
{
    NoteRowFonts f;
    f.prog = 28;
    f.parz = 20;
    f.num = 18;
    f.cap_btm = 14;
    f.coord_btm = 14;
    f.cap_hdr_scale = 0.7;
    f.cap_hdr_h = 32;
    f.text_min_h = 72;
    f.text_max_len = 50;
    return f;
}

// Only the height is set. The widths the geometry test expects come from the defaults of
// NoteRowSizes.
NoteRowSizes window_sizes()
{
    NoteRowSizes s;
    s.note_h = 160;
    return s;
}

// A row inside a shown host of the given width, laid out.
struct ShownRow {
    // The host owns the row as a child widget, so the row goes when this member is destroyed and
    // is not deleted by hand.
    QWidget host;
    NoteRow *row = nullptr;
    std::vector<int> clicks;

    explicit ShownRow(int num = 1, double prog = 0.0, double parz = 0.0, int width = 700)
    {
        auto *lay = new QHBoxLayout(&host);
        lay->setContentsMargins(0, 0, 0, 0);
        // The callback keeps a pointer to this object and appends the number of the pressed row to
        // clicks, so a test can check both how often it ran and with what.
        row = new NoteRow(num, prog, parz, window_fonts(), window_sizes(),
                          [this](int n) { clicks.push_back(n); }, &host);
        lay->addWidget(row);
        host.resize(width, 200);
        host.show();
        // Positions and widths are only meaningful once the host has been shown and its layout has
        // run.
        QVERIFY(QTest::qWaitForWindowExposed(&host));
    }

    // Finds a label of column A by its text and returns null when there is none. The number box is
    // left out because its text could equal the one sought. When two labels show the same text,
    // the first one found is returned.
    QLabel *label_with_text(const QString &text) const
    {
        for (QLabel *l : row->colA()->findChildren<QLabel *>())
            if (l->text() == text && l != row->box_num())
                return l;
        return nullptr;
    }
};

// The sheet of a number box without the recent mark. It is expected both at construction and after
// set_recent(false), so the two must be identical strings.
const QString BOX_PLAIN = QStringLiteral("QLabel { border:1px solid #444; border-radius:4px; padding:2px 6px; }");

} // namespace

// Qt Test runs each private slot as a test. A slot ending in _data fills a table first, and the
// slot of the same name without that ending then runs once per row, reading its columns with
// QFETCH.
class TestNoteRow : public QObject {
    Q_OBJECT

private slots:
    void geometry();
    void fonts_data();
    void fonts();
    void distances_fit_their_room_data();
    void distances_fit_their_room();
    void texts_at_construction();
    void highlight_states_data();
    void highlight_states();
    void states_are_independent();
    void column_a_press_data();
    void column_a_press();
    void hidden_cap_header_keeps_text_in_place();
    void length_limit_data();
    void length_limit();
    void stored_text_lines_whole_data();
    void stored_text_lines_whole();
    void font_of();
};

void TestNoteRow::geometry()
{
    // 602 px is the exact sum of the parts: 120 + 1 + 220 + 1 + 260. With no spare width, every x
    // position below is fixed.
    ShownRow r(7, 12.3, 0.4, 602);
    NoteRow *row = r.row;
    QCOMPARE(row->objectName(), QStringLiteral("note-row"));
    QCOMPARE(row->height(), 160);
    QCOMPARE(row->colA()->objectName(), QStringLiteral("col-a"));
    QCOMPARE(row->colA()->width(), 120);
    QCOMPARE(row->sep1()->width(), 1);
    QCOMPARE(row->sep2()->width(), 1);
    // One pixel less than the row's 160, whose style sheet has a 1 px bottom border.
    QCOMPARE(row->canvasB()->size(), QSize(220, 159));
    QCOMPARE(row->box_num()->width(), 54);
    QCOMPARE(row->cap_slot()->height(), 32);
    QCOMPARE(row->desc_edit()->objectName(), QStringLiteral("DescEdit"));
    // Column order and the minimum width of a row.
    QCOMPARE(row->colA()->x(), 0);
    // Each x is the previous x plus the previous width: 0 + 120 = 120, 120 + 1 = 121, 121 + 220 =
    // 341, 341 + 1 = 342.
    QCOMPARE(row->sep1()->x(), 120);
    QCOMPARE(row->canvasB()->x(), 121);
    QCOMPARE(row->sep2()->x(), 341);
    QWidget *colC = row->cap_slot()->parentWidget();
    QCOMPARE(colC->x(), 342);
    QCOMPARE(colC->width(), 260);
    // The host was given exactly this width, so the row is tested at its minimum.
    QCOMPARE(row->minimumSizeHint().width(), 602);

    // The editor holds two lines of its own font, never less than 72 px.
    const int two = 2 * QFontMetrics(row->desc_edit()->font()).lineSpacing() + 8;
    // The height depends on the font's metrics on the machine: a line spacing of 30 gives 68, so
    // 72 applies, while 35 gives 78.
    QCOMPARE(row->desc_edit()->height(), std::max(72, two));
    QVERIFY(row->desc_edit()->isReadOnly());
    QVERIFY(!row->desc_edit()->acceptRichText());
    QCOMPARE(row->desc_edit()->wordWrapMode(), QTextOption::WrapAtWordBoundaryOrAnywhere);
    QCOMPARE(row->desc_edit()->document()->defaultTextOption().alignment(), Qt::AlignHCenter);
    // With both scroll bars off the user gets no bar to reach text outside the editor, which is
    // why stored_text_lines_whole checks that every line fits.
    QCOMPARE(row->desc_edit()->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    QCOMPARE(row->desc_edit()->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
}

void TestNoteRow::fonts_data()
{
    QTest::addColumn<QString>("part");
    QTest::addColumn<int>("points");
    QTest::addColumn<int>("weight");
    // The sizes are those of window_fonts() or derived from them. The cap header's 20 is in line
    // with 28 * 0.7 = 19.6, and the text's 18 is the partial's 20 less 2. The two bottom labels
    // are given 14 but expected at 11 and 10.
    QTest::newRow("progressive") << "prog" << 28 << int(QFont::Bold);
    QTest::newRow("partial") << "parz" << 20 << int(QFont::Normal);
    QTest::newRow("number") << "num" << 18 << int(QFont::DemiBold);
    QTest::newRow("cap header") << "cap_hdr" << 20 << int(QFont::Bold);
    QTest::newRow("text") << "text" << 18 << int(QFont::Normal);
    QTest::newRow("small cap") << "cap_small" << 11 << int(QFont::Normal);
    QTest::newRow("coordinates") << "coord" << 10 << int(QFont::Normal);
}

void TestNoteRow::fonts()
{
    QFETCH(QString, part);
    QFETCH(int, points);
    QFETCH(int, weight);
    // The two distances differ, so their texts "1.25" and "0.50" each pick out one label.
    ShownRow r(3, 1.25, 0.5);
    QFont f;
    if (part == "prog")
        f = r.label_with_text("1.25")->font();
    else if (part == "parz")
        f = r.label_with_text("0.50")->font();
    else if (part == "num")
        f = r.row->box_num()->font();
    else if (part == "cap_hdr")
        f = r.row->cap_hdr()->font();
    else if (part == "text")
        f = r.row->desc_edit()->font();
    else if (part == "cap_small")
        f = r.row->cap_small()->font();
    else
        f = r.row->coord_lbl()->font();
    if (part == "parz")
        QVERIFY(f.pointSize() <= points);  // steps down when the value is wider than its room
    else
        QCOMPARE(f.pointSize(), points);
    QCOMPARE(int(f.weight()), weight);
    QCOMPARE(f.hintingPreference(), QFont::PreferFullHinting);
    QVERIFY(f.styleStrategy() & QFont::PreferAntialias);
}

void TestNoteRow::distances_fit_their_room_data()
{
    QTest::addColumn<double>("km_prog");
    QTest::addColumn<double>("km_parz");
    QTest::newRow("short") << 1.25 << 0.5;
    // Both labels show the same text here, so a search by text alone cannot tell them apart.
    QTest::newRow("two-digit partial") << 24.96 << 24.96;
    QTest::newRow("long stage") << 1234.56 << 987.65;
}

void TestNoteRow::distances_fit_their_room()
{
    QFETCH(double, km_prog);
    QFETCH(double, km_parz);
    ShownRow r(3, km_prog, km_parz);
    const QString prog = QString::number(km_prog, 'f', 2);
    const QString parz = QString::number(km_parz, 'f', 2);
    const QLabel *lp = r.label_with_text(prog);
    const QLabel *lz = r.label_with_text(parz == prog ? prog : parz);
    // Checked before the labels are dereferenced: a null means the row shows the value in another
    // format than two decimals.
    QVERIFY(lp && lz);
    // Every digit is on screen: each value fits the width its label really has.
    QVERIFY2(QFontMetrics(lp->font()).horizontalAdvance(prog) <= lp->contentsRect().width(),
             qPrintable(QString("%1 at %2 pt in %3 px").arg(prog).arg(lp->font().pointSize()).arg(lp->width())));
    // Goes through all the labels rather than using lz, since with equal distances lz is the same
    // label as lp. The progressive one is bold and has been checked above, so skipping bold labels
    // leaves the partial one.
    for (const QLabel *l : r.row->colA()->findChildren<QLabel *>()) {
        if (l->text() != parz || l == r.row->box_num() || l->font().bold())
            continue;
        QVERIFY2(QFontMetrics(l->font()).horizontalAdvance(parz) <= l->contentsRect().width(),
                 qPrintable(QString("%1 at %2 pt in %3 px").arg(parz).arg(l->font().pointSize()).arg(l->width())));
    }
    QVERIFY(lp->font().pointSize() <= 28);
    // Below 10 the text has four characters, such as 1.25, and must keep the full 28 points.
    // Longer values such as 1234.56 may go lower, but never above 28.
    if (km_prog < 10)
        QCOMPARE(lp->font().pointSize(), 28);  // the nominal size wherever it fits
}

void TestNoteRow::texts_at_construction()
{
    ShownRow r(1, 0.0, 0.0);
    // Zero distances are written out as 0.00, not left blank.
    QVERIFY(r.label_with_text("0.00"));
    QCOMPARE(r.row->box_num()->text(), QStringLiteral("1"));
    QCOMPARE(r.row->cap_small()->text(), QStringLiteral("60\u00BA"));
    QCOMPARE(r.row->coord_lbl()->text(), QStringLiteral("\u2014    \u2014"));
    // isHidden() tells whether the label itself was hidden, whatever the state of its parents.
    QVERIFY(r.row->cap_hdr()->isHidden());
    QVERIFY(r.row->desc_edit()->toPlainText().isEmpty());
    QCOMPARE(r.row->box_num()->styleSheet(), BOX_PLAIN);
    QCOMPARE(r.row->cap_hdr()->styleSheet(), QStringLiteral("color:#e60000;"));
    // Sheets are compared character by character. This one has a space after "border-bottom:",
    // while the one set by set_selected(false) has none, so the two expected strings are not
    // interchangeable.
    QCOMPARE(r.row->styleSheet(), QStringLiteral("#note-row { border-bottom: 1px solid #bdbdbd; }"));
}

void TestNoteRow::highlight_states_data()
{
    QTest::addColumn<QString>("state");
    QTest::addColumn<bool>("on");
    QTest::addColumn<QString>("sheet");
    const QString recent = QStringLiteral(
        "QLabel { border:2px solid #ff9800; border-radius:4px; padding:2px 6px; background:#fff3e0; "
        "color:#e65100; }");
    QTest::newRow("recent") << "recent" << true << recent;
    QTest::newRow("not recent") << "recent" << false << BOX_PLAIN;
    // The #note-row selector limits the yellow to the row widget itself, so the child widgets do
    // not take the rule as their own.
    QTest::newRow("selected") << "selected" << true
                              << "#note-row { background:#fff9c4; border-bottom:1px solid #bdbdbd; }";
    QTest::newRow("not selected") << "selected" << false << "#note-row { border-bottom:1px solid #bdbdbd; }";
    QTest::newRow("short") << "short" << true << "background:#e3f2fd;";
    // Transparent rather than a colour, so that the row's own background shows through column A
    // when it is selected.
    QTest::newRow("not short") << "short" << false << "background:transparent;";
}

void TestNoteRow::highlight_states()
{
    QFETCH(QString, state);
    QFETCH(bool, on);
    QFETCH(QString, sheet);
    ShownRow r;
    // Switched the other way first, so the expected sheet is a real replacement.
    if (state == "recent") {
        r.row->set_recent(!on);
        r.row->set_recent(on);
        QCOMPARE(r.row->box_num()->styleSheet(), sheet);
    } else if (state == "selected") {
        r.row->set_selected(!on);
        r.row->set_selected(on);
        QCOMPARE(r.row->styleSheet(), sheet);
    } else {
        r.row->set_short(!on);
        r.row->set_short(on);
        QCOMPARE(r.row->colA()->styleSheet(), sheet);
    }
}

void TestNoteRow::states_are_independent()
{
    ShownRow r;
    // All three states are on at once, each with its own style sheet on a different widget. The
    // pixels show whether one paints over another.
    r.row->set_short(true);
    r.row->set_recent(true);
    r.row->set_selected(true);
    QTest::qWait(20);
    // grab() renders the row with its children, so the image holds what the stacked sheets give
    // together.
    const QImage img = r.row->grab().toImage();
    // Column A light blue inside a yellow row, the number box pale orange.
    QCOMPARE(img.pixelColor(4, 40), QColor("#e3f2fd"));
    QCOMPARE(img.pixelColor(r.row->width() - 5, 10), QColor("#fff9c4"));
    // The recent box has a 2 px border and 6 px of side padding, so its text starts at x = 8. The
    // point (6, 4) lies inside the border and left of the digits, where only the background is
    // painted.
    const QPoint box = r.row->box_num()->mapTo(r.row, QPoint(6, 4));
    QCOMPARE(img.pixelColor(box), QColor("#fff3e0"));

    r.row->set_selected(false);
    QTest::qWait(20);
    const QImage plain = r.row->grab().toImage();
    QCOMPARE(plain.pixelColor(4, 40), QColor("#e3f2fd"));
    // The unselected sheet sets no background, so the colour depends on the palette and the test
    // can only say that it is not the yellow.
    QVERIFY(plain.pixelColor(r.row->width() - 5, 10) != QColor("#fff9c4"));
}

void TestNoteRow::column_a_press_data()
{
    QTest::addColumn<int>("button");
    QTest::addColumn<QString>("where");
    // Any of the three buttons counts, and a press on a child label or on the number box must
    // count like one on the blank part of the column.
    QTest::newRow("left on blank") << int(Qt::LeftButton) << "blank";
    QTest::newRow("right on blank") << int(Qt::RightButton) << "blank";
    QTest::newRow("middle on the distance") << int(Qt::MiddleButton) << "distance";
    QTest::newRow("left on the number box") << int(Qt::LeftButton) << "box";
}

void TestNoteRow::column_a_press()
{
    QFETCH(int, button);
    QFETCH(QString, where);
    ShownRow r(4, 2.0, 1.0);
    QWidget *target = r.row->colA();
    // The middle of the column, which is 120 px wide and 160 high. For the other targets the point
    // is in the child's own coordinates.
    QPoint at(60, 80);
    if (where != "blank") {
        target = where == "box" ? static_cast<QWidget *>(r.row->box_num())
                                : static_cast<QWidget *>(r.label_with_text("2.00"));
        at = target->rect().center();
    }
    QTest::mousePress(target, Qt::MouseButton(button), {}, at);
    // Exactly one call with the row's number 4. A press handled by both the child and the column
    // would give two entries.
    QCOMPARE(r.clicks, std::vector<int>{4});

    // A press elsewhere in the row is not column A's.
    QTest::mousePress(r.row->coord_lbl(), Qt::LeftButton);
    QCOMPARE(r.clicks.size(), size_t(1));
}

void TestNoteRow::hidden_cap_header_keeps_text_in_place()
{
    ShownRow r;
    // The header starts hidden, so this is the editor's position without it.
    const int y_hidden = r.row->desc_edit()->y();
    QCOMPARE(r.row->cap_slot()->height(), 32);
    r.row->cap_hdr()->setText(QStringLiteral("CAP 12\u00BA  km 3.46"));
    r.row->cap_hdr()->show();
    // Lets the layout react to the shown header. Without it the editor's position could be
    // compared before any move had taken place.
    QApplication::processEvents();
    QCOMPARE(r.row->desc_edit()->y(), y_hidden);
    QCOMPARE(r.row->cap_slot()->height(), 32);
    // The 32 px of the slot are reserved even while the header is hidden, with at least 6 px more
    // above the editor.
    QVERIFY(y_hidden >= 6 + 32);
}

void TestNoteRow::length_limit_data()
{
    QTest::addColumn<QString>("before");
    QTest::addColumn<int>("cursor");
    QTest::addColumn<QString>("inserted");
    QTest::addColumn<QString>("after");
    QTest::addColumn<int>("cursor_after");
    // A text already at the limit, in two letters so that it shows which end loses characters.
    const QString fifty = QString(25, 'a') + QString(25, 'b');
    QTest::newRow("typed at the end") << fifty << 50 << "XYZ" << fifty << 50;
    // The inserted text stays and the end of the whole text is cut: 10 + 3 + 15 + 22 = 50, so
    // three b's are lost. The cursor stands after the insertion, at 10 + 3.
    QTest::newRow("typed in the middle")
        << fifty << 10 << "XYZ" << (QString(10, 'a') + "XYZ" + QString(15, 'a') + QString(22, 'b')) << 13;
    // Only five characters fit after the 45. In a text that has to be cut the line break becomes a
    // space, giving "uno d", whereas the next row keeps its break because nothing is cut.
    QTest::newRow("pasted lines over the limit")
        << fifty.left(45) << 45 << "uno\ndue\r\ntre"
        << (fifty.left(45) + "uno d") << 50;
    QTest::newRow("line break within the limit kept")
        << QString("abc") << 3 << "\ndef" << QString("abc\ndef") << 7;
    QTest::newRow("exactly fifty") << fifty.left(49) << 49 << "c" << (fifty.left(49) + "c") << 50;
    // Characters, not UTF-16 units: U+1F600 is one character in two units.
    const QString smile = QString::fromUcs4(U"\U0001F600");
    // 49 letters and one emoji are 50 characters, so nothing is cut. Cursor positions count UTF-16
    // units, hence 49 + 2 = 51.
    QTest::newRow("outside the BMP counts once")
        << fifty.left(49) << 49 << smile << (fifty.left(49) + smile) << 51;
    // 48 letters and two emoji reach 50 characters, so the "c" is dropped. The cursor ends at 48 +
    // 4 = 52.
    QTest::newRow("a pair is cut whole")
        << fifty.left(48) << 48 << (smile + smile + "c") << (fifty.left(48) + smile + smile) << 52;
}

void TestNoteRow::length_limit()
{
    QFETCH(QString, before);
    QFETCH(int, cursor);
    QFETCH(QString, inserted);
    QFETCH(QString, after);
    QFETCH(int, cursor_after);
    ShownRow r;
    QTextEdit *e = r.row->desc_edit();
    e->setPlainText(before);
    // A new row's editor is read-only, so this puts it in the state in which a user types.
    e->setReadOnly(false);
    QTextCursor c = e->textCursor();
    c.setPosition(cursor);
    // textCursor() returns a copy, so the moved cursor has to be set back or the insertion would
    // go to the old position.
    e->setTextCursor(c);
    e->insertPlainText(inserted);
    QCOMPARE(e->toPlainText(), after);
    QCOMPARE(e->textCursor().position(), cursor_after);
}

// Lines `text` takes laid out alone in `font` at `width` with the editor's margins.
static int lines_needed(const QString &text, const QFont &font, int width, qreal margin)
{
    // A document of its own gives the count at the font passed in, independent of any smaller size
    // the row has chosen for its editor.
    QTextDocument doc;
    doc.setDefaultFont(font);
    doc.setDocumentMargin(margin);
    QTextOption opt(Qt::AlignHCenter);
    opt.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    doc.setDefaultTextOption(opt);
    doc.setPlainText(text);
    doc.setTextWidth(width);
    (void)doc.size();  // lays the whole document out
    int lines = 0;
    // Each paragraph is a block with its own layout, so the counts are added: "Uno\nDue\nTre"
    // gives 1 + 1 + 1 = 3.
    for (QTextBlock b = doc.begin(); b.isValid(); b = b.next())
        lines += b.layout()->lineCount();
    return lines;
}

// A text from the roadbook that needs more than two lines shows every line whole, when the
// row is filled before its first layout (a new row) and after it (a row filled again, as the
// list and the printed page do); one that fits keeps the editor's font.
void TestNoteRow::stored_text_lines_whole_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("lines");
    QTest::addColumn<bool>("filled_after_layout");
    const QString one = QStringLiteral("Dritto");
    const QString two = QStringLiteral("A destra al bivio, poi dritto per 300 m");
    const QString breaks = QStringLiteral("Uno\nDue\nTre");
    // One word without a place to break, so it wraps between letters. It is the case with the most
    // lines, four at the nominal size.
    const QString wide = QString(50, QLatin1Char('W'));
    for (bool after : {false, true}) {
        const char *when = after ? "filled again" : "new row";
        QTest::addRow("one line, %s", when) << one << 1 << after;
        QTest::addRow("two lines, %s", when) << two << 2 << after;
        QTest::addRow("three lines by breaks, %s", when) << breaks << 3 << after;
        QTest::addRow("fifty wide letters, %s", when) << wide << 4 << after;
    }
}

void TestNoteRow::stored_text_lines_whole()
{
    QFETCH(QString, text);
    QFETCH(int, lines);
    QFETCH(bool, filled_after_layout);
    // ShownRow shows its host at once, which would leave no moment to fill the row before its
    // first layout.
    QWidget host;
    auto *lay = new QHBoxLayout(&host);
    lay->setContentsMargins(0, 0, 0, 0);
    auto *row = new NoteRow(1, 0.0, 0.0, window_fonts(), window_sizes(), {}, &host);
    lay->addWidget(row);
    host.resize(700, 200);
    if (!filled_after_layout)
        row->set_text(text);
    host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&host));
    if (filled_after_layout)
        row->set_text(text);
    QTextEdit *e = row->desc_edit();
    // The editor's own size, 20 - 2 = 18 points, matching the text row in fonts_data().
    const QFont nominal = NoteRow::_font_of(window_fonts().parz - 2);
    // The viewport is the area where text is really drawn, so it is the room every line has to fit
    // in.
    const QSize room = e->viewport()->size();
    // The case is what it says: that many lines at the editor's own size.
    QCOMPARE(lines_needed(text, nominal, room.width(), e->document()->documentMargin()), lines);

    // The text must come through unchanged: fitting is done by the font, not by shortening.
    QCOMPARE(e->toPlainText(), text);
    QTextDocument *doc = e->document();
    for (QTextBlock b = doc->begin(); b.isValid(); b = b.next()) {
        const QRectF block = doc->documentLayout()->blockBoundingRect(b);
        const QTextLayout *tl = b.layout();
        for (int i = 0; i < tl->lineCount(); ++i) {
            // A line's rectangle is relative to its block, so it is moved by the block's corner to
            // get document coordinates comparable with the viewport.
            const QRectF line = tl->lineAt(i).rect().translated(block.topLeft());
            QVERIFY2(line.top() >= 0 && line.bottom() <= room.height() && line.right() <= room.width(),
                     qPrintable(QString("line %1 of \"%2\" at %3..%4 px in %5 px, %6 pt")
                                    .arg(i).arg(b.text()).arg(line.top()).arg(line.bottom()).arg(room.height())
                                    .arg(e->font().pointSizeF())));
        }
    }
    // Up to two lines the font must be exactly the nominal one. Beyond that it must be strictly
    // smaller, compared in fractional points because the size need not be whole.
    if (lines <= 2)
        QCOMPARE(e->font(), nominal);
    else
        QVERIFY(e->font().pointSizeF() < nominal.pointSizeF());
}

void TestNoteRow::font_of()
{
    // The QFont form keeps family, size, weight and italics of the font it is given and sets the
    // hinting. The form taking a size and a weight starts from the application's family.
    QFont given(QStringLiteral("Serif"), 13, QFont::Light);
    given.setItalic(true);
    const QFont copy = NoteRow::_font_of(given);
    QCOMPARE(copy.family(), given.family());
    QCOMPARE(copy.pointSize(), 13);
    QCOMPARE(copy.weight(), QFont::Light);
    QVERIFY(copy.italic());
    QCOMPARE(copy.hintingPreference(), QFont::PreferFullHinting);

    const QFont made = NoteRow::_font_of(17, QFont::DemiBold);
    QCOMPARE(made.family(), QApplication::font().family());
    QCOMPARE(made.pointSize(), 17);
    QCOMPARE(made.weight(), QFont::DemiBold);
    QVERIFY(made.styleStrategy() & QFont::PreferAntialias);
}

// Supplies a main() with the QApplication that widgets and QApplication::font() need.
QTEST_MAIN(TestNoteRow)
#include "tst_note_row_widgets.moc"
