// Main window: the track commands' wiring (ui/track/TrackCommands does the work) and the
// Edit points operations as forwards.
#include "shell/main_window.h"

#include "ui/track/track_commands.h"

#include <QLabel>
#include <QLineEdit>
#include <QStatusBar>

// Hands the track commands a set of callbacks into the window, so they reach its labels, menus,
// notes and map sending through hooks. The operations after it forward to `_track`, or to `_map`
// for the move poll, and keep no state of their own. Both pointers start null: `_map` must be set
// before this runs, since it is dereferenced here, and this must run before any forward through
// `_track`.
void MainWindow::_init_track_commands()
{
    TrackCommands::Hooks hooks;
    hooks.commit_open_text = [this] { _commit_open_text(); };
    hooks.save_question = [this] { return warning_chiudiSovrascrivi(); };
    hooks.language = [this] { return _language.code(); };
    hooks.status = [this](const QString &action) { aggiorna_status(action); };
    hooks.menus = [this] { update_menu_traccia(); };
    hooks.show_km = [this](const QString &km) {
        // Tested when the hook is called, not when it is wired, so the label may be created later.
        if (_ui.lbl_km)
            _ui.lbl_km->setText(km);
    };
    hooks.show_notes = [this](int notes) {
        if (_ui.lbl_note)
            _ui.lbl_note->setText(QString::number(notes));
    };
    hooks.new_track = [this](const QString &title) {
        _database_traccia_defined = true;
        if (_ui.title_edit)
            _ui.title_edit->setText(title);
    };
    hooks.send_track = [this] { invia_traccia_a_mappa(); };
    hooks.rebuild_notes = [this](LongWork *work) {
        // The rebuild takes no argument, so the progress travels through this member; clearing it
        // afterwards keeps a later rebuild from reporting to work already ended.
        _long_work = work;
        rebuild_notes_from_db();
        _long_work = nullptr;
    };
    hooks.highlight_selected_note = [this] { highlight_note_by_selected_point(); };
    hooks.show_edit_result = [this](std::optional<int> scroll_to_idx) { _show_edit_result(scroll_to_idx); };
    hooks.clear_vector_selection = [this] { clear_vector_selection(); };
    _track = new TrackCommands(this, _document, *_map, _selection, *statusBar(), _prompter, _progress_view,
                               std::move(hooks));
}

void MainWindow::riduci_punti_rdp(double soglia_rdp) { _track->riduci_punti_rdp(soglia_rdp); }

void MainWindow::termina_muovi_punto() { _track->termina_muovi_punto(); }

void MainWindow::muovi_punto() { _track->muovi_punto(); }

// Goes past `_track` straight to the map controller, which holds the move mode's state.
void MainWindow::_move_poll() { _map->move_poll(); }

bool MainWindow::_move_point_to(std::optional<double> sel, double lat, double lon)
{
    // An empty `sel` is passed on as it is, not replaced by the current selection.
    return _track->_move_point_to(sel, lat, lon);
}

void MainWindow::aggiungi_waypoint() { _track->aggiungi_waypoint(); }

void MainWindow::aggiungi_punto_intermedio() { _track->aggiungi_punto_intermedio(); }

void MainWindow::aggiungi_punto_su_linea() { _track->aggiungi_punto_su_linea(); }

void MainWindow::trasforma_waypoint_in_trackpoint() { _track->trasforma_waypoint_in_trackpoint(); }

void MainWindow::cancella_punto() { _track->cancella_punto(); }
