// Main window: the map's context menu, the external viewers and the map style actions.
#include "app/main_window.h"

void MainWindow::_menu_mappa(const QPoint &pos) { _last_ctx_pos = pos; }
void MainWindow::_open_external(const QString &) {}
void MainWindow::_on_ext_coords(const QVariant &, const QString &) {}
void MainWindow::toggle_etichetta(bool) {}
void MainWindow::mappa_outdoor() {}
