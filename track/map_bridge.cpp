// The program's side of the map page contract: payload building and reply readers.
#include "track/map_bridge.h"

#include "app/numbers.h"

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
    // Written directly rather than through a Json tree: a 100,000-point track would otherwise
    // spend most of its load time building and printing temporary objects.
    std::string out;
    out.reserve(store.size() * 72 + 2);
    out += '[';
    bool first = true;
    for (const auto &p : store) {
        if (!first)
            out += ',';
        first = false;
        out += "{\"lat\":";
        qv::append_double(out, p->lat_trackpoint);
        out += ",\"lon\":";
        qv::append_double(out, p->lon_trackpoint);
        out += flag_of(p->waypoint_nota) ? ",\"flag\":true}" : ",\"flag\":false}";
    }
    out += ']';
    return out;
}

QString load_track_script(const TrackStore &store)
{
    const std::string payload = load_track_payload(store);  // plain ASCII
    // One allocation: the script of a long track is several megabytes.
    QString script;
    script.reserve(static_cast<qsizetype>(payload.size()) + 20);
    script += QLatin1String("window.loadTrack(");
    script += QLatin1String(payload.data(), static_cast<qsizetype>(payload.size()));
    script += QLatin1Char(')');
    return script;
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
