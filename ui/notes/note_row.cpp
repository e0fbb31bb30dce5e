// NoteRow: layout, fonts, highlight states and the text length limit of one note row.
#include "ui/notes/note_row.h"

#include "app/text_units.h"

#include "ui/diagram/vector_canvas.h"

#include <QApplication>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QResizeEvent>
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
// The number it reports is the row's at the time of the press: rows keep their widgets when
// an edit elsewhere renumbers them.
class ColumnA : public QFrame {
public:
    ColumnA(NoteRow *row, std::function<void(int)> on_click)
        : QFrame(row), _row(row), _on_click(std::move(on_click))
    {
    }

protected:
    void mousePressEvent(QMouseEvent *event) override
    {
        event->accept();
        if (_on_click)
            _on_click(_row->num());
    }

private:
    NoteRow *_row;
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
    : QFrame(parent), _num(num), _km_prog(km_prog), _km_parz(km_parz), _fonts(fonts), _sizes(sizes),
      _on_click_a(std::move(on_click_a))
{
    // 1. The row: its frame alone until it is built.
    setObjectName(QStringLiteral("note-row"));
    setFrameShape(QFrame::NoFrame);
    setFixedHeight(sizes.note_h);
    setStyleSheet(ROW_STYLE_INITIAL);
}

void NoteRow::set_built_on_demand(bool on)
{
    _on_demand = on;
    QSizePolicy policy = sizePolicy();
    policy.setRetainSizeWhenHidden(on);
    setSizePolicy(policy);
}

void NoteRow::showEvent(QShowEvent *event)
{
    if (!_on_demand)
        ensure_built();
    QFrame::showEvent(event);
}

void NoteRow::ensure_built()
{
    if (_built)
        return;
    _built = true;
    _build();
    _apply_numbers();
    _apply_text();
    set_cap_header(_cap_header);
    set_cap_small(_cap_small_text, _cap_small_visible);
    set_coords(_coords);
    _apply_stage_mark();
    _apply_diagram();
    set_recent(_recent);
    set_short(_short);
    if (on_built)
        on_built(*this);
    if (isVisible()) {
        // Built while on screen: the parts appear now and in their places, not one event later.
        for (QWidget *w : {static_cast<QWidget *>(_colA), static_cast<QWidget *>(_sep1),
                           static_cast<QWidget *>(_canvasB), static_cast<QWidget *>(_sep2),
                           _desc_edit->parentWidget()})
            w->show();
        layout()->activate();
    }
}

void NoteRow::release()
{
    if (!_built)
        return;
    delete layout();
    for (QWidget *part : findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly))
        delete part;
    _colA = _sep1 = _sep2 = _cap_slot = nullptr;
    _lbl_prog = _lbl_parz = _box_num = _cap_hdr = _cap_small = _coord_lbl = nullptr;
    _canvasB = nullptr;
    _desc_edit = nullptr;
    _text_room = QSize();
    _built = false;
}

