// Main window: the note list's wiring (its work is ui/notes/NoteList), the view sync after an
// edit, and the record writes the canvases report.
#include "shell/main_window.h"

#include "ui/diagram/diagram_tools.h"

#include "track/edits.h"

#include "ui/diagram/vector_canvas.h"
#include "ui/notes/note_list.h"
#include "ui/notes/note_row.h"
#include "ui/notes/stage_menu.h"
#include "ui/seams/seams.h"

#include <QMenu>
#include <QScrollArea>
#include <QTimer>

void MainWindow::_init_note_list(QScrollArea *scroll)
{
    NoteList::Hooks hooks;
    hooks.text = [this](const QString &key, const I18nArgs &values) { return tx(key, values); };
    hooks.select_point = [this](int pos) { _map->select_point(pos); };
    hooks.selection_set_by_program = [this](int pos) { _map->selection_set_by_program(pos); };
    hooks.read_selection = [this](std::function<void(std::optional<double>)> cb) {
        _map->read_current_selection(std::move(cb));
    };
    hooks.vector_out_clicked = [this](int n) { on_click_vector_out(n); };
    hooks.branch_clicked = [this](int n) { on_click_bivio(n); };
    hooks.blank_clicked = [this] { on_blank_canvas_click(); };
    hooks.stage_menu = [this](int n, const QPoint &global) {
        QMenu menu(this);
        fill_stage_menu_for(n, menu);
        menu.exec(global);
    };
    hooks.canvas_edited = [this](int n, const VectorCanvas::Edit &e) { _record_canvas_edit(n, e); };
    hooks.pen_style = [this] { return _tools->current_pen_style; };
    hooks.schedule_sync = [this] { _schedule_view_sync(); };
    _note_list->attach(scroll, _selection, std::move(hooks));
    _ui.note_root = _note_list->content();
    _ui.note_v = _note_list->rows_layout();
}

NoteList &MainWindow::note_list() { return *_note_list; }

void MainWindow::fill_stage_menu_for(int note_num, QMenu &menu)
{
    const auto at = _note_list->idx_by_num().find(note_num);
    if (at == _note_list->idx_by_num().end())
        return;
    const int idx = at->second;
    menu.setTitle(tx(QStringLiteral("stage.menu")));
    StageMenuHooks h;
    h.text = [this](const QString &key) { return tx(key); };
    h.ask = [this](const QString &label, const QString &initial) {
        return prompter().get_text(this, tx(QStringLiteral("stage.menu")), label, initial);
    };
    h.refused = [this](const QString &message) { prompter().warning(this, tx(QStringLiteral("stage.menu")), message); };
    h.apply = [this, idx, note_num](const Json &after) {
        _note_list->commit_open_text();
        document().set_stage(idx, after, tx(QStringLiteral("undo.cmd.stage"), {{QStringLiteral("n"), note_num}}));
    };
    fill_stage_menu(menu, document().database_traccia()[static_cast<size_t>(idx)]->stage, h);
}

std::vector<NoteMetrics> MainWindow::_compute_waypoint_metrics() const { return _note_list->waypoint_metrics(); }

std::pair<std::optional<double>, std::optional<double>> MainWindow::_bearing_in_out(int idx) const
{
    return _note_list->bearing_in_out(idx);
}

Json MainWindow::_road_type_style_of(const Json &code) const { return _tools->road_type_style_of(code); }

void MainWindow::_fill_note_row(NoteRow &row, const NoteMetrics &m) { _note_list->fill_row(row, m); }

NoteRow *MainWindow::_make_note_row(const NoteMetrics &m, QWidget *parent, bool live)
{
    return _note_list->make_row(m, parent, live);
}

void MainWindow::rebuild_notes_from_db() { _note_list->rebuild(_long_work); }

std::vector<NoteRow *> MainWindow::_rows_in_order() const { return _note_list->rows_in_order(); }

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
    if (_views_dirty) {
        _views_dirty = false;
        _sync_map_with_store();
    }
    // The list kept what the document said changed until now.
    _note_list->sync();
}

void MainWindow::_refresh_notes(std::optional<int> scroll_to_idx)
{
    // Whatever reached the store, through the document or not.
    _views_dirty = true;
    _note_list->mark_all();
    _show_edit_result(scroll_to_idx);
}

void MainWindow::_show_edit_result(std::optional<int> scroll_to_idx)
{
    // An edit through the document has usually been shown by now; what is left is shown here.
    _sync_views();
    // The highlight follows the current note, as in a list built afresh and shown there.
    _clear_note_selection();
    if (_selection.current_note())
        if (NoteRow *row = _note_list->row_of(*_selection.current_note()))
            row->set_selected(true);
    if (scroll_to_idx) {
        for (const auto &[num, idx] : _note_idx_by_num)
            if (idx == *scroll_to_idx) {
                _ensure_note_visible(num, true);
                return;
            }
    }
    highlight_note_by_selected_point();
}

void MainWindow::_refresh_rows_from_idx(int start_idx) { _note_list->refresh_rows_from_idx(start_idx); }

std::vector<int> MainWindow::_waypoint_indices() const
{
    std::vector<int> out;
    for (size_t i = 0; i < database_traccia().size(); ++i)
        if (database_traccia()[i]->is_waypoint())
            out.push_back(static_cast<int>(i));
    return out;
}

void MainWindow::on_click_column_A(int note_num) { _note_list->click_column_a(note_num); }

void MainWindow::_clear_note_selection() { _note_list->clear_highlight(); }

void MainWindow::_ensure_note_visible(int num, bool highlight) { _note_list->ensure_visible(num, highlight); }

void MainWindow::highlight_note_by_selected_point() { _note_list->highlight_selected_point(); }

void MainWindow::_start_edit_text(int note_num) { _note_list->start_edit_text(note_num); }

void MainWindow::_commit_open_text() { _note_list->commit_open_text(); }

void MainWindow::_commit_note_text(int note_num) { _note_list->commit_note_text(note_num); }

void MainWindow::_fit_two_lines(QTextEdit *editor) { _note_list->fit_two_lines(editor); }

void MainWindow::_forget_document_state()
{
    // The open edit's text went into the document it was typed for, at the command's start.
    _note_list->end_text_edit();
    _selection.clear();
    // A selection read asked for the document before answers for a track that is gone.
    _map->forget_selection_reads();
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
    if (idx == _note_idx_by_num.end() || idx->second < 0 || idx->second >= static_cast<int>(database_traccia().size()))
        return;
    const TrackPointPtr p = database_traccia()[static_cast<size_t>(idx->second)];
    const bool rotated = e.kind == Kind::BranchRotate;
    _document.set_branches(idx->second, rotated ? NoteEdit::BranchRotate : NoteEdit::BranchMove, e.before, e.after,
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
    if (it == _note_idx_by_num.end() || it->second < 0 || it->second >= static_cast<int>(database_traccia().size()))
        return;
    const Json list = icons.is_array() ? icons : Json::array();
    if (before)
        _document.set_icons(it->second, kind, *before, list, text);
    else
        _document.set_icons(it->second, kind, list, text);
}
