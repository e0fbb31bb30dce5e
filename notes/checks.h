// The organiser's checks of a roadbook before it is published: the rally stage's rules (start
// and finish, speed zones, waypoint radii) when the roadbook has stage data, and the rules that
// hold for every roadbook (icons that cannot be found, CAP headers, notes too close together).
#pragma once

#include "notes/metrics.h"
#include "track/track_point.h"

#include <QString>

#include <functional>
#include <vector>

namespace checks {

enum class Severity { Error, Warning };

struct Problem {
    int note = 0;     // the note it concerns
    QString rule;     // a stable identifier, e.g. "dz-not-closed"
    QString text;     // what is wrong, in the language asked for
    Severity severity = Severity::Error;
};

// Every rule, in the order problems of one note are listed.
const std::vector<const char *> &rules();

// True when the icon file of that plain name is where the program draws icons from.
using IconFound = std::function<bool(const QString &name)>;

// The problems of the roadbook whose notes are `notes` (the store's waypoint metrics), sorted by
// note and then by rule. Texts in `lang` (the added texts' languages). An empty `icon_found`
// leaves the icons unchecked.
std::vector<Problem> check_roadbook(const TrackStore &store, const std::vector<NoteMetrics> &notes,
                                    const IconFound &icon_found, const QString &lang);

bool has_errors(const std::vector<Problem> &problems);
int error_count(const std::vector<Problem> &problems);

// "note N: RULE: text", the command line's form.
QString line(const Problem &p);

} // namespace checks
