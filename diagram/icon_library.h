// Icon library rules without widgets: search folders, finding an icon by name, tab file names,
// tile widths, the numbering of pasted icons and the names given by a rename.
#pragma once

#include <QSize>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

// One tile of an icon tab.
struct TabIconInfo {
    QString file;   // full path of the image file
    QString name;   // its file name
    long long num = 0;
    QString label;  // tooltip text after the number
};

// One tab icon file found in the search folders.
struct TabIconFile {
    long long num = 0;
    QString label;  // "_" shown as blanks, trimmed
    QString path;   // full path
    QString name;   // file name
};

// The icon search folders, in search order: the user folder, program/Icons,
// program/_internal/Icons.
QStringList icon_search_dirs(const QString &program_dir, const QString &user_icons_dir);

// Creates the user folder with any missing parents; true when it exists afterwards.
bool ensure_user_icons(const QString &user_icons_dir);

// The first search folder holding a file called `name`, as a full path. Nothing for an empty
// name, and nothing for a name that is not a plain file name (a folder part, "." or ".."), so a
// name read from a roadbook can never reach outside the icon folders.
std::optional<QString> resolve_icon_path(const QString &name, const QString &program_dir,
                                         const QString &user_icons_dir);

// A tab icon file name: prefix, number, optional "-" or "_", label, png/jpg/jpeg/webp, any
// letter case. Nothing when the name does not match or the number is out of range.
std::optional<TabIconFile> parse_tab_icon_name(const QString &prefix, const QString &file_name);

// The icons of one tab from the given folders: a name taken from an earlier folder (in any
// letter case) hides the same name in later ones; sorted by number, then lower-case label.
std::vector<TabIconFile> scan_tab_icons(const QString &prefix, const QStringList &dirs);

// Width of a tile icon drawn `height` pixels high (halves go to the even neighbour), limited to
// min_w ... max_w.
int tile_icon_width(QSize image, int height = 35, int min_w = 24, int max_w = 120);

// The number with at least two digits.
QString two_digits(long long num);

// Tooltip of a tile: upper-case prefix, number with two digits, " · " and the label.
QString tile_tooltip(const QString &prefix, long long num, const QString &label);

// One more than the largest number of the prefix's png files in the user folder; 1 when none.
long long next_paste_number(const QString &prefix, const QString &user_icons_dir);

// File name for a pasted icon, "<prefix><NN>_icona.png", with "_1", "_2" ... added before
// ".png" while the name is taken in `dir`.
QString paste_file_name(const QString &prefix, long long num, const QString &dir);

// The label a rename input becomes: trimmed, lower case, runs outside a-z 0-9 _ turned into
// one "_", no "_" at either end; "icona" when nothing is left.
QString rename_label_slug(const QString &input);

// Full path a tile file gets when renamed to `label` (already slugged), in its own folder.
// Nothing when the file is not a numbered png of a tab.
std::optional<QString> rename_target(const QString &current_path, const QString &label);

// The alerts-tab icons that mark a danger and its level (1 "!", 2 "!!", 3 "!!!"), by their
// number in the tab: a01, a02 and a03 of the library.
struct DangerIcon {
    long long num;  // number of the alerts-tab file
    int level;
};
const std::vector<DangerIcon> &danger_icons();

// Danger level of an icon file name (a plain name, any letter case), or nothing when the file
// is not one of the alerts tab's danger icons.
std::optional<int> danger_level(const QString &file_name);
