#include "ui/notes/note_list.h"
#include <QMenu>
#include "ui/notes/stage_mark.h"
#include "ui/notes/stage_menu.h"
#include "notes/picture.h"

#include "app/text_units.h"
#include "ui/diagram/note_selection.h"
#include "ui/notes/note_row.h"
#include "ui/seams/progress.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLayoutItem>
#include <QLabel>
#include <QMenuBar>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <unordered_map>

namespace {

TrackPoint *point_at(const TrackStore &db, int idx)
{
    if (idx < 0 || idx >= static_cast<int>(db.size()))
        return nullptr;
    return db[static_cast<size_t>(idx)].get();
}

// Height of the document laid out at the editor's own text width. QTextDocument::adjustSize()
// would re-wrap the document at an "ideal" width of its own choosing, which measures a
// different layout from the one on screen and leaves the editor drawing at that width.
int document_height(QTextEdit *editor)
{
    QTextDocument *doc = editor->document();
    doc->setTextWidth(editor->viewport()->width());
    return static_cast<int>(doc->size().height());
}

bool inside(const QObject *obj, const QObject *ancestor)
{
    for (const QObject *o = obj; o; o = o->parent())
        if (o == ancestor)
            return true;
    return false;
}

template <class T> bool inside_a(const QObject *obj)
{
    for (const QObject *o = obj; o; o = o->parent())
        if (qobject_cast<const T *>(o))
            return true;
    return false;
}

// The rows' column. Every row has the list's fixed height and sits under the one before it, so
// a row's place follows from its index alone: the column's sizes are arithmetic, and a new
// geometry moves only the rows whose place changed. A box layout would measure and place all of
// its items again for every row taken in or out, which on ten thousand rows costs more than the
// edit that caused it. Items are the rows in order and, last, the stretch that keeps a short
// list at the top.
class RowColumn : public QVBoxLayout {
public:
    RowColumn(QWidget *parent, int row_h)
        : QVBoxLayout(parent)
        , _row_h(row_h)
    {
    }

    QSize sizeHint() const override { return {_width(false), _height()}; }
    QSize minimumSize() const override { return {_width(true), _height()}; }
    void invalidate() override
    {
        _hint_w.reset();
        _min_w.reset();
        QVBoxLayout::invalidate();
    }
    QSize maximumSize() const override { return {QLAYOUTSIZE_MAX, QLAYOUTSIZE_MAX}; }
    bool hasHeightForWidth() const override { return false; }
    Qt::Orientations expandingDirections() const override { return Qt::Horizontal | Qt::Vertical; }

    void setGeometry(const QRect &r) override
    {
        QLayout::setGeometry(r);
        const QRect area = r.marginsRemoved(contentsMargins());
        int y = area.y();
        for (int i = 0; i < count(); ++i) {
            QWidget *w = itemAt(i)->widget();
            if (!w)
                continue;
            const QRect place(area.x(), y, area.width(), _row_h);
            if (w->geometry() != place)
                w->setGeometry(place);
            y += _row_h;
        }
    }

private:
    int _height() const
    {
        int rows = 0;
        for (int i = count() - 1; i >= 0; --i)
            if (itemAt(i)->widget()) {
                rows = i + 1;  // the rows come before the stretch
                break;
            }
        const QMargins m = contentsMargins();
        return rows * _row_h + m.top() + m.bottom();
    }
    // Rows far from the view are frames without parts, and the rows built all measure alike:
    // the rows on show give the column its width.
    int _width(bool minimum) const
    {
        std::optional<int> &known = minimum ? _min_w : _hint_w;
        if (known)
            return *known;
        int w = 0;
        for (int i = 0; i < count(); ++i) {
            QLayoutItem *item = itemAt(i);
            QWidget *row = item->widget();
            if (row && !row->isHidden())
                w = std::max(w, minimum ? item->minimumSize().width() : item->sizeHint().width());
        }
        const QMargins m = contentsMargins();
        known = w + m.left() + m.right();
        return *known;
    }

    int _row_h;
    mutable std::optional<int> _hint_w, _min_w;  // until the next invalidation
};

} // namespace

NoteList::NoteList(RoadbookDocument &document, QObject *parent)
    : QObject(parent)
    , _document(document)
{
    // The ranges are kept until the sync, which comes once the event that changed the store is
    // over: a command's several signals, and several commands in one event, make one update.
    connect(&_document, &RoadbookDocument::pointsChanged, this, [this](int first, int) {
        _pending.from_pos = std::min(_pending.from_pos, first);
        _want_sync();
    });
    connect(&_document, &RoadbookDocument::pointsReshaped, this, [this](int first) {
        _pending.from_pos = std::min(_pending.from_pos, first);
        _want_sync();
    });
    connect(&_document, &RoadbookDocument::notesChanged, this, [this](int first, int last) {
        _pending.first_note = std::min(_pending.first_note, first);
        _pending.last_note = std::max(_pending.last_note, last);
        _want_sync();
    });
    connect(&_document, &RoadbookDocument::trackReplaced, this, [this] {
        // The open edit's text went into the document it was typed for, at the command's start.
        end_text_edit();
        mark_all();
    });
}

NoteList::~NoteList()
{
    // Before the window's widgets are torn down: their focus changes would otherwise reach a
    // list that is gone.
    QObject::disconnect(_edit_focus_watch);
}

