// Main window: the note list built from the track store, its map selection and text editing.
#include "shell/main_window.h"

#include "track/edits.h"

#include "app/text_units.h"
#include "ui/diagram/vector_canvas.h"
#include "notes/metrics.h"
#include "ui/notes/note_row.h"

#include <QApplication>
#include <QLabel>
#include <QLayoutItem>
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

TrackPoint *point_at(TrackStore &db, int idx)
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

} // namespace

std::vector<NoteMetrics> MainWindow::_compute_waypoint_metrics() const
{
    return _distances.waypoint_metrics(database_traccia);
}

std::pair<std::optional<double>, std::optional<double>> MainWindow::_bearing_in_out(int idx) const
{
    return metrics::bearing_in_out(database_traccia, idx);
}

Json MainWindow::_road_type_style_of(const Json &code) const
{
    const auto c = jsonutil::as_integer(code);
    if (c && *c >= 0 && *c < static_cast<long long>(road_types().size()))
        return road_type_style(static_cast<int>(*c));
    if (!current_pen_style.is_null())
        return current_pen_style;
    return road_type_style(0);
}

// Everything a row shows of its note, from the store as it is now.
void MainWindow::_fill_note_row(NoteRow &row, const NoteMetrics &m)
{
    const TrackPointPtr &p = database_traccia[static_cast<size_t>(m.idx)];
    row.set_numbers(m.num, m.km_prog, m.km_parz);
    row.set_short(m.km_parz <= SOGLIA_PARZIALE_SHORT_KM);
    // What is being typed stays: a change that did not pass through a command's first step
    // (a late map answer) must not wipe it.
    if (!_typing_in(row)) {
        row.set_text(p->testo);
        if (&row == _edit_open_row && _edit_open_editor)
            _edit_stored_text = note_text_one_line(_edit_open_editor->toPlainText());
    }
    row.set_cap_header(metrics::cap_header_text(p->cap_hdr, p->cap_km));
    row.set_cap_small(metrics::small_cap_text(database_traccia, m.idx), !p->hide_cap_btm);
    row.set_coords(metrics::coords_text(p->lat_trackpoint, p->lon_trackpoint));
    const auto [b_in, b_out] = _bearing_in_out(m.idx);
    row.set_diagram(p, b_in, b_out, _road_type_style_of(p->road_type_in), _road_type_style_of(p->road_type_out));
    row.set_recent(_recent_note_num && *_recent_note_num == m.num);
}

// One note's row as the list shows it right after a rebuild. A live row is the list's own and
// reports its clicks and edits (under the number it has at the time); a row that is not live is
// a copy for drawing elsewhere, built at once.
NoteRow *MainWindow::_make_note_row(const NoteMetrics &m, QWidget *parent, bool live)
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
                                if (note_scroll)
                                    note_scroll->setFocus(Qt::MouseFocusReason);
                                on_click_column_A(num);
                            },
                            parent);
    _fill_note_row(*row, m);
    row->set_built_on_demand(live);
    if (!live) {
        row->ensure_built();
        return row;
    }
    // Shown by the list when it comes near the viewport.
    row->hide();
    row->on_built = [this](NoteRow &r) {
        QTextEdit *editor = r.desc_edit();
        connect(editor, &QTextEdit::textChanged, &r, [this, editor] { _fit_two_lines(editor); });
        VectorCanvas *canvas = r.canvasB();
        NoteRow *self = &r;
        canvas->on_clicked = [this, self] { on_click_vector_out(self->num()); };
        canvas->on_bivio_clicked = [this, self] { on_click_bivio(self->num()); };
        canvas->on_blank_clicked = [this] { on_blank_canvas_click(); };
        canvas->on_edited = [this, self](const VectorCanvas::Edit &e) { _record_canvas_edit(self->num(), e); };
    };
    return row;
}