void NoteRow::_build()
{
    const NoteRowFonts &fonts = _fonts;
    auto *row = quiet_layout<QHBoxLayout>(this);
    row->setContentsMargins(0, 0, 0, 1);
    row->setSpacing(0);

    // 2. Column A: progressive km on top, partial km and the number box below.
    _colA = new ColumnA(this, _on_click_a);
    _colA->setObjectName(QStringLiteral("col-a"));
    _colA->setFrameShape(QFrame::NoFrame);
    // Set before the column has children: a later change repolishes the whole column.
    _colA->setStyleSheet(_short ? COL_A_STYLE_SHORT : COL_A_STYLE);
    auto *av = quiet_layout<QVBoxLayout>(_colA);
    av->setContentsMargins(8, 6, 8, 6);
    av->setSpacing(0);
    _lbl_prog = new QLabel(_colA);
    _lbl_prog->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    av->addWidget(_lbl_prog, 1);
    auto *bottom = new QHBoxLayout();
    bottom->setContentsMargins(0, 0, 0, 0);
    bottom->setSpacing(6);
    _lbl_parz = new QLabel(_colA);
    _lbl_parz->setAlignment(Qt::AlignLeft | Qt::AlignBottom);
    bottom->addWidget(_lbl_parz, 1);
    _box_num = new QLabel(_colA);
    _box_num->setAlignment(Qt::AlignCenter);
    _box_num->setFont(_font_of(fonts.num, QFont::DemiBold));
    _box_num->setFixedWidth(54);
    _box_num->setStyleSheet(_recent ? BOX_STYLE_RECENT : BOX_STYLE);
    bottom->addWidget(_box_num, 0);
    av->addLayout(bottom);

    // 3.-5. Separators around the diagram.
    _sep1 = new QFrame(this);
    _sep1->setStyleSheet(QStringLiteral("background:#dddddd;"));
    _canvasB = new VectorCanvas(this);
    _sep2 = new QFrame(this);
    _sep2->setStyleSheet(QStringLiteral("background:#dddddd;"));

    // 6. Column C: CAP slot, text, rule, foot line.
    auto *colC = new QFrame(this);
    colC->setStyleSheet(QStringLiteral("background:transparent;"));
    auto *cv = quiet_layout<QVBoxLayout>(colC);
    cv->setContentsMargins(10, 6, 10, 6);
    cv->setSpacing(4);

    // The slot keeps its height with the header hidden, so the text never moves.
    _cap_slot = new QFrame(colC);
    _cap_slot->setFixedHeight(fonts.cap_hdr_h);
    _cap_slot->setStyleSheet(QStringLiteral("background:transparent; margin:0; padding:0;"));
    auto *sh = quiet_layout<QHBoxLayout>(_cap_slot);
    sh->setContentsMargins(0, 0, 0, 0);
    sh->setSpacing(0);
    _cap_hdr = new QLabel(QString(), _cap_slot);
    _cap_hdr->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    _cap_hdr->setStyleSheet(QStringLiteral("color:#e60000;"));
    const int hdr_pt = at_least(static_cast<int>(std::nearbyint(fonts.prog * fonts.cap_hdr_scale)), 8);
    _cap_hdr->setFont(_font_of(hdr_pt, QFont::Bold));
    _cap_hdr->hide();
    sh->addWidget(_cap_hdr);
    cv->addWidget(_cap_slot, 0);

    // Built outside the window and moved into place once its scroll bars and frame are set: a
    // scroll area made inside the styled note area has every part of it consult the style
    // sheets at each of these steps, which costs more than the one move.
    _desc_edit = new QTextEdit();
    _desc_edit->setObjectName(QStringLiteral("DescEdit"));
    _desc_edit->setAcceptRichText(false);
    _desc_edit->setReadOnly(true);
    _desc_edit->setPlaceholderText(QString());
    _desc_edit->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    _desc_edit->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _desc_edit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _desc_edit->setFrameShape(QFrame::NoFrame);
    _desc_edit->setParent(colC);
    _desc_edit->setAlignment(Qt::AlignHCenter);
    // The editor lays its text out when it gets its real width, at its first showing; the
    // alignment above set a provisional page width, at which the font, the text option and
    // the note's text would each be laid out once more for nothing.
    _desc_edit->document()->setPageSize(QSizeF(0, 0));
    QTextOption opt = _desc_edit->document()->defaultTextOption();
    opt.setAlignment(Qt::AlignHCenter);
    _desc_edit->document()->setDefaultTextOption(opt);
    _desc_edit->setFont(_font_of(at_least(fonts.parz - 2, 8)));
    // Room for exactly two lines of the editor's own font.
    const int two_lines = 2 * QFontMetrics(_desc_edit->font()).lineSpacing() + 8;
    _desc_edit->setFixedHeight(std::max(fonts.text_min_h, two_lines));
    _desc_edit->viewport()->installEventFilter(this);
    connect(_desc_edit, &QTextEdit::textChanged, this, &NoteRow::_enforce_maxlen);
    cv->addWidget(_desc_edit, 0);

    auto *rule = new QFrame(colC);
    rule->setFixedHeight(1);
    rule->setStyleSheet(QStringLiteral("background:#222;"));
    cv->addWidget(rule, 0);

    auto *foot = new QHBoxLayout();
    foot->setContentsMargins(0, 0, 0, 0);
    foot->setSpacing(12);
    _cap_small = new QLabel(QStringLiteral("60º"), colC);
    _cap_small->setFont(_font_of(at_least(fonts.cap_btm - 3, 9)));
    foot->addWidget(_cap_small);
    foot->addStretch(1);
    _coord_lbl = new QLabel(QStringLiteral("—    —"), colC);
    _coord_lbl->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    _coord_lbl->setFont(_font_of(at_least(fonts.coord_btm - 4, 9)));
    foot->addWidget(_coord_lbl);
    cv->addLayout(foot, 0);

    // 7. Widths and policies: a row needs at least 120 + 1 + 220 + 1 + 260 px.
    _colA->setFixedWidth(120);
    _colA->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    _canvasB->setFixedWidth(220);
    _canvasB->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    _sep1->setFixedWidth(1);
    _sep2->setFixedWidth(1);
    colC->setMinimumWidth(260);
    colC->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);

    // 8. Assembly.
    row->addWidget(_colA);
    row->addWidget(_sep1);
    row->addWidget(_canvasB);
    row->addWidget(_sep2);
    row->addWidget(colC, 1);
}

// Qt repolishes a widget and all its children on every style sheet assignment, even of the
// same text; with hundreds of rows per rebuild that is worth skipping.
static void set_sheet(QWidget *w, const QString &sheet)
{
    if (w->styleSheet() != sheet)
        w->setStyleSheet(sheet);
}