void NoteList::attach(QScrollArea *scroll, NoteSelection &selection, Hooks hooks)
{
    _scroll = scroll;
    _selection = &selection;
    _hooks = std::move(hooks);
    _root = new QWidget();
    _rows = new RowColumn(_root, NOTE_H);
    _rows->setContentsMargins(0, 0, 0, 0);
    _rows->setSpacing(0);
    scroll->setWidget(_root);
    // Rows are built as they come into view.
    connect(scroll->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { build_visible_rows(); });
    scroll->viewport()->installEventFilter(this);
    connect(&selection, &NoteSelection::changed, this, [this] { _show_recent(); });
}

bool NoteList::eventFilter(QObject *obj, QEvent *event)
{
    if (event->type() == QEvent::Resize && _scroll && obj == _scroll->viewport())
        build_visible_rows();
    return QObject::eventFilter(obj, event);
}

QString NoteList::_text(const QString &key, const I18nArgs &values) const
{
    return _hooks.text ? _hooks.text(key, values) : key;
}

// ------------------------------------------------------------------------------ rows

std::vector<NoteMetrics> NoteList::waypoint_metrics() const
{
    return _document.waypoint_metrics();
}

std::pair<std::optional<double>, std::optional<double>> NoteList::bearing_in_out(int idx) const
{
    return metrics::bearing_in_out(_document.database_traccia(), idx);
}

Json NoteList::road_type_style_of(const Json &code) const
{
    const auto c = jsonutil::as_integer(code);
    if (c && *c >= 0 && *c < static_cast<long long>(road_types().size()))
        return road_type_style(static_cast<int>(*c));
    if (_hooks.pen_style) {
        Json pen = _hooks.pen_style();
        if (!pen.is_null())
            return pen;
    }
    return road_type_style(0);
}

NoteRow *NoteList::row_of(int note) const
{
    const auto it = _rows_by_num.find(note);
    return it != _rows_by_num.end() ? it->second : nullptr;
}

VectorCanvas *NoteList::canvas_of(int note) const
{
    NoteRow *row = row_of(note);
    return row ? row->canvasB() : nullptr;
}

// Everything a row shows of its note, from the store as it is now. A row of the list that is
// still a frame without parts and keeps showing the same record takes its numbers now and the
// rest when it is built: an edit near the top renumbers thousands of rows, and working out
// each one's diagram, CAP and styles would cost more than the edit, for rows nobody sees.
void NoteList::fill_row(NoteRow &row, const NoteMetrics &m)
{
    const TrackStore &db = _document.database_traccia();
    const TrackPointPtr &p = db[static_cast<size_t>(m.idx)];
    if (!row.is_built() && row.parentWidget() == _root && row.point() == p) {
        row.set_numbers(m.num, m.km_prog, m.km_parz);
        row.set_short(m.km_parz <= SOGLIA_PARZIALE_SHORT_KM);
        row.set_recent(_selection && _selection->recent_note() && *_selection->recent_note() == m.num);
        _unfilled.insert(&row);
        if (_hooks.row_filled)
            _hooks.row_filled(row);
        return;
    }
    _fill_now(row, m);
    if (_hooks.row_filled)
        _hooks.row_filled(row);
}

// The rest of a fill left for the row's build, from the store as it is now; false when the
// note maps do not yet say where its record stands (a sync is pending and comes with it).
bool NoteList::_fill_deferred(NoteRow &row)
{
    const auto it = _unfilled.find(&row);
    if (it == _unfilled.end())
        return true;
    const auto idx = _idx_by_num.find(row.num());
    if (idx == _idx_by_num.end() || point_at(_document.database_traccia(), idx->second) != row.point().get())
        return false;
    _unfilled.erase(it);
    _fill_now(row, NoteMetrics{row.num(), idx->second, row.km_prog(), row.km_parz()});
    return true;
}

void NoteList::_fill_now(NoteRow &row, const NoteMetrics &m)
{
    _unfilled.erase(&row);
    const TrackStore &db = _document.database_traccia();
    const TrackPointPtr &p = db[static_cast<size_t>(m.idx)];
    row.set_numbers(m.num, m.km_prog, m.km_parz);
    row.set_short(m.km_parz <= SOGLIA_PARZIALE_SHORT_KM);
    // What is being typed stays: a change that did not pass through a command's first step
    // (a late map answer) must not wipe it.
    if (!_typing_in(row)) {
        row.set_text(p->testo);
        if (&row == _edit_row && _edit_editor)
            _edit_stored_text = note_text_one_line(_edit_editor->toPlainText());
    }
    row.set_cap_header(metrics::cap_header_text(p->cap_hdr, p->cap_km));
    row.set_cap_small(metrics::small_cap_text(db, m.idx), !p->hide_cap_btm);
    row.set_coords(metrics::coords_text(p->lat_trackpoint, p->lon_trackpoint));
    row.set_stage_mark(stage_mark(p->stage, [this](const QString &key) { return _text(key, {}); }));
    const auto [b_in, b_out] = bearing_in_out(m.idx);
    row.set_diagram(p, b_in, b_out, road_type_style_of(p->road_type_in), road_type_style_of(p->road_type_out));
    row.set_recent(_selection && _selection->recent_note() && *_selection->recent_note() == m.num);
}

