// Main window: the diagram toolbar and the OUT-vector and junction selection.
#include "app/main_window.h"

void MainWindow::_make_toolbar_from_config() {}
void MainWindow::_on_toolbar_click(const QString &) {}
void MainWindow::on_click_vector_out(int) {}
void MainWindow::on_click_bivio(int) {}
void MainWindow::on_blank_canvas_click() {}
void MainWindow::on_bivio_changed(int, const Json &) {}
void MainWindow::clear_vector_selection() {}
void MainWindow::clear_bivio_selection() {}
void MainWindow::apply_road_type_out(int) {}