void NoteRow::set_recent(bool recent)
{
    _recent = recent;
    if (_built)
        set_sheet(_box_num, recent ? BOX_STYLE_RECENT : BOX_STYLE);
}

void NoteRow::set_selected(bool selected)
{
    // A row never highlighted keeps its first sheet, which draws as the plain one does: the
    // list clears every row's highlight after each edit, and a new sheet repolishes the row.
    if (!selected && !_selected)
        return;
    _selected = selected;
    set_sheet(this, selected ? ROW_STYLE_SELECTED : ROW_STYLE);
    if (_selected_hook)
        _selected_hook(this, selected);
}

void NoteRow::set_short(bool is_short)
{
    _short = is_short;
    if (_built)
        set_sheet(_colA, is_short ? COL_A_STYLE_SHORT : COL_A_STYLE);
}

static void set_label_text(QLabel *l, const QString &text)
{
    if (l->text() != text)
        l->setText(text);
}

void NoteRow::set_numbers(int num, double km_prog, double km_parz)
{
    const bool same = num == _num && km_prog == _km_prog && km_parz == _km_parz;
    _num = num;
    _km_prog = km_prog;
    _km_parz = km_parz;
    if (_built && !same)
        _apply_numbers();
}

void NoteRow::_apply_numbers()
{
    const QString prog = QString::number(_km_prog, 'f', 2);
    if (_lbl_prog->text() != prog) {
        _lbl_prog->setText(prog);
        _lbl_prog->setFont(fitted_to(_font_of(_fonts.prog, QFont::Bold), prog, COL_A_TEXT_W));
    }
    const QString parz = QString::number(_km_parz, 'f', 2);
    if (_lbl_parz->text() != parz) {
        _lbl_parz->setText(parz);
        _lbl_parz->setFont(fitted_to(_font_of(_fonts.parz), parz, PARTIAL_TEXT_W));
    }
    set_label_text(_box_num, QString::number(_num));
}

void NoteRow::set_text(const QString &text)
{
    _text = text;
    if (_built && _desc_edit->toPlainText() != text)
        _apply_text();
}

void NoteRow::_apply_text()
{
    // As a new row takes its text: the length limit runs, nothing else listening to the editor.
    {
        const QSignalBlocker block(_desc_edit);
        _desc_edit->setPlainText(_text);
    }
    _enforce_maxlen();
    _fit_text();
}

// Typing keeps a note to two lines, but a stored text may need more: written by another
// editor, with line breaks, or of wide letters. Half a third line would show under the second,
// on screen and on the printed page, which draws the same rows. The font steps down instead,
// half a point at a time, until every line shows whole; what still does not fit at the
// smallest size is left out of the row (the roadbook keeps it). Measured only at the editor's
// real size: before a layout gives it one, the resize that does measures again.
void NoteRow::_fit_text()
{
    QTextEdit *e = _desc_edit;
    const QFont nominal = _font_of(at_least(_fonts.parz - 2, 8));
    if (e->font() != nominal)
        e->setFont(nominal);
    if (_text_room.isEmpty())
        return;
    QTextDocument *doc = e->document();
    const QString shown = e->toPlainText();
    // A text on one line at the nominal size fits without laying it out (most notes).
    const qreal line_room = _text_room.width() - 2 * doc->documentMargin() - 1;
    if (note_text_one_line(shown) == shown && QFontMetricsF(nominal).horizontalAdvance(shown) <= line_room)
        return;
    doc->setTextWidth(_text_room.width());
    const auto fits = [&] { return doc->size().height() <= _text_room.height(); };
    if (fits())
        return;
    constexpr double SMALLEST_PT = 6.0;
    QFont f = nominal;
    while (f.pointSizeF() > SMALLEST_PT) {
        f.setPointSizeF(std::max(SMALLEST_PT, f.pointSizeF() - 0.5));
        e->setFont(f);
        if (fits())
            return;
    }
    QString text = shown;
    const QSignalBlocker block(e);
    while (!text.isEmpty() && !fits()) {
        textunits::chop_code_point(text);
        e->setPlainText(text);
    }
}

void NoteRow::set_cap_header(const std::optional<QString> &text)
{
    _cap_header = text;
    if (!_built)
        return;
    if (text) {
        set_label_text(_cap_hdr, *text);
        if (_cap_hdr->isHidden())
            _cap_hdr->show();
    } else {
        if (!_cap_hdr->text().isEmpty())
            _cap_hdr->clear();
        if (!_cap_hdr->isHidden())
            _cap_hdr->hide();
    }
}

void NoteRow::set_cap_small(const QString &text, bool visible)
{
    _cap_small_text = text;
    _cap_small_visible = visible;
    if (!_built)
        return;
    set_label_text(_cap_small, text);
    // A label that is not hidden appears with its row; showing it here would polish it here.
    if (_cap_small->isHidden() == visible)
        _cap_small->setVisible(visible);
}