NoteRow *NoteList::make_row(const NoteMetrics &m, QWidget *parent, bool live)
{
    NoteRowFonts fonts;
    fonts.prog = FONT_PROG;
    fonts.parz = FONT_PARZ;
    fonts.num = FONT_NUM;
    fonts.cap_btm = FONT_CAP_BOTTOM;
    fonts.coord_btm = FONT_COORD_BOTTOM;
    fonts.cap_hdr_scale = FONT_CAP_HDR_SCALE;
    fonts.cap_hdr_h = CAP_HDR_H;
    fonts.text_min_h = TEXT_MIN_H;
    fonts.text_max_len = TEXT_MAX_LEN;
    NoteRowSizes sizes;
    sizes.note_h = NOTE_H;

    auto *row = new NoteRow(m.num, m.km_prog, m.km_parz, fonts, sizes,
                            [this, live](int num) {
                                if (!live)
                                    return;
                                // The click gives the keyboard to the note list (its keys go
                                // from note to note), which ends a text being typed.
                                if (_scroll)
                                    _scroll->setFocus(Qt::MouseFocusReason);
                                click_column_a(num);
                            },
                            parent);
    fill_row(*row, m);
    row->set_built_on_demand(live);
    if (live)
        row->on_selected_change([this](NoteRow *r, bool on) {
            const auto at = std::find(_lit.begin(), _lit.end(), r);
            if (on && at == _lit.end())
                _lit.emplace_back(r);
            else if (!on && at != _lit.end())
                _lit.erase(at);
        });
    if (!live) {
        row->ensure_built();
        return row;
    }
    // Shown by the list when it comes near the viewport.
    row->hide();
    row->on_built = [this](NoteRow &r) {
        _rows_built.emplace_back(&r);
        _fill_deferred(r);
        QTextEdit *editor = r.desc_edit();
        connect(editor, &QTextEdit::textChanged, &r, [this, editor] { fit_two_lines(editor); });
        QLabel *box = r.box_num();
        box->setContextMenuPolicy(Qt::CustomContextMenu);
        NoteRow *row = &r;
        connect(box, &QWidget::customContextMenuRequested, &r, [this, row, box](const QPoint &at) {
            // A menu of the window: a child of the box would take the row's style sheet and be
            // painted transparent (black without a compositor) or in the row's blue.
            QMenu menu(box->window());
            fill_stage_menu_for(row->num(), menu);
            menu.exec(box->mapToGlobal(at));
        });
        VectorCanvas *canvas = r.canvasB();
        NoteRow *self = &r;
        canvas->on_clicked = [this, self] {
            if (_hooks.vector_out_clicked)
                _hooks.vector_out_clicked(self->num());
        };
        canvas->on_bivio_clicked = [this, self] {
            if (_hooks.branch_clicked)
                _hooks.branch_clicked(self->num());
        };
        canvas->on_blank_clicked = [this] {
            if (_hooks.blank_clicked)
                _hooks.blank_clicked();
        };
        canvas->on_edited = [this, self](const VectorCanvas::Edit &e) {
            record_canvas_edit(self->num(), e);
        };
    };
    return row;
}

void NoteList::rebuild(LongWork *work)
{
    if (!_rows)
        return;

    // An edit still open is committed while its row still stands, so the text reaches the
    // store and the new row shows it.
    if (_edit_row && _edit_editor)
        commit_note_text(_edit_row->num());
    end_text_edit();
    // What the document said before is all in the rows built now.
    _pending = Pending();

    std::vector<QWidget *> old_rows;
    for (int i = _rows->count() - 1; i >= 0; --i) {
        QLayoutItem *item = _rows->takeAt(i);
        if (QWidget *w = item->widget())
            old_rows.push_back(w);
        delete item;
    }
    _rows_shown.clear();
    _rows_built.clear();
    _unfilled.clear();
    for (QWidget *w : old_rows) {
        // A built row may be the one whose event started this rebuild: hidden at once, it is
        // destroyed once control is back in the event loop. A row never built has no parts to
        // receive events and goes now, while the emptied layout makes its removal cheap (a
        // layout looks for a removed child among all its items). Pending scrolls and the
        // text-change handlers are bound to the row and go with it.
        auto *row = qobject_cast<NoteRow *>(w);
        if (row && !row->is_built()) {
            delete row;
            continue;
        }
        w->hide();
        w->deleteLater();
    }
    // The new rows go into a hidden note area and appear together when it is shown again, once
    // control is back in the event loop: shown one by one into a visible area, each row would
    // lay out the whole list again, and the rows would wait in the event queue one by one.
    const bool area_shown = !_root->isHidden();
    _root->hide();

    _rows_by_num.clear();
    _idx_by_num.clear();
    const std::vector<NoteMetrics> notes = waypoint_metrics();
    const int total = static_cast<int>(notes.size());
    int built = 0;  // rows taken care of before this one
    for (const NoteMetrics &m : notes) {
        if (work)
            work->step(built, total, [&] {
                return _text(QStringLiteral("progress.rows"),
                             {{QStringLiteral("done"), built}, {QStringLiteral("total"), total}});
            });
        ++built;
        if (!point_at(_document.database_traccia(), m.idx))
            continue;
        NoteRow *row = make_row(m, _root, true);
        _rows->addWidget(row);
        _rows_by_num[m.num] = row;
        _idx_by_num[m.num] = m.idx;
    }
    _recent_shown = _selection ? _selection->recent_note() : std::nullopt;

    // A short list stays at the top.
    _rows->addStretch(1);
    build_visible_rows();
    if (area_shown)
        QTimer::singleShot(0, _root, [area = _root] { area->show(); });

    highlight_selected_point();
}

std::vector<NoteRow *> NoteList::rows_in_order() const
{
    std::vector<NoteRow *> rows;
    if (!_rows)
        return rows;
    rows.reserve(static_cast<size_t>(_rows->count()));
    for (int i = 0; i < _rows->count(); ++i)
        if (auto *row = qobject_cast<NoteRow *>(_rows->itemAt(i)->widget()))
            rows.push_back(row);
    return rows;
}

