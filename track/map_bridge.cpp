// The program's side of the map page contract: payload building and reply readers.
#include "track/map_bridge.h"

#include <cmath>

namespace mapbridge {

static bool flag_of(const Json &waypoint_nota)
{
    if (waypoint_nota.is_null())
        return false;
    const auto n = jsonutil::as_integer(waypoint_nota);
    return !n || *n != 0;
}

std::string load_track_payload(const TrackStore &store)
{
    Json arr = Json::array();
    arr.get_ref<Json::array_t &>().reserve(store.size());
    for (const auto &p : store) {
        Json o = Json::object();
        o["lat"] = p->lat_trackpoint;
        o["lon"] = p->lon_trackpoint;
        o["flag"] = flag_of(p->waypoint_nota);
        arr.push_back(std::move(o));
    }
    return arr.dump();
}

QString load_track_script(const TrackStore &store)
{
    return QStringLiteral("window.loadTrack(") + QString::fromStdString(load_track_payload(store))
         + QLatin1Char(')');
}

std::optional<double> selection_from_reply(const QVariant &reply)
{
    switch (reply.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong: {
        const double v = reply.toDouble();
        if (std::isfinite(v))
            return v;
        return std::nullopt;
    }
    default:
        return std::nullopt;
    }
}

std::optional<LngLat> lnglat_from_reply(const QVariant &reply)
{
    if (reply.typeId() != QMetaType::QString)
        return std::nullopt;
    const std::string text = reply.toString().toStdString();
    if (text.empty())
        return std::nullopt;
    const Json j = Json::parse(text, nullptr, false);
    if (j.is_discarded() || !j.is_array() || j.size() != 2 || !j[0].is_number() || !j[1].is_number())
        return std::nullopt;
    const double lon = j[0].get<double>(), lat = j[1].get<double>();
    if (!std::isfinite(lon) || !std::isfinite(lat))
        return std::nullopt;
    return LngLat{j[0], j[1]};
}

} // namespace mapbridge
