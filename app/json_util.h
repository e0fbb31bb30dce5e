// Typed readers over JSON values: every "read as an integer / as a number" rule lives here once.
#pragma once

#include <nlohmann/json.hpp>

#include <QString>

#include <cmath>
#include <optional>
#include <stdexcept>
#include <string>

using Json = nlohmann::ordered_json;

namespace jsonutil {

// A number, a numeric text (surrounding blanks allowed) or a boolean read as a double.
// Null, other texts, arrays and objects give nothing.
std::optional<double> as_number(const Json &v);

// A value that reads as an integer: an integer number, a double with no fraction,
// a text holding an integer (blanks allowed) or a boolean. Anything else gives nothing.
std::optional<long long> as_integer(const Json &v);

// The same readings where a boolean is no number: a roadbook's coordinates and indices.
inline std::optional<double> as_number_not_bool(const Json &v)
{
    return v.is_boolean() ? std::nullopt : as_number(v);
}
inline std::optional<long long> as_integer_not_bool(const Json &v)
{
    return v.is_boolean() ? std::nullopt : as_integer(v);
}

// Integer reading where empty or unreadable counts as 0 (road types, note numbers).
inline long long as_int_or_zero(const Json &v)
{
    auto i = as_integer(v);
    return i ? *i : 0;
}

// JSON truthiness: false, null, 0, "", [] and {} are false; everything else is true.
bool truthy(const Json &v);

inline QString qstr(const std::string &s) { return QString::fromStdString(s); }
inline std::string sstr(const QString &s) { return s.toStdString(); }

// JSON text of a value as nlohmann writes it (same escapes, UTF-8 kept as it is, invalid UTF-8
// refused with Json::type_error), except that doubles take the shortest form of
// qv::format_double. indent < 0 writes one line without blanks; indent n writes one member
// or element per line, n spaces per level and ": " after keys.
std::string dump(const Json &v, int indent = -1);

// Text of a value for display: strings as they are, other values in their JSON form.
QString display_text(const Json &v);

// Nesting allowed in a document read from a file. Copies, dumps and comparisons of a value
// recurse once per level, so a file nested 100,000 deep would overflow the stack long after
// the parser accepted it.
inline constexpr int MAX_DEPTH = 256;

// A document nested deeper than MAX_DEPTH.
class BeyondLimits : public std::runtime_error {
public:
    BeyondLimits();
};

// Json::parse of [begin, end) that stops with BeyondLimits at the first array or object opened
// below MAX_DEPTH levels, before anything deeper is built. Other errors (a number such as 1e400
// beyond a double included) as Json::parse.
Json parse_limited(const char *begin, const char *end);

} // namespace jsonutil