void NoteList::build_visible_rows()
{
    if (!_rows || !_scroll)
        return;
    // Rows all have the list's fixed height and sit one under the other, so the rows in view
    // follow from the scroll position alone, also before the list has been laid out. One
    // screen above and below is built as well, so that scrolling shows finished rows.
    const int h = std::max(1, _scroll->viewport()->height());
    const int top = _scroll->verticalScrollBar()->value();
    const int first = std::max(0, (top - h) / NOTE_H);
    const int last = (top + 2 * h) / NOTE_H;
    // Only these rows are shown: Qt's painting and its bookkeeping of shown widgets go over all
    // the shown siblings of a widget, so thousands of shown rows would make every repaint slow.
    // A row holding the focus stays shown, so scrolling away does not end an edit.
    QWidget *focus = QApplication::focusWidget();
    const std::unordered_set<const QWidget *> in_view = _rows_between(first, last);
    std::vector<QPointer<NoteRow>> shown;
    for (const QPointer<NoteRow> &row : _rows_shown) {
        if (!row)
            continue;
        if (!in_view.count(row) && !(focus && row->isAncestorOf(focus)))
            row->hide();
        else
            shown.push_back(row);
    }
    _release_far_rows(top, h);
    for (int i = first; i <= last && i < _rows->count(); ++i)
        if (auto *row = qobject_cast<NoteRow *>(_rows->itemAt(i)->widget())) {
            row->ensure_built();
            // Built earlier while its note's place was not known yet.
            if (!_unfilled.empty())
                _fill_deferred(*row);
            if (row->isHidden()) {
                row->show();
                shown.push_back(row);
            }
        }
    _rows_shown = std::move(shown);
}

// The rows at the places `first` to `last` of the list, looked up by place rather than found
// among all the list's items one by one.
std::unordered_set<const QWidget *> NoteList::_rows_between(int first, int last) const
{
    std::unordered_set<const QWidget *> rows;
    for (int i = std::max(0, first); i <= last && i < _rows->count(); ++i)
        if (QWidget *w = _rows->itemAt(i)->widget())
            rows.insert(w);
    return rows;
}

// Rows well past those built around the viewport give their parts back (a built row holds
// about a quarter of a megabyte) and are built again from what they keep when they come near.
// The gap of two screens spares scrolling to and fro at one place building the same rows over.
void NoteList::_release_far_rows(int top, int h)
{
    const int keep_from = top - 3 * h, keep_to = top + 4 * h;
    // The rows whose place meets the kept band (row k spans k * NOTE_H to (k + 1) * NOTE_H); a
    // row dropped from the list has left this vector already.
    const int lo = keep_from <= 0 ? 0 : (keep_from + NOTE_H - 1) / NOTE_H - 1;
    const std::unordered_set<const QWidget *> near = _rows_between(lo, keep_to / NOTE_H);
    auto kept = _rows_built.begin();
    for (const QPointer<NoteRow> &row : _rows_built) {
        if (!row || !row->is_built())
            continue;
        if (!near.count(row) && row->isHidden() && !_holds_state(*row)) {
            row->release();
            continue;
        }
        *kept++ = row;
    }
    _rows_built.erase(kept, _rows_built.end());
}

// What a row's parts hold and its frame would not give back when built again: the open text
// editor, the keyboard or the mouse, the diagram's selected vector, branch or icon.
bool NoteList::_holds_state(NoteRow &row) const
{
    if (&row == _edit_row)
        return true;
    for (QWidget *w : {QApplication::focusWidget(), QWidget::mouseGrabber(), QWidget::keyboardGrabber()})
        if (w && row.isAncestorOf(w))
            return true;
    if (_selection)
        for (const std::optional<int> &n : {_selection->current_note(), _selection->vector_out(), _selection->branch()})
            if (n && *n == row.num())
                return true;
    const VectorCanvas *c = row.canvasB();
    return c->is_selected || c->bivio_selected || c->selected_icon();
}

void NoteList::refresh_rows_from_idx(int start_idx)
{
    const TrackStore &db = _document.database_traccia();
    for (const auto &[num, idx] : _idx_by_num) {
        if (idx < start_idx)
            continue;
        auto it = _rows_by_num.find(num);
        TrackPoint *p = point_at(db, idx);
        if (it == _rows_by_num.end() || !it->second || !p)
            continue;
        const auto [b_in, b_out] = bearing_in_out(idx);
        it->second->set_diagram(db[static_cast<size_t>(idx)], b_in, b_out, road_type_style_of(p->road_type_in),
                                road_type_style_of(p->road_type_out));
    }
}

// ------------------------------------------------------------------ following the document

void NoteList::_want_sync()
{
    _pending.any = true;
    if (_hooks.schedule_sync) {
        _hooks.schedule_sync();
        return;
    }
    if (_own_sync_scheduled)
        return;
    _own_sync_scheduled = true;
    QTimer::singleShot(0, this, [this] {
        _own_sync_scheduled = false;
        sync();
    });
}

void NoteList::mark_all()
{
    _pending.all = true;
    _want_sync();
}

void NoteList::sync()
{
    if (!_pending.any || !_rows)
        return;
    const Pending p = _pending;
    _pending = Pending();
    const std::vector<NoteMetrics> notes = waypoint_metrics();
    if (p.all || !_sync_from(notes, p))
        _sync_all(notes);
    build_visible_rows();
}

void NoteList::_drop_row(NoteRow *row)
{
    if (row == _edit_row)
        end_text_edit();  // its record is no longer a note: the edit has nowhere to go
    _unfilled.erase(row);
    for (std::vector<QPointer<NoteRow>> *rows : {&_rows_shown, &_rows_built})
        rows->erase(std::remove(rows->begin(), rows->end(), row), rows->end());
    _rows->removeWidget(row);
    row->hide();
    row->deleteLater();
}

