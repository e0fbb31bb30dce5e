// Entry point: one main window, shown maximized, and the event loop.
#include "app/fonts.h"
#include "shell/main_window.h"

#include <QApplication>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    use_interface_font();
    MainWindow w;
    if (w.startup_failed())
        return 1;
    w.showMaximized();
    return app.exec();
}