void MainWindow::rebuild_notes_from_db()
{
    if (!note_v)
        return;

    // 1. An edit still open is committed while its row still stands, so the text reaches the
    //    store and the new row shows it.
    if (_edit_open_row && _edit_open_editor)
        _commit_note_text(_edit_open_row->num());
    _end_text_edit();

    std::vector<QWidget *> old_rows;
    for (int i = note_v->count() - 1; i >= 0; --i) {
        QLayoutItem *item = note_v->takeAt(i);
        if (QWidget *w = item->widget())
            old_rows.push_back(w);
        delete item;
    }
    _rows_shown.clear();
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
    const bool area_shown = !note_root->isHidden();
    note_root->hide();

    // 2.-4.
    _note_widgets_by_num.clear();
    _note_idx_by_num.clear();
    const std::vector<NoteMetrics> notes = _compute_waypoint_metrics();
    // 5. One row per note.
    const int total = static_cast<int>(notes.size());
    int built = 0;  // rows taken care of before this one
    for (const NoteMetrics &m : notes) {
        if (_long_work)
            _long_work->step(built, total, [&] {
                return tx(QStringLiteral("progress.rows"),
                          {{QStringLiteral("done"), built}, {QStringLiteral("total"), total}});
            });
        ++built;
        if (!point_at(database_traccia, m.idx))
            continue;
        const int n = m.num;
        NoteRow *row = _make_note_row(m, note_root, true);
        note_v->addWidget(row);
        _note_widgets_by_num[n] = row;
        _note_idx_by_num[n] = m.idx;
    }

    // 6. A short list stays at the top.
    note_v->addStretch(1);
    _build_visible_rows();
    if (area_shown)
        QTimer::singleShot(0, note_root, [area = note_root] { area->show(); });

    // 7.
    highlight_note_by_selected_point();
}

std::vector<NoteRow *> MainWindow::_rows_in_order() const
{
    std::vector<NoteRow *> rows;
    if (!note_v)
        return rows;
    rows.reserve(static_cast<size_t>(note_v->count()));
    for (int i = 0; i < note_v->count(); ++i)
        if (auto *row = qobject_cast<NoteRow *>(note_v->itemAt(i)->widget()))
            rows.push_back(row);
    return rows;
}

void MainWindow::_build_visible_rows()
{
    if (!note_v || !note_scroll)
        return;
    // Rows all have the list's fixed height and sit one under the other, so the rows in view
    // follow from the scroll position alone, also before the list has been laid out. One
    // screen above and below is built as well, so that scrolling shows finished rows.
    const int h = std::max(1, note_scroll->viewport()->height());
    const int top = note_scroll->verticalScrollBar()->value();
    const int first = std::max(0, (top - h) / NOTE_H);
    const int last = (top + 2 * h) / NOTE_H;
    // Only these rows are shown: Qt's painting and its bookkeeping of shown widgets go over all
    // the shown siblings of a widget, so thousands of shown rows would make every repaint slow.
    // A row holding the focus stays shown, so scrolling away does not end an edit.
    QWidget *focus = QApplication::focusWidget();
    std::vector<QPointer<NoteRow>> shown;
    for (const QPointer<NoteRow> &row : _rows_shown) {
        if (!row)
            continue;
        const int at = note_v->indexOf(row);
        if (at < 0)
            continue;
        if ((at < first || at > last) && !(focus && row->isAncestorOf(focus)))
            row->hide();
        else
            shown.push_back(row);
    }
    for (int i = first; i <= last && i < note_v->count(); ++i)
        if (auto *row = qobject_cast<NoteRow *>(note_v->itemAt(i)->widget())) {
            row->ensure_built();
            if (row->isHidden()) {
                row->show();
                shown.push_back(row);
            }
        }
    _rows_shown = std::move(shown);
}

