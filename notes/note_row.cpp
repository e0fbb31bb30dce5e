// NoteRow: layout, fonts, highlight states and the text length limit of one note row.
#include "notes/note_row.h"

#include "app/text_units.h"

#include "diagram/vector_canvas.h"

#include <QApplication>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QSignalBlocker>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextOption>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

const QString NoteRow::BOX_STYLE =
    QStringLiteral("QLabel { border:1px solid #444; border-radius:4px; padding:2px 6px; }");
const QString NoteRow::BOX_STYLE_RECENT = QStringLiteral(
    "QLabel { border:2px solid #ff9800; border-radius:4px; padding:2px 6px; background:#fff3e0; "
    "color:#e65100; }");
const QString NoteRow::ROW_STYLE_INITIAL = QStringLiteral("#note-row { border-bottom: 1px solid #bdbdbd; }");
const QString NoteRow::ROW_STYLE = QStringLiteral("#note-row { border-bottom:1px solid #bdbdbd; }");
const QString NoteRow::ROW_STYLE_SELECTED =
    QStringLiteral("#note-row { background:#fff9c4; border-bottom:1px solid #bdbdbd; }");
const QString NoteRow::COL_A_STYLE = QStringLiteral("background:transparent;");
const QString NoteRow::COL_A_STYLE_SHORT = QStringLiteral("background:#e3f2fd;");

