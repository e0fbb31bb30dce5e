// The program's side of the map page contract: payload building and reply readers.
#include "track/map_bridge.h"

#include <charconv>
#include <cmath>
#include <string_view>

namespace mapbridge {

static bool flag_of(const Json &waypoint_nota)
{
    if (waypoint_nota.is_null())
        return false;
    const auto n = jsonutil::as_integer(waypoint_nota);
    return !n || *n != 0;
}

// A double as the JSON writer prints it (shortest digits that read back the same; plain
// notation with a decimal point for decimal exponents -4 < n <= 15, else d.ddde±XX); JSON has
// no infinities, so those become null. Written here because building a Json value per number
// costs more than the rest of the payload together.
static void append_number(std::string &out, double v)
{
    if (!std::isfinite(v)) {
        out += "null";
        return;
    }
    char buf[40];
    const auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
    const char *p = buf;
    if (*p == '-') {
        out += '-';
        ++p;
    }
    char digits[24];
    int k = 0;
    for (; p < res.ptr && *p != 'e'; ++p)
        if (*p != '.')
            digits[k++] = *p;
    int exp10 = 0;
    std::from_chars(p + 1 + (p[1] == '+' ? 1 : 0), res.ptr, exp10);
    const int n = exp10 + 1;  // value = 0.d1...dk * 10^n
    const std::string_view d(digits, static_cast<size_t>(k));
    if (k <= n && n <= 15) {
        out += d;
        out.append(static_cast<size_t>(n - k), '0');
        out += ".0";
    } else if (0 < n && n <= 15) {
        out += d.substr(0, static_cast<size_t>(n));
        out += '.';
        out += d.substr(static_cast<size_t>(n));
    } else if (-4 < n && n <= 0) {
        out += "0.";
        out.append(static_cast<size_t>(-n), '0');
        out += d;
    } else {
        out += d[0];
        if (k > 1) {
            out += '.';
            out += d.substr(1);
        }
        const int e = n - 1;
        out += e < 0 ? "e-" : "e+";
        const int ae = e < 0 ? -e : e;
        if (ae < 10)
            out += '0';
        out += std::to_string(ae);
    }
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
        append_number(out, p->lat_trackpoint);
        out += ",\"lon\":";
        append_number(out, p->lon_trackpoint);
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