void NoteRow::set_coords(const QString &text)
{
    _coords = text;
    if (_built)
        set_label_text(_coord_lbl, text);
}

void NoteRow::set_diagram(TrackPointPtr point, std::optional<double> b_in, std::optional<double> b_out,
                          const Json &style_in, const Json &style_out)
{
    _point = std::move(point);
    _b_in = b_in;
    _b_out = b_out;
    _style_in = style_in;
    _style_out = style_out;
    _diagram_set = true;
    if (_built)
        _apply_diagram();
}

void NoteRow::set_stage_mark(const QString &mark)
{
    const bool same = mark == _stage_mark;
    _stage_mark = mark;
    if (_built && !same)
        _apply_stage_mark();
}

void NoteRow::_apply_stage_mark()
{
    if (_stage_mark.isEmpty()) {
        if (QLabel *l = _stage_mark_lbl) {
            if (!l->text().isEmpty())
                l->clear();
            if (!l->isHidden())
                l->hide();
        }
        return;
    }
    // The mark's line under the number box is made for the first mark: most notes have none,
    // and their column A keeps exactly its parts.
    if (!_stage_mark_lbl) {
        _stage_mark_lbl = new QLabel(_colA);
        _stage_mark_lbl->setObjectName(QStringLiteral("stage-mark"));
        _stage_mark_lbl->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        _stage_mark_lbl->setStyleSheet(QStringLiteral("color:#b71c1c;"));
        _stage_mark_lbl->hide();
        static_cast<QVBoxLayout *>(_colA->layout())->addWidget(_stage_mark_lbl, 0);
    }
    QLabel *l = _stage_mark_lbl;
    // As the distances: the whole mark or a smaller font, cut short only below the smallest.
    const QFont f = fitted_to(_font_of(at_least(_fonts.cap_btm - 3, 9), QFont::Bold), _stage_mark, COL_A_TEXT_W);
    const QFontMetrics fm(f);
    set_label_text(l, fm.horizontalAdvance(_stage_mark) <= COL_A_TEXT_W
                          ? _stage_mark
                          : fm.elidedText(_stage_mark, Qt::ElideRight, COL_A_TEXT_W));
    if (l->font() != f)
        l->setFont(f);
    l->setToolTip(_stage_mark);
    if (l->isHidden())
        l->show();
}

bool NoteRow::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Resize && _desc_edit && watched == _desc_edit->viewport()) {
        const QSize room = static_cast<QResizeEvent *>(event)->size();
        if (room != _text_room) {
            _text_room = room;
            _fit_text();
        }
    }
    if (event->type() == QEvent::Paint && _desc_edit && watched == _desc_edit->viewport())
        if (const NotePicture *pic = _notes_picture.get()) {
            QPainter p(_desc_edit->viewport());
            pic->paint(p, QRectF(_desc_edit->viewport()->rect()));
        }
    return QFrame::eventFilter(watched, event);
}

void NoteRow::_apply_diagram()
{
    if (!_diagram_set)
        return;
    static const Json no_picture;
    const Json &picture = _point ? _point->picture : no_picture;
    if (_notes_picture.set(picture_member(picture, "notes")))
        _desc_edit->viewport()->update();
    VectorCanvas *c = _canvasB;
    c->set_picture(picture_member(picture, "tulip"));
    c->set_bearings(_b_in, _b_out, _style_in, _style_out);
    // Branches and icons are the point's own records, shared with the store. A canvas already
    // linked to them keeps its current branch; otherwise it links anew, as a new row does.
    const TrackPoint *p = _point.get();
    const bool linked = p && c->point() == _point
        && ((p->bivio.is_array() || p->bivio.is_object()) ? c->bivi_lista.get() == &p->bivio : !c->bivi_lista)
        && (p->icone.is_array() ? c->icons.get() == &p->icone : (c->icons && c->icons->empty()))
        && (c->bivi_count() == 0 || c->current_bivio());
    if (!linked)
        c->set_point(_point);
    c->update();
}

void NoteRow::_enforce_maxlen()
{
    QTextEdit *desc_edit = _desc_edit;
    const QString flat = note_text_one_line(desc_edit->toPlainText());
    if (textunits::code_point_count(flat) <= _fonts.text_max_len)
        return;
    const int pos = desc_edit->textCursor().position();
    const QSignalBlocker block(desc_edit);
    const QString kept = textunits::left_code_points(flat, _fonts.text_max_len);
    desc_edit->setPlainText(kept);
    QTextCursor c = desc_edit->textCursor();
    c.setPosition(std::min(pos, static_cast<int>(kept.size())));
    desc_edit->setTextCursor(c);
}