// Rows follow their records: a record that is still a note keeps its row, whatever happened
// around it. Every row is compared with the store.
void NoteList::_sync_all(const std::vector<NoteMetrics> &notes)
{
    const TrackStore &db = _document.database_traccia();
    std::vector<NoteRow *> old_rows = rows_in_order();
    const std::vector<NoteRow *> kept = _match_rows(old_rows, 0, notes, db);

    _rows_by_num.clear();
    _idx_by_num.clear();
    for (size_t k = 0; k < notes.size(); ++k) {
        const NoteMetrics &m = notes[k];
        if (!point_at(db, m.idx))
            continue;
        _place_row(kept[k], m, true);
    }
}

// The rows of notes before the first position the document named keep their records, places
// and numbers: only those in the note range it named are filled again. From that position on,
// rows follow their records as in a full comparison, and a row is filled again when its number
// moved or it is in the range. False when the rows before that position do not match the store
// (it changed outside the document): the caller compares every row.
bool NoteList::_sync_from(const std::vector<NoteMetrics> &notes, const Pending &p)
{
    const TrackStore &db = _document.database_traccia();
    const auto in_range = [&p](int num) { return num >= p.first_note && num <= p.last_note; };

    // The rows before the change, in order. Both maps hold the same numbers: they are walked
    // side by side.
    std::vector<NoteRow *> old_rows;
    std::vector<int> old_idx;
    old_rows.reserve(_rows_by_num.size());
    old_idx.reserve(_rows_by_num.size());
    size_t prefix = 0;
    auto idx = _idx_by_num.begin();
    for (const auto &[num, row] : _rows_by_num) {
        if (idx == _idx_by_num.end() || idx->first != num)
            return false;
        old_rows.push_back(row);
        old_idx.push_back(idx->second);
        if (idx->second < p.from_pos && prefix + 1 == old_rows.size())
            ++prefix;
        ++idx;
    }
    if (idx != _idx_by_num.end() || prefix > notes.size())
        return false;
    for (size_t k = 0; k < prefix; ++k) {
        NoteRow *row = old_rows[k];
        const NoteMetrics &m = notes[k];
        const TrackPoint *pt = point_at(db, m.idx);
        if (!row || !pt || row->point().get() != pt || row->num() != m.num || old_idx[k] != m.idx)
            return false;
        QLayoutItem *item = _rows->itemAt(static_cast<int>(k));
        if (!item || item->widget() != row)
            return false;
    }

    for (size_t k = 0; k < prefix; ++k)
        if (in_range(notes[k].num))
            fill_row(*old_rows[k], notes[k]);

    // From the change on: rows follow their records.
    const std::vector<NoteRow *> kept = _match_rows(old_rows, prefix, notes, db);

    const int kept_up_to = prefix > 0 ? notes[prefix - 1].num : INT_MIN;
    _rows_by_num.erase(_rows_by_num.upper_bound(kept_up_to), _rows_by_num.end());
    _idx_by_num.erase(_idx_by_num.upper_bound(kept_up_to), _idx_by_num.end());
    for (size_t k = prefix; k < notes.size(); ++k) {
        const NoteMetrics &m = notes[k];
        if (!point_at(db, m.idx))
            continue;
        NoteRow *row = kept[k];
        _place_row(row, m, !row || row->num() != m.num || in_range(m.num));
    }
    return true;
}

// The rows from `prefix` on matched to the notes by the record they show (null: the note needs
// a new row); the rows whose record is no longer a note are dropped.
std::vector<NoteRow *> NoteList::_match_rows(const std::vector<NoteRow *> &old_rows, size_t prefix,
                                             const std::vector<NoteMetrics> &notes, const TrackStore &db)
{
    // An edit takes in or out a few notes in one place: the rows that still stand in the same
    // order at the front and at the back are paired as they are, and only those between are
    // looked up by their record.
    std::vector<NoteRow *> kept(notes.size(), nullptr);
    size_t front = prefix;
    while (front < old_rows.size() && front < notes.size() && point_at(db, notes[front].idx)
           && old_rows[front]->point().get() == point_at(db, notes[front].idx)) {
        kept[front] = old_rows[front];
        ++front;
    }
    size_t old_back = old_rows.size(), new_back = notes.size();
    while (old_back > front && new_back > front && point_at(db, notes[new_back - 1].idx)
           && old_rows[old_back - 1]->point().get() == point_at(db, notes[new_back - 1].idx)) {
        --old_back;
        --new_back;
        kept[new_back] = old_rows[old_back];
    }
    std::unordered_map<const TrackPoint *, NoteRow *> by_point;
    by_point.reserve(old_back - front);
    for (size_t k = front; k < old_back; ++k)
        by_point.emplace(old_rows[k]->point().get(), old_rows[k]);
    for (size_t k = front; k < new_back; ++k) {
        const TrackPoint *pt = point_at(db, notes[k].idx);
        const auto it = pt ? by_point.find(pt) : by_point.end();
        if (it != by_point.end()) {
            kept[k] = it->second;
            by_point.erase(it);
        }
    }
    for (const auto &[pt, row] : by_point)
        _drop_row(row);
    return kept;
}

