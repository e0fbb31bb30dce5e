// Main window: the five icon tabs of the icon library.
#include "app/main_window.h"

void MainWindow::_build_icon_tabs() {}
