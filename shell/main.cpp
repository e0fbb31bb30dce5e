// Entry point: the command line first; then either one batch export on the offscreen platform,
// the checks of a roadbook, or one main window, shown maximized, and the event loop.
#include "shell/batch.h"
#include "shell/command_line.h"
#include "shell/main_window.h"
#include "shell/startup.h"
#include "ui/fonts.h"

#include <QApplication>
#include <QCoreApplication>

#include <cstdio>

namespace {

void print(std::FILE *to, const QString &text)
{
    std::fputs(text.toLocal8Bit().constData(), to);
    std::fflush(to);
}

// A batch export speaks on standard error only when it fails, in one line: the toolkit's own
// remarks (a platform without some feature, a folder it defaulted) are not for the script.
void quiet(QtMsgType type, const QMessageLogContext &, const QString &msg)
{
    if (type == QtFatalMsg) {
        std::fputs(msg.toLocal8Bit().constData(), stderr);
        std::fputs("\n", stderr);
    }
}

} // namespace

int main(int argc, char **argv)
{
    // A batch export needs no display: the choice of platform comes before the application
    // object, and a platform the user chose stays.
    const bool batch = command_line::wants_batch(argc, argv);
    if (batch && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");

    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    const QString lang = command_line::language();
    const command_line::Request request = command_line::parse(arguments, lang);
    switch (request.mode) {
    case command_line::Mode::Error:
        print(stderr, QStringLiteral("quorvel: %1\n").arg(request.text));
        return 2;
    case command_line::Mode::Version:
        print(stdout, request.text);
        return 0;
    case command_line::Mode::Help: {
        // The help names the program as it was started, which the parser takes from the
        // application's arguments; a core application needs no display.
        QCoreApplication core(argc, argv);
        print(stdout, command_line::parse(QCoreApplication::arguments(), lang).text);
        return 0;
    }
    case command_line::Mode::Batch: {
        qInstallMessageHandler(quiet);
        QApplication app(argc, argv);
        use_interface_font();
        QString message;
        const int status = batch::run(request, lang, &message);
        // A command that succeeded may still have one thing to say.
        if (!message.isEmpty())
            print(stderr, QStringLiteral("quorvel: %1\n").arg(message));
        return status;
    }
    case command_line::Mode::Check: {
        qInstallMessageHandler(quiet);
        QCoreApplication core(argc, argv);
        QString lines, message;
        const int status = batch::check(request.in, lang, &lines, &message);
        print(stdout, lines);
        if (status == 2)
            print(stderr, QStringLiteral("quorvel: %1\n").arg(message));
        return status;
    }
    case command_line::Mode::Window:
        break;
    }

    startup::before_application();
    QApplication app(argc, argv);
    const engine_gl::Choice gl = startup::after_application();
    MainWindow w;
    startup::after_main_window(gl);
    if (w.startup_failed())
        return 1;
    w.showMaximized();
    // Once the window and its map are up: opening a file may ask questions, which belong over
    // the window, and sends the track to the map.
    command_line::open_given_files_when_ready(w, request.files);
    return app.exec();
}
