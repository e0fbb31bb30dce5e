// The "Stage" menu of a note's number box: each choice is the note's stage data changed one way.
#pragma once

#include "app/json_util.h"

#include <QString>

#include <functional>
#include <optional>

class QMenu;

struct StageMenuHooks {
    // A text of the added table in the interface language.
    std::function<QString(const QString &key)> text;
    // Asks one value; nothing when cancelled.
    std::function<std::optional<QString>(const QString &label, const QString &initial)> ask;
    // Tells the user a value was refused.
    std::function<void(const QString &message)> refused;
    // The new stage data, to become one command.
    std::function<void(const Json &after)> apply;
    // Removes the drawing another editor made, kept on the note; empty when the note has none
    // (the menu then offers nothing for it).
    std::function<void()> remove_picture;
};

// Fills `menu` with the choices over the note's current `data`: waypoint type (one at most),
// DSS, ASS, speed zone start (asks the limit) and end, danger, odometer reset, neutralisation,
// fuel and the radii of the type, and the removal of a kept drawing when there is one. The
// present state shows as checked items.
void fill_stage_menu(QMenu &menu, const Json &data, const StageMenuHooks &hooks);