// The row of `m` at the next place in the list (a new one when `row` is null), filled from the
// store when `fill`, and entered in the note maps.
void NoteList::_place_row(NoteRow *row, const NoteMetrics &m, bool fill)
{
    const int at = static_cast<int>(_rows_by_num.size());
    QLayoutItem *item = _rows->itemAt(at);
    if (!row) {
        row = make_row(m, _root, true);
        _rows->insertWidget(at, row);
    } else {
        if (!item || item->widget() != row) {
            _rows->removeWidget(row);
            _rows->insertWidget(at, row);
        }
        if (fill)
            fill_row(*row, m);
    }
    // Numbers come in increasing order, after those kept.
    _rows_by_num.emplace_hint(_rows_by_num.end(), m.num, row);
    _idx_by_num.emplace_hint(_idx_by_num.end(), m.num, m.idx);
}

// The note added last is shown as such on its row alone.
void NoteList::_show_recent()
{
    const std::optional<int> now = _selection ? _selection->recent_note() : std::nullopt;
    if (now == _recent_shown)
        return;
    if (_recent_shown)
        if (NoteRow *row = row_of(*_recent_shown))
            row->set_recent(false);
    if (now)
        if (NoteRow *row = row_of(*now))
            row->set_recent(true);
    _recent_shown = now;
}

// ------------------------------------------------------------------------- current note

void NoteList::click_column_a(int note)
{
    const auto it = _idx_by_num.find(note);
    if (it == _idx_by_num.end())
        return;
    // The next tick of the selection watch sees the new selection and scrolls to the row.
    if (_hooks.select_point)
        _hooks.select_point(it->second);
}

void NoteList::clear_highlight()
{
    // Every edit clears the highlight: only the rows lit since the last time are visited.
    const std::vector<QPointer<NoteRow>> lit = std::move(_lit);
    _lit.clear();
    for (const QPointer<NoteRow> &row : lit)
        if (row)
            row->set_selected(false);
}

void NoteList::ensure_visible(int num, bool highlight)
{
    if (!_scroll)
        return;
    NoteRow *row = row_of(num);
    if (!row)
        return;
    if (highlight) {
        clear_highlight();
        row->set_selected(true);
    }
    // After pending layout work, so the row has its final place. Bound to the row: a rebuild
    // that destroys it drops the scroll.
    QPointer<NoteRow> target_row(row);
    QPointer<QScrollArea> area(_scroll);
    QTimer::singleShot(0, row, [target_row, area] {
        if (!target_row || !area)
            return;
        QScrollBar *bar = area->verticalScrollBar();
        QWidget *content = area->widget();
        // A fresh list reaches its final geometry through a chain of layout requests (rows,
        // content widget, scroll area); the first link alone is done by now.
        if (content && content->layout())
            content->layout()->activate();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        if (!content) {
            bar->setValue(std::max(0, target_row->y() - 12));
            return;
        }
        if (!content->isAncestorOf(target_row) || !content->layout()
            || content->layout()->indexOf(target_row) < 0)
            return;  // taken out by a rebuild, waiting for deletion
        const int y = target_row->mapTo(content, QPoint(0, 0)).y();
        const double mid = y + target_row->height() / 2.0 - area->viewport()->height() / 2.0;
        const int wanted = static_cast<int>(std::trunc(mid));
        bar->setValue(std::clamp(wanted, 0, std::max(0, bar->maximum())));
    });
}

void NoteList::highlight_selected_point()
{
    if (!_hooks.read_selection)
        return;
    QPointer<NoteList> self(this);
    // A stale answer (the program set the selection since) never moves the current note back.
    _hooks.read_selection([self](std::optional<double> sel) {
        if (!self || !sel || !self->_selection)
            return;
        const auto pos = jsonutil::as_integer(Json(*sel));
        if (!pos)
            return;
        // The list as it stands when the answer comes, not as it was when asked.
        const std::optional<int> found = self->_note_at(static_cast<int>(*pos));
        if (!found || self->_selection->current_note() == found)
            return;
        self->_selection->set_current_note(found);
        self->ensure_visible(*found, true);
    });
}

// Positions grow with the note numbers, which run without gaps: the note is found by halving.
std::optional<int> NoteList::_note_at(int pos) const
{
    if (_idx_by_num.empty())
        return std::nullopt;
    int lo = _idx_by_num.begin()->first, hi = _idx_by_num.rbegin()->first;
    while (lo <= hi) {
        const int mid = lo + (hi - lo) / 2;
        const auto it = _idx_by_num.find(mid);
        if (it == _idx_by_num.end())
            break;  // a gap: looked for one by one below
        if (it->second == pos)
            return mid;
        if (it->second < pos)
            lo = mid + 1;
        else
            hi = mid - 1;
    }
    if (static_cast<int>(_idx_by_num.size()) == _idx_by_num.rbegin()->first - _idx_by_num.begin()->first + 1)
        return std::nullopt;
    for (const auto &[num, idx] : _idx_by_num)
        if (idx == pos)
            return num;
    return std::nullopt;
}

void NoteList::go_to_note(int note)
{
    const auto idx = _idx_by_num.find(note);
    if (idx == _idx_by_num.end())
        return;
    if (_hooks.selection_set_by_program)
        _hooks.selection_set_by_program(idx->second);
    if (_selection)
        _selection->set_current_note(note);
    ensure_visible(note, true);
    click_column_a(note);
}

