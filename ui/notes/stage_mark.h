// The short mark of a note's stage data shown in its row's column A, under the number box.
#pragma once

#include "app/json_util.h"

#include <QString>

#include <functional>

// The mark of `data` (a note's stage data, notes/stage.h), one token per key in the keys'
// written order, joined by " · ": a waypoint element is its code with its clear radius in
// metres ("WPM 90", "FZ", "CP 200"), a speed zone start its limit ("DZ 50"; its clear radius
// when it has no limit), a speed without a zone start "50 km/h", danger its exclamation marks,
// a reset its km with two decimals ("R 12.30"), stops and neutralisations their length
// (m:ss, h:mm:ss), a time control its allowed minutes, a marker its short word. Words that
// depend on the language come from `text` (keys "stage.mark.*"). Keys kept as read and values
// of the wrong kind add nothing; no stage data gives an empty mark.
QString stage_mark(const Json &data, const std::function<QString(const QString &key)> &text);
