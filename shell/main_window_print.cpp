// Main window: the PDF printer wired to the widgets it draws and the state it clears.
#include "shell/main_window.h"

#include "ui/diagram/diagram_tools.h"
#include "ui/notes/note_row.h"

#include <QFrame>
#include <QLabel>
#include <QStatusBar>
#include <QTextEdit>
#include <QToolButton>

// Hands the PDF printer the widgets it draws and the callbacks it needs to read or clear the
// window's state. Widget pointers are copied at the time of the call, so the layout, the note list
// and the PDF action have to exist first. Language, metrics and rows can change later and are
// fetched through lambdas when asked for. The methods below forward to _printer and need this
// setup to have run.
void MainWindow::_init_printer()
{
    PdfPrinter::Window w;
    w.window = this;
    w.status = statusBar();
    w.action = _ui.act_crea_pdf;
    w.right = _ui.right;
    w.header = {_ui.lbl_km, _ui.lbl_note, _ui.linea_separatore_verticale, _ui.logo};
    w.title_frame = _ui.title_frame;
    w.title = _ui.titolo_roadbook;
    w.note_root = _ui.note_root;
    w.note_v = _ui.note_v;
    w.lang = [this] { return _language.code(); };
    // The printer gets the document's address, not a copy, so it sees later edits.
    w.document = &_document;
    w.metrics = [this] { return _compute_waypoint_metrics(); };
    // A note number without a row gives null, which the printer has to expect.
    w.row_of_note = [this](int num) -> QWidget * {
        const auto it = _note_list->rows_by_num().find(num);
        return it != _note_list->rows_by_num().end() ? it->second : nullptr;
    };
    w.make_row = [this](const NoteMetrics &m, QWidget *parent) { return _make_note_row(m, parent, false); };
    w.fill_row = [this](NoteRow &row, const NoteMetrics &m) { _note_list->fill_row(row, m); };
    w.deselect = {
        [this] { _selection.set_current_note(std::nullopt); },
        [this] { termina_muovi_punto(); },
        [this] {
            clear_vector_selection();
            clear_bivio_selection();
        },
        [this] { _tools->clear_tile_selection(); },
    };
    w.commit_open_text = [this] { _commit_open_text(); };
    w.open_editor = [this]() -> QWidget * { return _note_list->open_editor(); };
    w.clear_map_selection = [this] { _map->clear_selection(); };
    // The struct is moved into the printer, so each field has to be set above this line.
    _printer = std::make_unique<PdfPrinter>(std::move(w), _prompter, _progress_view);
}

void MainWindow::crea_pdf() { _printer->crea_pdf(); }
std::optional<QImage> MainWindow::_grab_header_image(int margin) { return _printer->grab_header_image(margin); }
std::optional<QImage> MainWindow::_grab_title_image(int margin) { return _printer->grab_title_image(margin); }
std::vector<QWidget *> MainWindow::_iter_note_widgets() const { return _printer->note_widgets(); }