bool NoteList::key_press(QObject *obj, QKeyEvent *event)
{
    if (!_scroll || !obj->isWidgetType())
        return false;
    const int key = event->key();
    if (key != Qt::Key_Up && key != Qt::Key_Down && key != Qt::Key_PageUp && key != Qt::Key_PageDown
        && key != Qt::Key_Home && key != Qt::Key_End)
        return false;
    if (event->modifiers() & ~Qt::KeypadModifier)
        return false;
    // Only where the key first lands (a key a child ignores travels up through its parents),
    // in the note list or on a diagram, and never in a text editor, which keeps its own keys.
    auto *target = static_cast<QWidget *>(obj);
    QWidget *focus = QApplication::focusWidget();
    if ((focus && target != focus) || !inside(target, _scroll) || inside_a<QTextEdit>(target))
        return false;
    if (_rows_by_num.empty())
        return false;

    std::vector<int> nums;
    for (const auto &[num, row] : _rows_by_num)
        nums.push_back(num);
    const int last = static_cast<int>(nums.size()) - 1;
    int at = -1;
    if (_selection && _selection->current_note()) {
        const auto it = std::find(nums.begin(), nums.end(), *_selection->current_note());
        if (it != nums.end())
            at = static_cast<int>(it - nums.begin());
    }
    // A page is as many rows as the note area shows whole, at least one.
    int page = 1;
    const NoteRow *first = _rows_by_num.begin()->second;
    if (first && first->height() > 0)
        page = std::max(1, _scroll->viewport()->height() / first->height());

    int to = 0;
    switch (key) {
    case Qt::Key_Up: to = at < 0 ? 0 : at - 1; break;
    case Qt::Key_Down: to = at < 0 ? 0 : at + 1; break;
    case Qt::Key_PageUp: to = at < 0 ? 0 : at - page; break;
    case Qt::Key_PageDown: to = at < 0 ? 0 : at + page; break;
    case Qt::Key_Home: to = 0; break;
    default: to = last; break;
    }
    to = std::clamp(to, 0, last);

    const bool on_canvas = qobject_cast<VectorCanvas *>(target) != nullptr;
    go_to_note(nums[static_cast<size_t>(to)]);
    // The diagram keeps the focus on the note the keys reached, so H and Del act there.
    if (on_canvas)
        if (VectorCanvas *c = canvas_of(nums[static_cast<size_t>(to)]))
            c->setFocus(Qt::OtherFocusReason);
    return true;
}

// ------------------------------------------------------------------------- text editing

void NoteList::start_edit_text(int note)
{
    NoteRow *row = row_of(note);
    if (!row || !row->desc_edit())
        return;
    QTextEdit *editor = row->desc_edit();
    // Another note's edit still open ends first.
    if (_edit_editor && _edit_editor != editor && _edit_row)
        commit_note_text(_edit_row->num());
    QObject::disconnect(_edit_focus_watch);

    editor->setCursorWidth(1);
    editor->setReadOnly(false);
    editor->setFocus(Qt::OtherFocusReason);
    editor->selectAll();

    _edit_editor = editor;
    _edit_row = row;
    _edit_stored_text = note_text_one_line(editor->toPlainText());
    // The editor is the connection's context: the watch dies with the row.
    _edit_focus_watch = connect(qApp, &QApplication::focusChanged, editor, [this, editor](QWidget *, QWidget *now) {
        if (now == editor || !_edit_row)
            return;
        // The focus gone to a dialog, another program or the menu bar comes back to the
        // editor: the text is kept safe in the store and the edit waits for it. Anywhere else
        // in the window the user has moved on.
        if (!now || now->window() != editor->window() || qobject_cast<QMenuBar *>(now)) {
            commit_open_text();
            return;
        }
        commit_note_text(_edit_row->num());
    });
}

bool NoteList::_typing_in(const NoteRow &row) const
{
    return &row == _edit_row && _edit_editor && note_text_one_line(_edit_editor->toPlainText()) != _edit_stored_text;
}

void NoteList::_store_row_text(NoteRow &row, QTextEdit *editor)
{
    QString text = note_text_one_line(editor->toPlainText());
    if (textunits::code_point_count(text) > TEXT_MAX_LEN) {
        text = textunits::left_code_points(text, TEXT_MAX_LEN);
        const QSignalBlocker block(editor);
        editor->setPlainText(text);
    }
    if (editor == _edit_editor)
        _edit_stored_text = text;
    // The record the row shows, while it is in the store: after a reduction or a new document
    // the same note number may stand for another record. Every press in the window comes here
    // while a text is open: an unchanged text costs no comparison of the whole store.
    const TrackPointPtr &p = row.point();
    if (!p || p->testo == text)
        return;
    const TrackStore &db = _document.database_traccia();
    int at = p->indice;
    if (at < 0 || at >= static_cast<int>(db.size()) || db[static_cast<size_t>(at)] != p) {
        const auto it = std::find(db.begin(), db.end(), p);
        at = it == db.end() ? -1 : static_cast<int>(it - db.begin());
    }
    if (at >= 0)
        _document.set_note_text(at, text, _text(QStringLiteral("undo.cmd.text"), {{QStringLiteral("n"), row.num()}}));
}

void NoteList::commit_open_text()
{
    if (_edit_row && _edit_editor)
        _store_row_text(*_edit_row, _edit_editor);
}

void NoteList::commit_note_text(int note)
{
    NoteRow *row = row_of(note);
    if (!row || !row->desc_edit())
        return;
    QTextEdit *editor = row->desc_edit();
    // Stop watching first: the focus may move below.
    if (_edit_editor == editor)
        QObject::disconnect(_edit_focus_watch);
    _store_row_text(*row, editor);
    if (_edit_editor == editor) {
        end_text_edit();
        return;
    }
    editor->setReadOnly(true);
}

