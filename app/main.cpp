// Entry point: one main window, shown maximized, and the event loop.
#include "app/fonts.h"
#include "shell/main_window.h"
#include "track/offline_tiles.h"

#include <QApplication>

int main(int argc, char **argv)
{
    // The web engine learns its schemes before it starts, that is before the application.
    offline_tiles::register_scheme();
    QApplication app(argc, argv);
    use_interface_font();
    MainWindow w;
    if (w.startup_failed())
        return 1;
    w.showMaximized();
    return app.exec();
}
