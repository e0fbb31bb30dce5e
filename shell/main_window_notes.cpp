// Main window: the note list's wiring (its work is ui/notes/NoteList) and the view sync after
// an edit.
#include "shell/main_window.h"

#include "ui/diagram/diagram_tools.h"
#include "ui/notes/note_list.h"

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
    hooks.ask_text = [this](const QString &label, const QString &initial) {
        return prompter().get_text(this, tx(QStringLiteral("stage.menu")), label, initial);
    };
    hooks.warn = [this](const QString &message) { prompter().warning(this, tx(QStringLiteral("stage.menu")), message); };
    hooks.pen_style = [this] { return _tools->current_pen_style; };
    hooks.schedule_sync = [this] { _schedule_view_sync(); };
    _note_list->attach(scroll, _selection, std::move(hooks));
    _ui.note_root = _note_list->content();
    _ui.note_v = _note_list->rows_layout();
}

NoteList &MainWindow::note_list() { return *_note_list; }

void MainWindow::fill_stage_menu_for(int note_num, QMenu &menu) { _note_list->fill_stage_menu_for(note_num, menu); }

std::vector<NoteMetrics> MainWindow::_compute_waypoint_metrics() const { return _note_list->waypoint_metrics(); }

Json MainWindow::_road_type_style_of(const Json &code) const { return _tools->road_type_style_of(code); }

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
        for (const auto &[num, idx] : _note_list->idx_by_num())
            if (idx == *scroll_to_idx) {
                _ensure_note_visible(num, true);
                return;
            }
    }
    highlight_note_by_selected_point();
}

void MainWindow::_refresh_rows_from_idx(int start_idx) { _note_list->refresh_rows_from_idx(start_idx); }

void MainWindow::on_click_column_A(int note_num) { _note_list->click_column_a(note_num); }

void MainWindow::_clear_note_selection() { _note_list->clear_highlight(); }

void MainWindow::_ensure_note_visible(int num, bool highlight) { _note_list->ensure_visible(num, highlight); }

void MainWindow::highlight_note_by_selected_point() { _note_list->highlight_selected_point(); }

void MainWindow::_start_edit_text(int note_num) { _note_list->start_edit_text(note_num); }

void MainWindow::_commit_open_text() { _note_list->commit_open_text(); }

void MainWindow::_commit_note_text(int note_num) { _note_list->commit_note_text(note_num); }

void MainWindow::_forget_document_state()
{
    // The open edit's text went into the document it was typed for, at the command's start.
    _note_list->end_text_edit();
    _selection.clear();
    // A selection read asked for the document before answers for a track that is gone.
    _map->forget_selection_reads();
}

void MainWindow::_save_icons_for_note(int note_num, const Json &icons, RoadbookDocument::NoteEdit kind,
                                      const QString &text, const Json *before)
{
    _note_list->save_icons(note_num, icons, kind, text, before);
}