QString note_text_one_line(const QString &text)
{
    QString s = text;
    s.replace(QLatin1String("\r\n"), QLatin1String(" "));
    for (QChar &c : s)
        if (c == u'\n' || c == u'\r' || c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
            c = u' ';
    return s;
}

namespace {

// Column A reports every press, whatever the button, and keeps it from the widgets behind.
class ColumnA : public QFrame {
public:
    ColumnA(int num, std::function<void(int)> on_click, QWidget *parent)
        : QFrame(parent), _num(num), _on_click(std::move(on_click))
    {
    }

protected:
    void mousePressEvent(QMouseEvent *event) override
    {
        event->accept();
        if (_on_click)
            _on_click(_num);
    }

private:
    int _num;
    std::function<void(int)> _on_click;
};

int at_least(int v, int floor) { return std::max(v, floor); }

// A new layout asks its widget for a layout pass through a posted event, and Qt merges such a
// request by scanning every event already posted, which during a list rebuild grows with each
// row. A row is laid out when it is shown anyway: installed already invalidated, the layout
// asks for nothing until it is first activated.
template <class Layout> Layout *quiet_layout(QWidget *w)
{
    auto *l = new Layout();
    l->invalidate();
    w->setLayout(l);
    return l;
}

} // namespace

QFont NoteRow::_font_of(const QFont &font)
{
    QFont f(font);
    f.setHintingPreference(QFont::PreferFullHinting);
    f.setStyleStrategy(QFont::PreferAntialias);
    return f;
}

QFont NoteRow::_font_of(double point_size, int weight)
{
    QFont f(QApplication::font().family());
    f.setPointSizeF(point_size);
    f.setWeight(static_cast<QFont::Weight>(weight));
    return _font_of(f);
}

// A distance must never show with digits cut off: where the fixed column is narrower than the
// text in its nominal size (long stages, wide fallback fonts), the font steps down until the
// whole value fits.
static QFont fitted_to(QFont f, const QString &text, int width)
{
    const double nominal = f.pointSizeF();
    const int advance = QFontMetrics(f).horizontalAdvance(text);
    if (advance <= width)
        return f;
    // Text width grows about in proportion to the size: jump close to the fit first, then
    // step down whole points until it really fits (usually one or two measurements per row).
    const double guess = std::floor(f.pointSizeF() * width / advance);
    f.setPointSizeF(std::max(6.0, std::min(guess, f.pointSizeF() - 1.0)));
    while (f.pointSizeF() > 6.0 && QFontMetrics(f).horizontalAdvance(text) > width)
        f.setPointSizeF(f.pointSizeF() - 1.0);
    // The guess may undershoot by a point: keep the largest whole size that still fits.
    QFont up = f;
    up.setPointSizeF(f.pointSizeF() + 1.0);
    while (up.pointSizeF() < nominal && QFontMetrics(up).horizontalAdvance(text) <= width) {
        f = up;
        up.setPointSizeF(up.pointSizeF() + 1.0);
    }
    return f;
}

// Room for the distances inside column A (120 px less its 8 px side margins; the partial shares
// its line with the 54 px number box, 6 px apart).
static constexpr int COL_A_TEXT_W = 120 - 8 - 8;
static constexpr int PARTIAL_TEXT_W = COL_A_TEXT_W - 6 - 54;

NoteRow::NoteRow(int num, double km_prog, double km_parz, const NoteRowFonts &fonts,
                 const NoteRowSizes &sizes, std::function<void(int)> on_click_a, QWidget *parent)
    : QFrame(parent), _num(num), _text_max_len(fonts.text_max_len)
{
    // 1. The row.
    setObjectName(QStringLiteral("note-row"));
    setFrameShape(QFrame::NoFrame);
    setFixedHeight(sizes.note_h);
    setStyleSheet(ROW_STYLE_INITIAL);
    auto *row = quiet_layout<QHBoxLayout>(this);
    row->setContentsMargins(0, 0, 0, 1);
    row->setSpacing(0);

    // 2. Column A: progressive km on top, partial km and the number box below.
    colA = new ColumnA(num, std::move(on_click_a), this);
    colA->setObjectName(QStringLiteral("col-a"));
    colA->setFrameShape(QFrame::NoFrame);
    // Set before the column has children: a later change repolishes the whole column.
    colA->setStyleSheet(COL_A_STYLE);
    auto *av = quiet_layout<QVBoxLayout>(colA);
    av->setContentsMargins(8, 6, 8, 6);
    av->setSpacing(0);
    auto *lbl_prog = new QLabel(QString::number(km_prog, 'f', 2), colA);
    lbl_prog->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    lbl_prog->setFont(fitted_to(_font_of(fonts.prog, QFont::Bold), lbl_prog->text(), COL_A_TEXT_W));
    av->addWidget(lbl_prog, 1);
    auto *bottom = new QHBoxLayout();
    bottom->setContentsMargins(0, 0, 0, 0);
    bottom->setSpacing(6);
    auto *lbl_parz = new QLabel(QString::number(km_parz, 'f', 2), colA);
    lbl_parz->setAlignment(Qt::AlignLeft | Qt::AlignBottom);
    lbl_parz->setFont(fitted_to(_font_of(fonts.parz), lbl_parz->text(), PARTIAL_TEXT_W));
    bottom->addWidget(lbl_parz, 1);
    box_num = new QLabel(QString::number(num), colA);
    box_num->setAlignment(Qt::AlignCenter);
    box_num->setFont(_font_of(fonts.num, QFont::DemiBold));
    box_num->setFixedWidth(54);
    box_num->setStyleSheet(BOX_STYLE);
    bottom->addWidget(box_num, 0);
    av->addLayout(bottom);

    // 3.-5. Separators around the diagram.
    sep1 = new QFrame(this);
    sep1->setStyleSheet(QStringLiteral("background:#dddddd;"));
    canvasB = new VectorCanvas(this);
    sep2 = new QFrame(this);
    sep2->setStyleSheet(QStringLiteral("background:#dddddd;"));

    // 6. Column C: CAP slot, text, rule, foot line.
    auto *colC = new QFrame(this);
    colC->setStyleSheet(QStringLiteral("background:transparent;"));
    auto *cv = quiet_layout<QVBoxLayout>(colC);
    cv->setContentsMargins(10, 6, 10, 6);
    cv->setSpacing(4);

    // The slot keeps its height with the header hidden, so the text never moves.
    cap_slot = new QFrame(colC);
    cap_slot->setFixedHeight(fonts.cap_hdr_h);
    cap_slot->setStyleSheet(QStringLiteral("background:transparent; margin:0; padding:0;"));
    auto *sh = quiet_layout<QHBoxLayout>(cap_slot);
    sh->setContentsMargins(0, 0, 0, 0);
    sh->setSpacing(0);
    cap_hdr = new QLabel(QString(), cap_slot);
    cap_hdr->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    cap_hdr->setStyleSheet(QStringLiteral("color:#e60000;"));
    const int hdr_pt = at_least(static_cast<int>(std::nearbyint(fonts.prog * fonts.cap_hdr_scale)), 8);
    cap_hdr->setFont(_font_of(hdr_pt, QFont::Bold));
    cap_hdr->hide();
    sh->addWidget(cap_hdr);
    cv->addWidget(cap_slot, 0);

    // Built outside the window and moved into place once its scroll bars and frame are set: a
    // scroll area made inside the styled note area has every part of it consult the style
    // sheets at each of these steps, which costs more than the one move.
    desc_edit = new QTextEdit();
    desc_edit->setObjectName(QStringLiteral("DescEdit"));
    desc_edit->setAcceptRichText(false);
    desc_edit->setReadOnly(true);
    desc_edit->setPlaceholderText(QString());
    desc_edit->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    desc_edit->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    desc_edit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    desc_edit->setFrameShape(QFrame::NoFrame);
    desc_edit->setParent(colC);
    desc_edit->setAlignment(Qt::AlignHCenter);
    // The editor lays its text out when it gets its real width, at its first showing; the
    // alignment above set a provisional page width, at which the font, the text option and
    // the note's text would each be laid out once more for nothing.
    desc_edit->document()->setPageSize(QSizeF(0, 0));
    QTextOption opt = desc_edit->document()->defaultTextOption();
    opt.setAlignment(Qt::AlignHCenter);
    desc_edit->document()->setDefaultTextOption(opt);
    desc_edit->setFont(_font_of(at_least(fonts.parz - 2, 8)));
    // Room for exactly two lines of the editor's own font.
    const int two_lines = 2 * QFontMetrics(desc_edit->font()).lineSpacing() + 8;
    desc_edit->setFixedHeight(std::max(fonts.text_min_h, two_lines));
    connect(desc_edit, &QTextEdit::textChanged, this, &NoteRow::_enforce_maxlen);
    cv->addWidget(desc_edit, 0);

    auto *rule = new QFrame(colC);
    rule->setFixedHeight(1);
    rule->setStyleSheet(QStringLiteral("background:#222;"));
    cv->addWidget(rule, 0);

    auto *foot = new QHBoxLayout();
    foot->setContentsMargins(0, 0, 0, 0);
    foot->setSpacing(12);
    cap_small = new QLabel(QStringLiteral("60º"), colC);
    cap_small->setFont(_font_of(at_least(fonts.cap_btm - 3, 9)));
    foot->addWidget(cap_small);
    foot->addStretch(1);
    coord_lbl = new QLabel(QStringLiteral("—    —"), colC);
    coord_lbl->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    coord_lbl->setFont(_font_of(at_least(fonts.coord_btm - 4, 9)));
    foot->addWidget(coord_lbl);
    cv->addLayout(foot, 0);

    // 7. Widths and policies: a row needs at least 120 + 1 + 220 + 1 + 260 px.
    colA->setFixedWidth(120);
    colA->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    canvasB->setFixedWidth(220);
    canvasB->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    sep1->setFixedWidth(1);
    sep2->setFixedWidth(1);
    colC->setMinimumWidth(260);
    colC->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);

    // 8. Assembly.
    row->addWidget(colA);
    row->addWidget(sep1);
    row->addWidget(canvasB);
    row->addWidget(sep2);
    row->addWidget(colC, 1);
}