void MainWindow::_sync_notes_with_store()
{
    if (!note_v)
        return;
    const std::vector<NoteMetrics> notes = _compute_waypoint_metrics();
    std::vector<NoteRow *> old_rows = _rows_in_order();

    // Rows follow their records: a record that is still a note keeps its row, whatever
    // happened around it.
    std::unordered_map<const TrackPoint *, NoteRow *> by_point;
    by_point.reserve(old_rows.size());
    for (NoteRow *row : old_rows)
        by_point.emplace(row->point().get(), row);
    std::vector<NoteRow *> kept(notes.size(), nullptr);
    for (size_t k = 0; k < notes.size(); ++k) {
        const TrackPoint *p = point_at(database_traccia, notes[k].idx);
        const auto it = p ? by_point.find(p) : by_point.end();
        if (it != by_point.end()) {
            kept[k] = it->second;
            by_point.erase(it);
        }
    }
    // What is left lost its note.
    for (const auto &[p, row] : by_point) {
        if (row == _edit_open_row)
            _end_text_edit();  // its record is no longer a note: the edit has nowhere to go
        note_v->removeWidget(row);
        row->hide();
        row->deleteLater();
    }

    _note_widgets_by_num.clear();
    _note_idx_by_num.clear();
    for (size_t k = 0; k < notes.size(); ++k) {
        const NoteMetrics &m = notes[k];
        if (!point_at(database_traccia, m.idx))
            continue;
        NoteRow *row = kept[k];
        const int at = static_cast<int>(_note_widgets_by_num.size());
        QLayoutItem *item = note_v->itemAt(at);
        if (!row) {
            row = _make_note_row(m, note_root, true);
            note_v->insertWidget(at, row);
        } else {
            if (!item || item->widget() != row) {
                note_v->removeWidget(row);
                note_v->insertWidget(at, row);
            }
            _fill_note_row(*row, m);
        }
        _note_widgets_by_num[m.num] = row;
        _note_idx_by_num[m.num] = m.idx;
    }
    _build_visible_rows();
}

void MainWindow::_schedule_view_sync()
{
    _views_dirty = true;
    if (_view_sync_scheduled)
        return;
    _view_sync_scheduled = true;
    QTimer::singleShot(0, this, [this] {
        _view_sync_scheduled = false;
        _sync_views();
    });
}

void MainWindow::_sync_views()
{
    if (!_views_dirty)
        return;
    _views_dirty = false;
    _sync_map_with_store();
    _sync_notes_with_store();
}

void MainWindow::_refresh_notes(std::optional<int> scroll_to_idx)
{
    // Whatever reached the store, through the document or not.
    _views_dirty = true;
    _show_edit_result(scroll_to_idx);
}

void MainWindow::_show_edit_result(std::optional<int> scroll_to_idx)
{
    // An edit through the document has usually been shown by now; what is left is shown here.
    _sync_views();
    // The highlight follows the current note, as in a list built afresh and shown there.
    _clear_note_selection();
    if (_current_note_num)
        if (const auto it = _note_widgets_by_num.find(*_current_note_num); it != _note_widgets_by_num.end())
            it->second->set_selected(true);
    if (scroll_to_idx) {
        for (const auto &[num, idx] : _note_idx_by_num)
            if (idx == *scroll_to_idx) {
                _ensure_note_visible(num, true);
                return;
            }
    }
    highlight_note_by_selected_point();
}

void MainWindow::_refresh_rows_from_idx(int start_idx)
{
    for (const auto &[num, idx] : _note_idx_by_num) {
        if (idx < start_idx)
            continue;
        auto it = _note_widgets_by_num.find(num);
        TrackPoint *p = point_at(database_traccia, idx);
        if (it == _note_widgets_by_num.end() || !it->second || !p)
            continue;
        const auto [b_in, b_out] = _bearing_in_out(idx);
        it->second->set_diagram(database_traccia[static_cast<size_t>(idx)], b_in, b_out,
                                _road_type_style_of(p->road_type_in), _road_type_style_of(p->road_type_out));
    }
}

std::vector<int> MainWindow::_waypoint_indices() const
{
    std::vector<int> out;
    for (size_t i = 0; i < database_traccia.size(); ++i)
        if (database_traccia[i]->is_waypoint())
            out.push_back(static_cast<int>(i));
    return out;
}

void MainWindow::_propagate_in_from(int start_wp_idx) { edits::propagate_in_from(database_traccia, start_wp_idx); }

void MainWindow::on_click_column_A(int note_num)
{
    const auto it = _note_idx_by_num.find(note_num);
    if (it == _note_idx_by_num.end())
        return;
    // The next tick of the selection watch sees the new selection and scrolls to the row.
    _map->select_point(it->second);
}

