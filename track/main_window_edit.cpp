// Main window: point editing commands, move mode and track reduction.
#include "app/main_window.h"

// Gives the point editing commands and the move mode their bodies. The commands pass their own
// Italian label to _not_available and do nothing else, while the three move mode steps are empty.
// No track or selection is read or changed, and arguments are ignored.
void MainWindow::riduci_punti_rdp(double) { _not_available(QStringLiteral("Riduci punti")); }
void MainWindow::termina_muovi_punto() {}
void MainWindow::aggiungi_waypoint() { _not_available(QStringLiteral("Aggiungi waypoint")); }
void MainWindow::muovi_punto() { _not_available(QStringLiteral("Muovi punto")); }
void MainWindow::_move_poll() {}
void MainWindow::_on_move_target_json(const QVariant &) {}
void MainWindow::aggiungi_punto_intermedio() { _not_available(QStringLiteral("Aggiungi punto intermedio")); }
void MainWindow::aggiungi_punto_su_linea() { _not_available(QStringLiteral("Aggiungi punto su linea")); }
void MainWindow::trasforma_waypoint_in_trackpoint() { _not_available(QStringLiteral("Trasforma waypoint")); }
void MainWindow::cancella_punto() { _not_available(QStringLiteral("Cancella punto")); }
