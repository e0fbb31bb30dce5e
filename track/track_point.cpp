// The track point record and the road-type table.
#include "track/track_point.h"

#include "app/numbers.h"

// The table is built on the first call and lives until the program ends, so a reference to a row
// stays valid. Each row's `type` equals its index: road_type_style looks a row up by index but
// writes `type` into the style, so inserting a row in the middle would change what codes already
// stored in tracks mean.
const std::vector<RoadType> &road_types()
{
    static const std::vector<RoadType> table = {
        {0, "Default", "#dcdcdc", 1, 5.0, false},
        {1, "Autostrada", "blue", 1, 8.0, false},
        {2, "Strada asfaltata", "blue", 1, 4.0, false},
        {3, "Pista", "black", 1, 1.5, false},
        {4, "Fuoripista", "red", 1, 1.5, true},
    };
    return table;
}

Json road_type_style(int row)
{
    // at() throws std::out_of_range for a row beyond 0..4. A negative row becomes a huge size_t
    // and throws too, so check a stored code before passing it.
    const RoadType &r = road_types().at(static_cast<size_t>(row));
    Json j = Json::object();
    j["type"] = r.type;
    j["name"] = r.name;
    j["color"] = r.color;
    j["lines"] = r.lines;
    j["thickness"] = r.thickness;
    // Solid rows get no "dashed" key at all, so a reader must take its absence as false; of the
    // present rows only 4 carries it.
    if (r.dashed)
        j["dashed"] = true;
    return j;
}

QString TrackPoint::debug_text() const
{
    // Concatenated rather than filled with arg(): a note text may itself hold "%1".
    auto j = [](const Json &v) { return QString::fromStdString(jsonutil::dump(v)); };
    auto d = [](double v) { return QString::fromStdString(qv::format_double(v)); };
    return QStringLiteral("{'indice': ") + QString::number(indice)
         + QStringLiteral(", 'lat_trackpoint': ") + d(lat_trackpoint)
         + QStringLiteral(", 'lon_trackpoint': ") + d(lon_trackpoint)
         + QStringLiteral(", 'waypoint_nota': ") + j(waypoint_nota)
         + QStringLiteral(", 'waypoint': ") + j(waypoint)
         + QStringLiteral(", 'road_type_in': ") + j(road_type_in)
         + QStringLiteral(", 'road_type_out': ") + j(road_type_out)
         + QStringLiteral(", 'testo': ") + j(Json(testo.toStdString()))
         + QStringLiteral(", 'cap_hdr': ") + j(cap_hdr)
         + QStringLiteral(", 'cap_km': ") + j(cap_km)
         + QStringLiteral(", 'hide_cap_btm': ") + (hide_cap_btm ? QStringLiteral("true") : QStringLiteral("false"))
         + QStringLiteral(", 'bivio': ") + j(bivio)
         + QStringLiteral(", 'icone': ") + j(icone)
         + QStringLiteral(", 'stage': ") + j(stage) + QLatin1Char('}');
}