void MainWindow::_clear_note_selection()
{
    for (const auto &[num, row] : _note_widgets_by_num)
        if (row)
            row->set_selected(false);
}

void MainWindow::_ensure_note_visible(int num, bool highlight)
{
    if (!note_scroll)
        return;
    const auto it = _note_widgets_by_num.find(num);
    if (it == _note_widgets_by_num.end() || !it->second)
        return;
    NoteRow *row = it->second;
    if (highlight) {
        _clear_note_selection();
        row->set_selected(true);
    }
    // After pending layout work, so the row has its final place. Bound to the row: a rebuild
    // that destroys it drops the scroll.
    QPointer<NoteRow> target_row(row);
    QPointer<QScrollArea> area(note_scroll);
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

void MainWindow::highlight_note_by_selected_point()
{
    QPointer<MainWindow> self(this);
    // A stale answer (the program set the selection since) never moves the current note back.
    _map->read_current_selection([self](std::optional<double> sel) {
        if (!self || !sel)
            return;
        const auto pos = jsonutil::as_integer(Json(*sel));
        if (!pos)
            return;
        // The list as it stands when the answer comes, not as it was when asked.
        std::optional<int> found;
        for (const auto &[num, idx] : self->_note_idx_by_num)
            if (idx == *pos) {
                found = num;
                break;
            }
        if (!found || self->_current_note_num == found)
            return;
        self->_current_note_num = found;
        self->_ensure_note_visible(*found, true);
    });
}

void MainWindow::_start_edit_text(int note_num)
{
    const auto it = _note_widgets_by_num.find(note_num);
    if (it == _note_widgets_by_num.end() || !it->second || !it->second->desc_edit())
        return;
    NoteRow *row = it->second;
    QTextEdit *editor = row->desc_edit();
    // Another note's edit still open ends first.
    if (_edit_open_editor && _edit_open_editor != editor && _edit_open_row)
        _commit_note_text(_edit_open_row->num());
    QObject::disconnect(_edit_focus_watch.c);

    editor->setCursorWidth(1);
    editor->setReadOnly(false);
    editor->setFocus(Qt::OtherFocusReason);
    editor->selectAll();

    _edit_open_editor = editor;
    _edit_open_row = row;
    _edit_stored_text = note_text_one_line(editor->toPlainText());
    // The editor is the connection's context: the watch dies with the row.
    _edit_focus_watch.c = connect(qApp, &QApplication::focusChanged, editor, [this, editor](QWidget *, QWidget *now) {
        if (now == editor || !_edit_open_row)
            return;
        // The focus gone to a dialog, another program or the menu bar comes back to the
        // editor: the text is kept safe in the store and the edit waits for it. Anywhere else
        // in the window the user has moved on.
        if (!now || now->window() != window() || qobject_cast<QMenuBar *>(now)) {
            _commit_open_text();
            return;
        }
        _commit_note_text(_edit_open_row->num());
    });
}

bool MainWindow::_typing_in(const NoteRow &row) const
{
    return &row == _edit_open_row && _edit_open_editor
        && note_text_one_line(_edit_open_editor->toPlainText()) != _edit_stored_text;
}

void MainWindow::_store_row_text(NoteRow &row, QTextEdit *editor)
{
    QString text = note_text_one_line(editor->toPlainText());
    if (textunits::code_point_count(text) > TEXT_MAX_LEN) {
        text = textunits::left_code_points(text, TEXT_MAX_LEN);
        const QSignalBlocker block(editor);
        editor->setPlainText(text);
    }
    if (editor == _edit_open_editor)
        _edit_stored_text = text;
    // The record the row shows, while it is in the store: after a reduction or a new document
    // the same note number may stand for another record. Every press in the window comes here
    // while a text is open: an unchanged text costs no comparison of the whole store.
    const TrackPointPtr &p = row.point();
    if (!p || p->testo == text)
        return;
    int at = p->indice;
    if (at < 0 || at >= static_cast<int>(database_traccia.size()) || database_traccia[static_cast<size_t>(at)] != p) {
        const auto it = std::find(database_traccia.begin(), database_traccia.end(), p);
        at = it == database_traccia.end() ? -1 : static_cast<int>(it - database_traccia.begin());
    }
    if (at >= 0)
        document.set_note_text(at, text, tx(QStringLiteral("undo.cmd.text"), {{QStringLiteral("n"), row.num()}}));
}

void MainWindow::_commit_open_text()
{
    if (_edit_open_row && _edit_open_editor)
        _store_row_text(*_edit_open_row, _edit_open_editor);
}

void MainWindow::_commit_note_text(int note_num)
{
    const auto it = _note_widgets_by_num.find(note_num);
    if (it == _note_widgets_by_num.end() || !it->second || !it->second->desc_edit())
        return;
    NoteRow *row = it->second;
    QTextEdit *editor = row->desc_edit();
    // Stop watching first: the focus may move below.
    if (_edit_open_editor == editor)
        QObject::disconnect(_edit_focus_watch.c);
    _store_row_text(*row, editor);
    if (_edit_open_editor == editor) {
        _end_text_edit();
        return;
    }
    editor->setReadOnly(true);
}

void MainWindow::_end_text_edit()
{
    QObject::disconnect(_edit_focus_watch.c);
    QPointer<QTextEdit> editor = _edit_open_editor;
    _edit_open_editor.clear();
    _edit_open_row.clear();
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
        if (note_scroll && note_scroll->isVisible())
            note_scroll->setFocus(Qt::OtherFocusReason);
        else
            editor->clearFocus();
    }
}

