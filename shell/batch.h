// The exports of the command line: the window's own commands over the roadbook read from a
// file, run in a window that is never on screen and has no map; and the roadbook's checks.
#pragma once

#include "shell/command_line.h"

#include <QString>

namespace batch {

// Runs the export and returns the exit status: 0 when the file was written, 2 otherwise with
// `message` set to the one line that names the file and the reason. An OpenRally export of a
// roadbook whose checks find errors is written and sets `message` to a line that says so. The
// output is put in place only once complete. Needs the application object (the PDF is drawn by widgets).
int run(const command_line::Request &request, const QString &lang, QString *message);

// The checks of the roadbook `in`: one line per problem in `lines` ("note N: RULE: text", each
// ended by a line feed), and the exit status: 1 when any error was found, 0 otherwise (warnings
// only), 2 with `message` set when the roadbook cannot be read. Needs a core application.
int check(const QString &in, const QString &lang, QString *lines, QString *message);

} // namespace batch