// Qt repolishes a widget and all its children on every style sheet assignment, even of the
// same text; with hundreds of rows per rebuild that is worth skipping.
static void set_sheet(QWidget *w, const QString &sheet)
{
    if (w->styleSheet() != sheet)
        w->setStyleSheet(sheet);
}

void NoteRow::set_recent(bool recent) { set_sheet(box_num, recent ? BOX_STYLE_RECENT : BOX_STYLE); }

void NoteRow::set_selected(bool selected) { set_sheet(this, selected ? ROW_STYLE_SELECTED : ROW_STYLE); }

void NoteRow::set_short(bool is_short) { set_sheet(colA, is_short ? COL_A_STYLE_SHORT : COL_A_STYLE); }

void NoteRow::_enforce_maxlen()
{
    const QString flat = note_text_one_line(desc_edit->toPlainText());
    if (textunits::code_point_count(flat) <= _text_max_len)
        return;
    const int pos = desc_edit->textCursor().position();
    const QSignalBlocker block(desc_edit);
    const QString kept = textunits::left_code_points(flat, _text_max_len);
    desc_edit->setPlainText(kept);
    QTextCursor c = desc_edit->textCursor();
    c.setPosition(std::min(pos, static_cast<int>(kept.size())));
    desc_edit->setTextCursor(c);
}
