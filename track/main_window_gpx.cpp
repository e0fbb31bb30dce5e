// Main window: GPX load and save, track inversion, total length, and the map page bridge.
#include "app/main_window.h"

void MainWindow::_get_selected_index_from_map(std::function<void(std::optional<double>)> cb, int)
{
    if (cb)
        cb(std::nullopt);
}

void MainWindow::carica_gpx() { _not_available(QStringLiteral("Carica GPX")); }
void MainWindow::invia_traccia_a_mappa() {}
void MainWindow::aggiorna_km_totali() {}
void MainWindow::inverti_gpx() { _not_available(QStringLiteral("Inverti traccia")); }
void MainWindow::salva_gpx() { _not_available(QStringLiteral("Salva traccia GPX")); }
