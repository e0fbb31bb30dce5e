// Waypoint metrics: note numbers, progressive and partial distances, bearings, display formats.
#pragma once

#include "track/track_point.h"

struct NoteMetrics {
    int num = 0;
    int idx = 0;
    double km_prog = 0.0;
    double km_parz = 0.0;
};
