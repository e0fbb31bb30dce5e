// Main window: the PDF roadbook.
#include "app/main_window.h"

void MainWindow::crea_pdf() { _not_available(QStringLiteral("Crea PDF")); }
