// The track point record and the road-type table shared by the whole program.
#pragma once

#include "app/json_util.h"

#include <QString>

#include <memory>
#include <vector>

// One point of the GPS track. A waypoint is a point whose waypoint_nota is not null; its
// roadbook note lives on the point itself. Fields a roadbook file may carry in any JSON form
// and that are written back as stored are kept as JSON values (null means empty).
struct TrackPoint {
    int indice = 0;
    double lat_trackpoint = 0.0;
    double lon_trackpoint = 0.0;
    Json waypoint_nota;          // null: plain track point; else the note number
    Json waypoint;               // null: absent; else a second copy of the note number
    Json road_type_in = 0;       // row of road_types (0..4), stored as read
    Json road_type_out = 0;
    QString testo;               // the note's short text
    Json cap_hdr;                // null or degrees
    Json cap_km;                 // null or km
    bool hide_cap_btm = false;
    Json bivio;                  // null, one Bivio object, or an array of them
    Json icone = Json::array();  // IconPlacement objects (other entries kept as read)
    Json stage;                  // null: none; else the note's rally stage data (notes/stage.h)
    // null: none; else a drawing another editor made, kept as it came so it is shown, printed
    // and exported back unchanged: {"tulip": data URL or SVG text, "notes": the same}, each
    // member optional.
    Json picture;

    bool is_waypoint() const { return !waypoint_nota.is_null(); }

    // One-line text form listing every field with its value (the debug dump).
    QString debug_text() const;
};

using TrackPointPtr = std::shared_ptr<TrackPoint>;
using TrackStore = std::vector<TrackPointPtr>;

// One row of the road-type table.
struct RoadType {
    int type;
    const char *name;
    const char *color;
    int lines;
    double thickness;
    bool dashed;
};

// The five road types; a code stored in road_type_in/out is the row's position.
const std::vector<RoadType> &road_types();

// The row as a style record {"type","name","color","lines","thickness"[,"dashed"]}, the form the
// canvas pens and the toolbar read.
Json road_type_style(int row);
