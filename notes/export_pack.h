// The digital export pack for the reader app: icon index, rb.json rewriting, the pack folder
// and its ZIP archive.
#pragma once

#include "app/json_util.h"

#include <QString>
#include <QStringList>

#include <map>
#include <vector>

namespace exportpack {

// Name of the pack folder and of the archive made beside it.
inline const QString PACK_DIR_NAME = QStringLiteral("Sarvio_pack");
inline const QString PACK_ZIP_NAME = QStringLiteral("Sarvio_pack.zip");

// True when the name's extension, in lower case, is .png, .jpg, .jpeg, .webp or .svg.
bool is_icon_image(const QString &name);

// Base name of an icon reference: after the last slash or backslash, blanks trimmed.
QString ref_base_name(const QString &ref);

// The existing icon search folders, in order: the user folder, program/Icons,
// program/_internal/Icons and, on Windows, the two folders of a standard installation.
QStringList _search_dirs(const QString &user_icons_dir, const QString &program_dir);

// Lower-case file name -> full path of every icon image under the folders, walked top-down
// (files of a folder before its sub-folders, names in order); the first path found wins.
std::map<QString, QString> _build_index(const QStringList &dirs);

// Title for the pack's default name: meta "titolo", else "title", trimmed; else the roadbook
// file's name without folder and extension.
QString pack_title(const Json &doc, const QString &roadbook_path);

// Requested icon names (base names with an image extension), distinct by exact text, sorted by
// character codes.
std::vector<QString> requested_names(const Json &doc);

// Points every note icon reference into the pack ("icons/" + lower-case base name); returns the
// number of references whose base name was not already lower case.
int rewrite_icon_refs(Json &doc);

// rb.json text: the roadbook text form with LF line ends.
std::string rb_json_text(const Json &doc);

// The chosen name with ".zip" appended unless it already ends so (any case).
QString with_zip_suffix(const QString &path);

// Full path of the pack folder beside the chosen ZIP.
QString pack_folder_for(const QString &chosen_zip);

// Deletes an existing pack folder with its content, ignoring what cannot be deleted. A symbolic
// link is removed itself, never the folder it points to.
void remove_pack_folder(const QString &folder);

// Writes the archive of `pack_dir` (Deflate, directory entries, names relative to its parent
// folder with forward slashes). Throws roadbook::FileError.
void write_zip(const QString &pack_dir, const QString &zip_path);

// The archive is written by the ZIP library into "<archive>.XXXXXX" beside it (six letters or
// digits) and renamed into place at the end; a kill on the way leaves that file behind. Removes
// the ones left by an export that is over: regular files of exactly that name that hold an
// unfinished archive (empty, or a ZIP without its end record) and were last written more than
// STALE_TEMPORARY_MS ago (a running export writes to its own all the time). Anything else of a
// like name, a finished archive included, stays.
inline constexpr qint64 STALE_TEMPORARY_MS = 60 * 1000;
void remove_stale_temporaries(const QString &archive);

// Where an icon called `name` is copied: always a file directly inside `icons_dir`, never a
// resource path; throws roadbook::FileError for a name that is not a plain file name.
QString pack_icon_target(const QString &icons_dir, const QString &name);

struct PackResult {
    QString folder;               // the pack folder
    QString zip;                  // where the archive ended up
    int requested = 0;
    int copied = 0;
    std::vector<QString> missing;  // in sorted order
    int rewritten = 0;
};

// Steps after the questions: creates the pack folder, copies the icons found in `index`, writes
// rb.json (forced to disk, then waits `settle_ms`), makes the archive beside the chosen ZIP and
// moves it to the chosen name, replacing a file there in one step. Throws roadbook::FileError;
// nothing written is removed on failure, and a file at the chosen name stays as it was.
PackResult make_pack(const Json &doc, const QString &chosen_zip,
                     const std::map<QString, QString> &index, int settle_ms = 200);

// Text of the summary box.
QString summary_text(const PackResult &r);

} // namespace exportpack
