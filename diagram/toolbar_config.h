// The diagram toolbar's configuration: built-in bar, reading and ordering of toolbar_buttons.json.
#pragma once

#include "app/json_util.h"

#include <QSize>
#include <QString>
#include <QStringList>

#include <vector>

namespace toolbar {

// The nine built-in button keys, in the built-in order.
const QStringList &builtin_keys();
bool is_builtin(const QString &key);

// One button of the bar, as the configuration describes it. Image paths are as written (or the
// defaults), not yet resolved against the program folder.
struct ButtonSpec {
    QString key;
    QString off;      // rest image
    QString on;       // held-down image
    QString tooltip;  // used only for keys outside the nine built-in ones
};

// Parsed toolbar_buttons.json of `program_dir`, or an empty object on any failure.
Json load_buttons_config(const QString &program_dir);

// The bar's buttons, left to right, for a parsed configuration (any JSON value).
std::vector<ButtonSpec> bar_from_config(const Json &cfg);

// A relative path taken inside `program_dir`; an absolute one as it stands.
QString resolve_path(const QString &program_dir, const QString &relpath);

// Size of a button's image for a bar `h_bar` pixels high.
QSize button_image_size(int h_bar);

} // namespace toolbar