void NoteList::end_text_edit()
{
    QObject::disconnect(_edit_focus_watch);
    QPointer<QTextEdit> editor = _edit_editor;
    _edit_editor.clear();
    _edit_row.clear();
    _edit_stored_text.clear();
    if (!editor)
        return;
    editor->setReadOnly(true);
    // An edit that lived through a dialog (the window lost and got back its activation) keeps
    // its caret drawn, still, once read-only: an ended note would look open for typing.
    editor->setCursorWidth(0);
    // Ended by the program, not by the user going elsewhere: a focus on no widget would hand
    // the next letters to the window's single-key commands.
    if (editor->hasFocus()) {
        if (_scroll && _scroll->isVisible())
            _scroll->setFocus(Qt::OtherFocusReason);
        else
            editor->clearFocus();
    }
}

void NoteList::commit_before_command(QObject *obj, QEvent *event, QWidget *window)
{
    const QEvent::Type type = event->type();
    if (!_edit_editor || (type != QEvent::MouseButtonPress && type != QEvent::Shortcut))
        return;
    const bool ours = type == QEvent::Shortcut ? inside(obj, window)
                                               : obj->isWidgetType() && static_cast<QWidget *>(obj)->window() == window;
    if (ours && !inside(obj, _edit_editor.data()))
        commit_open_text();
}

void NoteList::fit_two_lines(QTextEdit *editor)
{
    if (!editor)
        return;
    QString text = textunits::left_code_points(note_text_one_line(editor->toPlainText()), TEXT_MAX_LEN);
    const int allowed = editor->viewport()->height();
    {
        const QSignalBlocker block(editor);
        editor->setPlainText(text);
        while (!text.isEmpty() && document_height(editor) > allowed) {
            textunits::chop_code_point(text);
            editor->setPlainText(text);
        }
    }
    editor->moveCursor(QTextCursor::End);
}

void NoteList::record_canvas_edit(int note_num, const VectorCanvas::Edit &e)
{
    using Kind = VectorCanvas::Edit::Kind;
    using NoteEdit = RoadbookDocument::NoteEdit;
    const auto n = [&](const char *key) { return _text(QString::fromLatin1(key), {{QStringLiteral("n"), note_num}}); };
    if (e.kind == Kind::IconMove || e.kind == Kind::IconRotate || e.kind == Kind::IconFlip) {
        const bool rotated = e.kind == Kind::IconRotate, flipped = e.kind == Kind::IconFlip;
        save_icons(note_num, e.after, rotated ? NoteEdit::IconRotate : flipped ? NoteEdit::IconFlip : NoteEdit::IconMove,
                   n(rotated ? "undo.cmd.icon_rotate" : flipped ? "undo.cmd.icon_flip" : "undo.cmd.icon_move"), &e.before);
        return;
    }
    const auto idx = idx_by_num().find(note_num);
    if (idx == idx_by_num().end() || idx->second < 0 || idx->second >= static_cast<int>(_document.database_traccia().size()))
        return;
    const TrackPointPtr p = _document.database_traccia()[static_cast<size_t>(idx->second)];
    const bool rotated = e.kind == Kind::BranchRotate;
    _document.set_branches(idx->second, rotated ? NoteEdit::BranchRotate : NoteEdit::BranchMove, e.before, e.after,
                           n(rotated ? "undo.cmd.branch_rotate" : "undo.cmd.branch_move"));
    // A canvas that showed a copy works on the note's own branches from now on.
    if (VectorCanvas *c = canvas_of(note_num)) {
        const std::optional<size_t> k = c->bivio.index;
        if (p->bivio.is_array() && k && *k < p->bivio.size()) {
            c->set_bivi_lista(p->bivio);
            c->bivio = c->bivi_slot(*k);
        } else {
            c->set_bivio(p->bivio);
        }
        c->update();
    }
}

void NoteList::save_icons(int note_num, const Json &icons, RoadbookDocument::NoteEdit kind, const QString &text,
                          const Json *before)
{
    const auto it = idx_by_num().find(note_num);
    if (it == idx_by_num().end() || it->second < 0 || it->second >= static_cast<int>(_document.database_traccia().size()))
        return;
    const Json list = icons.is_array() ? icons : Json::array();
    if (before)
        _document.set_icons(it->second, kind, *before, list, text);
    else
        _document.set_icons(it->second, kind, list, text);
}

// The "Stage" menu of a note's number box, filled for the note as it stands; each choice is
// one command.
void NoteList::fill_stage_menu_for(int note_num, QMenu &menu)
{
    const auto at = idx_by_num().find(note_num);
    if (at == idx_by_num().end())
        return;
    const int idx = at->second;
    menu.setTitle(_text(QStringLiteral("stage.menu"), {}));
    StageMenuHooks h;
    h.text = [this](const QString &key) { return _text(key, {}); };
    h.ask = [this](const QString &label, const QString &initial) {
        return _hooks.ask_text ? _hooks.ask_text(label, initial) : std::optional<QString>();
    };
    h.refused = [this](const QString &message) {
        if (_hooks.warn)
            _hooks.warn(message);
    };
    h.apply = [this, idx, note_num](const Json &after) {
        commit_open_text();
        _document.set_stage(idx, after, _text(QStringLiteral("undo.cmd.stage"), {{QStringLiteral("n"), note_num}}));
    };
    if (picture::present(_document.database_traccia()[static_cast<size_t>(idx)]->picture))
        h.remove_picture = [this, idx, note_num] {
            commit_open_text();
            _document.set_picture(idx, Json(), _text(QStringLiteral("undo.cmd.picture"), {{QStringLiteral("n"), note_num}}));
        };
    fill_stage_menu(menu, _document.database_traccia()[static_cast<size_t>(idx)]->stage, h);
}
