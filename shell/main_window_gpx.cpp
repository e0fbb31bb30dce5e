// Main window: the Track menu's operations as forwards (ui/track/TrackCommands does the work);
// the map is the controller's.
#include "shell/main_window.h"

#include "ui/track/track_commands.h"

void MainWindow::_get_selected_index_from_map(std::function<void(std::optional<double>)> cb,
                                              int attempt)
{
    _map->read_selection(std::move(cb), attempt);
}

void MainWindow::carica_gpx(const QString &given_path) { _track->carica_gpx(given_path); }

void MainWindow::invia_traccia_a_mappa() { _map_view->send_track(); }


void MainWindow::aggiorna_km_totali() { _track->aggiorna_km_totali(); }

void MainWindow::inverti_gpx() { _track->inverti_gpx(); }

void MainWindow::salva_gpx() { _track->salva_gpx(); }
