// Entry point: one main window, shown maximized, and the event loop.
#include "shell/main_window.h"
#include "shell/startup.h"

#include <QApplication>

int main(int argc, char **argv)
{
    startup::before_application();
    QApplication app(argc, argv);
    const engine_gl::Choice gl = startup::after_application();
    MainWindow w;
    startup::after_main_window(gl);
    if (w.startup_failed())
        return 1;
    w.showMaximized();
    return app.exec();
}
