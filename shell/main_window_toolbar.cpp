// Main window: the diagram tools' wiring (ui/diagram/DiagramTools does the work) and the note
// list's lookups they reach through it.
#include "shell/main_window.h"

#include "ui/diagram/diagram_tools.h"
#include "ui/diagram/vector_canvas.h"
#include "ui/notes/note_row.h"

#include <QStatusBar>

// Creates the diagram tools and gives them their way back into the window: hooks for note lookups,
// text editing, row refresh and status messages. The lookups read two maps of the note list,
// number to index and number to row, at the moment of each call, so they follow a rebuilt list.
// The remaining methods pass calls on to _tools, so this has to run before the toolbar and the
// icon tabs are built.
void MainWindow::_init_diagram_tools()
{
    DiagramTools::Hooks hooks;
    hooks.commit_open_text = [this] { _commit_open_text(); };
    hooks.language = [this] { return _language.code(); };
    hooks.index_of_note = [this](int num) -> std::optional<int> {
        const auto it = _note_list->idx_by_num().find(num);
        return it != _note_list->idx_by_num().end() ? std::optional<int>(it->second) : std::nullopt;
    };
    // The map is keyed by note number, so finding a note by track index means a scan. With notes 1
    // at index 0 and 2 at index 4, index 4 gives 2 and index 3 gives nothing.
    hooks.note_at_index = [this](int idx) -> std::optional<int> {
        for (const auto &[num, at] : _note_list->idx_by_num())
            if (at == idx)
                return num;
        return std::nullopt;
    };
    hooks.row_of_note = [this](int num) -> NoteRow * {
        const auto it = _note_list->rows_by_num().find(num);
        return it != _note_list->rows_by_num().end() ? it->second : nullptr;
    };
    hooks.canvas_of_note = [this](int num) { return _canvas_of_note(num); };
    // Rows that are not built yet are left out, so the result can be shorter than the note list.
    hooks.built_canvases = [this] {
        std::vector<std::pair<int, VectorCanvas *>> out;
        for (const auto &[num, row] : _note_list->rows_by_num())
            if (row && row->is_built())
                out.emplace_back(num, row->canvasB());
        return out;
    };
    hooks.start_edit_text = [this](int num) { _start_edit_text(num); };
    hooks.refresh_rows_from = [this](int idx) { _refresh_rows_from_idx(idx); };
    hooks.status = [this](const QString &action) { aggiorna_status(action); };
    hooks.message = [this](const QString &text, int timeout_ms) { statusBar()->showMessage(text, timeout_ms); };
    // The hooks are moved in here; one assigned to the local struct after this line would not
    // reach the tools.
    _tools = new DiagramTools(this, _document, _selection, _prompter, _config, std::move(hooks));
}

VectorCanvas *MainWindow::_canvas_of_note(int note_num) const
{
    // Both an unknown number and a null row give null. Unlike built_canvases, this does not ask
    // whether the row is built.
    auto it = _note_list->rows_by_num().find(note_num);
    if (it == _note_list->rows_by_num().end() || !it->second)
        return nullptr;
    return it->second->canvasB();
}

// The bar and its layout have to be created before this call, since both are passed on as they
// stand.
void MainWindow::_make_toolbar_from_config() { _tools->make_toolbar_from_config(_ui.buttons_bar, _ui.buttons_layout); }
void MainWindow::_on_toolbar_click(const QString &key) { _tools->on_toolbar_click(key); }
void MainWindow::on_click_vector_out(int note_num) { _tools->on_click_vector_out(note_num); }
void MainWindow::on_click_bivio(int note_num) { _tools->on_click_bivio(note_num); }
void MainWindow::on_blank_canvas_click() { _tools->on_blank_canvas_click(); }
void MainWindow::on_bivio_changed(int note_num, const Json &record) { _tools->on_bivio_changed(note_num, record); }
void MainWindow::clear_vector_selection() { _tools->clear_vector_selection(); }
void MainWindow::clear_bivio_selection() { _tools->clear_bivio_selection(); }
void MainWindow::apply_road_type_out(int road_type) { _tools->apply_road_type_out(road_type); }
void MainWindow::apply_road_type_out(const Json &style_dict) { _tools->apply_road_type_out(style_dict); }
void MainWindow::_build_icon_tabs() { _tools->build_icon_tabs(_ui.tabs); }
void MainWindow::_apply_tooltips() { _tools->apply_tooltips(); }
