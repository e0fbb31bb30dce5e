// The track array read from the text: numbers converted where they stand, one record per entry.
#include "notes/track_text.h"

#include "app/json_util.h"

#include <charconv>
#include <cmath>
#include <cstring>

namespace tracktext {

namespace {

inline bool is_blank(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }
inline bool is_digit(char c) { return c >= '0' && c <= '9'; }

inline const char *skip_blanks(const char *p, const char *end)
{
    while (p < end && is_blank(*p))
        ++p;
    return p;
}

// Past the string whose opening quote is at p; nullptr when it never closes. An escape is
// stepped over, not decoded: `escaped` tells there was one.
const char *skip_string(const char *p, const char *end, bool *escaped = nullptr)
{
    for (++p; p < end; ++p) {
        if (*p == '\\') {
            if (escaped)
                *escaped = true;
            ++p;
        } else if (*p == '"') {
            return p + 1;
        }
    }
    return nullptr;
}

// Past the value at p: a string, an array or object (brackets counted outside strings, up to
// `max_open` open at once) or a scalar up to the next delimiter; nullptr when it runs off the
// end or nests deeper. Only the extent is found: the JSON parser checks the value.
const char *skip_value(const char *p, const char *end, int max_open)
{
    if (p >= end)
        return nullptr;
    if (*p == '"')
        return skip_string(p, end);
    if (*p == '[' || *p == '{') {
        int open = 0;
        while (p < end) {
            const char c = *p;
            if (c == '"') {
                p = skip_string(p, end);
                if (!p)
                    return nullptr;
                continue;
            }
            if (c == '[' || c == '{') {
                if (++open > max_open)
                    return nullptr;
            } else if (c == ']' || c == '}') {
                if (--open == 0)
                    return p + 1;
            }
            ++p;
        }
        return nullptr;
    }
    const char *start = p;
    while (p < end && !is_blank(*p) && *p != ',' && *p != ']' && *p != '}')
        ++p;
    return p == start ? nullptr : p;
}

// Past the JSON number at p, or nullptr when none starts there; `integer` when it has neither
// a fraction nor an exponent.
const char *scan_number(const char *p, const char *end, bool *integer)
{
    if (p < end && *p == '-')
        ++p;
    if (p >= end)
        return nullptr;
    if (*p == '0') {
        ++p;
    } else if (*p >= '1' && *p <= '9') {
        while (p < end && is_digit(*p))
            ++p;
    } else {
        return nullptr;
    }
    *integer = true;
    if (p < end && *p == '.') {
        const char *digits = ++p;
        while (p < end && is_digit(*p))
            ++p;
        if (p == digits)
            return nullptr;
        *integer = false;
    }
    if (p < end && (*p == 'e' || *p == 'E')) {
        ++p;
        if (p < end && (*p == '+' || *p == '-'))
            ++p;
        const char *digits = p;
        while (p < end && is_digit(*p))
            ++p;
        if (p == digits)
            return nullptr;
        *integer = false;
    }
    return p;
}

// The value of a number token already scanned. The JSON parser keeps an integer that fits in
// 64 bits as an integer (so "-0" is a plain zero) and reads everything else as the nearest
// double; from_chars gives that same nearest double, whatever the locale.
std::optional<double> convert(const char *begin, const char *end, bool integer)
{
    if (integer) {
        if (*begin == '-') {
            long long i = 0;
            const auto r = std::from_chars(begin, end, i);
            if (r.ec == std::errc() && r.ptr == end)
                return static_cast<double>(i);
        } else {
            unsigned long long u = 0;
            const auto r = std::from_chars(begin, end, u);
            if (r.ec == std::errc() && r.ptr == end)
                return static_cast<double>(u);
        }
    }
    double d = 0.0;
    const auto r = std::from_chars(begin, end, d, std::chars_format::general);
    // Out of range (beyond a double, or below its least step) is left to the parser, which
    // refuses the one and reads the other as it always has.
    if (r.ec != std::errc() || r.ptr != end || !std::isfinite(d))
        return std::nullopt;
    return d;
}

const Json &member_or_null(const Json &obj, const char *key)
{
    static const Json null_value;
    const auto it = obj.find(key);
    return it == obj.end() ? null_value : *it;
}

void keep(TrackRead &out, double lat, double lon)
{
    // Coordinates such as 1e308 make every distance infinite, and then no save can succeed.
    if (lat < -90.0 || lat > 90.0 || lon < -180.0 || lon > 180.0) {
        ++out.out_of_range;
        return;
    }
    auto p = std::make_shared<TrackPoint>();
    p->indice = static_cast<int>(out.store.size());
    p->lat_trackpoint = lat;
    p->lon_trackpoint = lon;
    out.store.push_back(std::move(p));
}

// The plain entry at p ({"lat": n, "lon": n} in either order, blanks anywhere JSON allows):
// past it, or nullptr when it is any other.
const char *read_plain(const char *p, const char *end, TrackRead &out)
{
    double value[2] = {0.0, 0.0};  // lat, lon
    bool seen[2] = {false, false};
    p = skip_blanks(p + 1, end);
    for (int m = 0; m < 2; ++m) {
        if (end - p < 5 || p[0] != '"' || p[1] != 'l' || p[4] != '"')
            return nullptr;
        int which;
        if (p[2] == 'a' && p[3] == 't')
            which = 0;
        else if (p[2] == 'o' && p[3] == 'n')
            which = 1;
        else
            return nullptr;
        if (seen[which])
            return nullptr;
        seen[which] = true;
        p = skip_blanks(p + 5, end);
        if (p >= end || *p != ':')
            return nullptr;
        p = skip_blanks(p + 1, end);
        bool integer = false;
        const char *num_end = scan_number(p, end, &integer);
        if (!num_end)
            return nullptr;
        const std::optional<double> v = convert(p, num_end, integer);
        if (!v)
            return nullptr;
        value[which] = *v;
        p = skip_blanks(num_end, end);
        if (p >= end || *p != (m == 0 ? ',' : '}'))
            return nullptr;
        p = skip_blanks(p + 1, end);
    }
    keep(out, value[0], value[1]);
    return p;
}

// Any other entry: one JSON value holding no nested array or object, read by the reading rules.
const char *read_other(const char *p, const char *end, TrackRead &out)
{
    const char *e = skip_value(p, end, 1);
    if (!e)
        return nullptr;
    Json v;
    try {
        v = Json::parse(p, e);
    } catch (const Json::exception &) {
        return nullptr;
    }
    EntryFault fault;
    if (auto point = read_entry(v, &fault)) {
        (*point)->indice = static_cast<int>(out.store.size());
        out.store.push_back(std::move(*point));
    } else if (fault == EntryFault::OutOfRange) {
        ++out.out_of_range;
    }
    return e;
}

// The array whose "[" is at p: past its "]", or nullptr.
const char *read_array(const char *p, const char *end, TrackRead &out)
{
    // Entries as this program writes them take some 50 bytes.
    out.store.reserve(static_cast<size_t>(end - p) / 48);
    p = skip_blanks(p + 1, end);
    if (p < end && *p == ']')
        return p + 1;
    for (;;) {
        if (p >= end)
            return nullptr;
        const char *next = *p == '{' ? read_plain(p, end, out) : nullptr;
        if (!next)
            next = read_other(p, end, out);
        if (!next)
            return nullptr;
        p = skip_blanks(next, end);
        if (p >= end)
            return nullptr;
        if (*p == ']')
            return p + 1;
        if (*p != ',')
            return nullptr;
        p = skip_blanks(p + 1, end);
    }
}

} // namespace

std::optional<TrackPointPtr> read_entry(const Json &e, EntryFault *fault)
{
    *fault = EntryFault::Unreadable;
    if (!e.is_object())
        return std::nullopt;
    const Json &lon_v = member_or_null(e, "lon");
    const auto lat = jsonutil::as_number_not_bool(member_or_null(e, "lat"));
    const auto lon = jsonutil::as_number_not_bool(lon_v.is_null() ? member_or_null(e, "lng") : lon_v);
    // A text such as "nan" reads as a number but is no position, and could never be saved again.
    if (!lat || !lon || !std::isfinite(*lat) || !std::isfinite(*lon))
        return std::nullopt;
    if (*lat < -90.0 || *lat > 90.0 || *lon < -180.0 || *lon > 180.0) {
        *fault = EntryFault::OutOfRange;
        return std::nullopt;
    }
    *fault = EntryFault::None;
    auto p = std::make_shared<TrackPoint>();
    p->lat_trackpoint = *lat;
    p->lon_trackpoint = *lon;
    return p;
}

std::optional<double> json_number(const char *begin, const char *end)
{
    bool integer = false;
    const char *e = scan_number(begin, end, &integer);
    if (!e || e != end)
        return std::nullopt;
    return convert(begin, end, integer);
}

std::optional<TrackRead> read_track(const char *begin, const char *end)
{
    const char *p = skip_blanks(begin, end);
    if (p >= end || *p != '{')
        return std::nullopt;
    p = skip_blanks(p + 1, end);
    std::optional<TrackRead> found;
    for (;;) {
        // A key with an escape might spell "track" another way.
        bool escaped = false;
        const char *key_end = p < end && *p == '"' ? skip_string(p, end, &escaped) : nullptr;
        if (!key_end || escaped)
            return std::nullopt;
        const bool is_track = key_end - p == 7 && std::memcmp(p, "\"track\"", 7) == 0;
        p = skip_blanks(key_end, end);
        if (p >= end || *p != ':')
            return std::nullopt;
        p = skip_blanks(p + 1, end);
        if (is_track) {
            // Twice named, the parser keeps the last value: left to it.
            if (found || p >= end || *p != '[')
                return std::nullopt;
            found.emplace();
            found->begin = static_cast<size_t>(p - begin);
            p = read_array(p, end, *found);
            if (!p)
                return std::nullopt;
            found->end = static_cast<size_t>(p - begin);
        } else {
            p = skip_value(p, end, jsonutil::MAX_DEPTH);
            if (!p)
                return std::nullopt;
        }
        p = skip_blanks(p, end);
        if (p < end && *p == ',') {
            p = skip_blanks(p + 1, end);
            continue;
        }
        if (p < end && *p == '}')
            break;
        return std::nullopt;
    }
    if (skip_blanks(p + 1, end) != end)
        return std::nullopt;
    return found;
}

} // namespace tracktext
