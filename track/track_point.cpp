// The track point record and the road-type table.
#include "track/track_point.h"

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
    const RoadType &r = road_types().at(static_cast<size_t>(row));
    Json j = Json::object();
    j["type"] = r.type;
    j["name"] = r.name;
    j["color"] = r.color;
    j["lines"] = r.lines;
    j["thickness"] = r.thickness;
    if (r.dashed)
        j["dashed"] = true;
    return j;
}

QString TrackPoint::debug_text() const
{
    auto j = [](const Json &v) { return QString::fromStdString(v.dump()); };
    return QStringLiteral("{'indice': %1, 'lat_trackpoint': %2, 'lon_trackpoint': %3, "
                          "'waypoint_nota': %4, 'waypoint': %5, 'road_type_in': %6, "
                          "'road_type_out': %7, 'testo': %8, 'cap_hdr': %9, 'cap_km': %10, "
                          "'hide_cap_btm': %11, 'bivio': %12, 'icone': %13}")
        .arg(indice)
        .arg(QString::number(lat_trackpoint, 'g', 17), QString::number(lon_trackpoint, 'g', 17))
        .arg(j(waypoint_nota), j(waypoint), j(road_type_in), j(road_type_out),
             j(Json(testo.toStdString())), j(cap_hdr), j(cap_km))
        .arg(hide_cap_btm ? QStringLiteral("true") : QStringLiteral("false"))
        .arg(j(bivio), j(icone));
}