void MainWindow::_forget_document_state()
{
    // The open edit's text went into the document it was typed for, at the command's start.
    _end_text_edit();
    _recent_note_num.reset();
    _current_note_num.reset();
    _selected_vector_num.reset();
    _selected_bivio.reset();
    // A selection read asked for the document before answers for a track that is gone.
    _map->forget_selection_reads();
}

void MainWindow::_fit_two_lines(QTextEdit *editor)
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

void MainWindow::_record_canvas_edit(int note_num, const VectorCanvas::Edit &e)
{
    using Kind = VectorCanvas::Edit::Kind;
    using NoteEdit = RoadbookDocument::NoteEdit;
    const auto n = [&](const char *key) { return tx(QString::fromLatin1(key), {{QStringLiteral("n"), note_num}}); };
    if (e.kind == Kind::IconMove || e.kind == Kind::IconRotate || e.kind == Kind::IconFlip) {
        const bool rotated = e.kind == Kind::IconRotate, flipped = e.kind == Kind::IconFlip;
        _save_icons_for_note(note_num, e.after,
                             rotated ? NoteEdit::IconRotate : flipped ? NoteEdit::IconFlip : NoteEdit::IconMove,
                             n(rotated ? "undo.cmd.icon_rotate" : flipped ? "undo.cmd.icon_flip" : "undo.cmd.icon_move"),
                             &e.before);
        return;
    }
    const auto idx = _note_idx_by_num.find(note_num);
    TrackPointPtr p = _point_of_note(note_num);
    if (!p || idx == _note_idx_by_num.end())
        return;
    const bool rotated = e.kind == Kind::BranchRotate;
    document.set_branches(idx->second, rotated ? NoteEdit::BranchRotate : NoteEdit::BranchMove, e.before, e.after,
                          n(rotated ? "undo.cmd.branch_rotate" : "undo.cmd.branch_move"));
    // A canvas that showed a copy works on the note's own branches from now on.
    if (VectorCanvas *c = _canvas_of_note(note_num)) {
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

void MainWindow::_save_icons_for_note(int note_num, const Json &icons, RoadbookDocument::NoteEdit kind,
                                      const QString &text, const Json *before)
{
    const auto it = _note_idx_by_num.find(note_num);
    if (it == _note_idx_by_num.end() || !point_at(database_traccia, it->second))
        return;
    const Json list = icons.is_array() ? icons : Json::array();
    if (before)
        document.set_icons(it->second, kind, *before, list, text);
    else
        document.set_icons(it->second, kind, list, text);
}
