// The exports of the command line: the window's own commands over the roadbook read from a
// file, run in a window that is never on screen and has no map.
#pragma once

#include "shell/command_line.h"

#include <QString>

namespace batch {

// Runs the export and returns the exit status: 0 when the file was written, 2 otherwise with
// `message` set to the one line that names the file and the reason. The output is put in place
// only once complete. Needs the application object (the PDF is drawn by widgets).
int run(const command_line::Request &request, const QString &lang, QString *message);

} // namespace batch
