// What the program was asked on its command line: a file to open in the window, a help or
// version text, one batch export that runs without a window on screen, or the checks of a
// roadbook.
#pragma once

#include <QPageLayout>
#include <QString>
#include <QStringList>

#include <optional>

class MainWindow;

namespace command_line {

enum class Mode { Window, Help, Version, Batch, Check, Error };
// ImportOpenRally goes the other way: an OpenRally GPX in, a roadbook out.
enum class Export { Pdf, OpenRally, Pack, ImportOpenRally };

struct Request {
    Mode mode = Mode::Window;
    // Window: the files named (none, one or several: the window decides, as for a drop).
    QStringList files;
    // Batch: which export, from which roadbook, to which file, on which sheet (PDF only).
    // Check: the roadbook in `in`.
    Export what = Export::Pdf;
    QString in, out;
    QPageLayout page;
    // Help: the text to print. Error: the one line that says what is wrong.
    QString text;
};

// The language of the program's own texts outside the window: the saved interface language,
// English when none was ever chosen.
QString language();

// Reads the arguments (the first being the program). Needs no application object, except for
// the help text, which names the program as it was started: with an application object, from
// its arguments.
Request parse(const QStringList &arguments, const QString &lang);

// A sheet by name (A4, A5, Letter, any case) or as WIDTHxHEIGHT in millimetres, portrait, as
// the system print dialog sets it; nothing for a text that is neither.
std::optional<QPageLayout> page_layout(const QString &text);

// The output's suffix (".pdf", ".gpx", ".zip", ".json") of an export.
QString suffix_of(Export what);

// True when a batch export was asked for, before anything else is looked at: the program then
// starts on the offscreen platform.
bool wants_batch(int argc, char **argv);

// The files given at start opened as the window opens files dropped on it, relative names
// taken from the working folder.
void open_given_files(MainWindow &window, const QStringList &files);

// The same at start, once the map page has loaded (a track sent to a page still loading would
// be lost with the page's first document), or after `wait_ms` when it never says so.
void open_given_files_when_ready(MainWindow &window, const QStringList &files, int wait_ms = 15000);

} // namespace command_line
