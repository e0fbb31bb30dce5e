// Typed readers over JSON values.
#include "app/json_util.h"

#include "app/numbers.h"

#include <charconv>

#include <cstdlib>
#include <cerrno>

namespace jsonutil {

// Reads loosely typed JSON values as doubles, integers, truth values or display text, and parses
// and writes whole documents. The number readers return an empty optional for a value they cannot
// read, so callers choose the fallback. parse_limited checks the nesting before the library builds
// anything, which also bounds the recursion of append_value for documents that came through it.
// dump starts that recursion at level 0, and the helpers append to one shared output string.
static std::optional<double> parse_number_text(const std::string &raw)
{
    const QString s = QString::fromStdString(raw).trimmed();
    if (s.isEmpty())
        return std::nullopt;
    bool ok = false;
    // QString reads with a decimal point whatever the locale: "1.5" gives 1.5, while "1,5" fails.
    // A number beyond a double, such as "1e400", clears ok as well.
    const double d = s.toDouble(&ok);
    if (!ok)
        return std::nullopt;
    return d;
}

std::optional<double> as_number(const Json &v)
{
    // Covers signed, unsigned and floating numbers. Integers beyond 2^53 may be rounded to the
    // nearest double.
    if (v.is_number())
        return v.get<double>();
    if (v.is_boolean())
        return v.get<bool>() ? 1.0 : 0.0;
    if (v.is_string())
        return parse_number_text(v.get<std::string>());
    return std::nullopt;
}

std::optional<long long> as_integer(const Json &v)
{
    if (v.is_number_integer())
        return v.get<long long>();
    if (v.is_number_float()) {
        const double d = v.get<double>();
        // The bound 9e18 lies just under the largest long long (about 9.22e18), which keeps the
        // cast defined. 45.0 gives 45; 45.5, NaN and infinities give nothing.
        if (std::isfinite(d) && std::floor(d) == d && std::fabs(d) < 9e18)
            return static_cast<long long>(d);
        return std::nullopt;
    }
    if (v.is_boolean())
        return v.get<bool>() ? 1 : 0;
    if (v.is_string()) {
        const QString s = QString::fromStdString(v.get<std::string>()).trimmed();
        bool ok = false;
        // A text must be written as a plain integer: "12" reads as 12 but "12.0" fails, although
        // the JSON number 12.0 is accepted above.
        const long long i = s.toLongLong(&ok);
        if (ok)
            return i;
        return std::nullopt;
    }
    return std::nullopt;
}

bool truthy(const Json &v)
{
    if (v.is_null())
        return false;
    if (v.is_boolean())
        return v.get<bool>();
    if (v.is_number_integer())
        return v.get<long long>() != 0;
    if (v.is_number_unsigned())
        return v.get<unsigned long long>() != 0;
    // -0.0 equals 0.0 and is false; NaN differs from 0.0 and is true.
    if (v.is_number_float())
        return v.get<double>() != 0.0;
    // Only the length counts, so the texts "0" and "false" are true.
    if (v.is_string())
        return !v.get<std::string>().empty();
    if (v.is_array() || v.is_object())
        return !v.empty();
    return true;
}

BeyondLimits::BeyondLimits()
    : std::runtime_error("the document is nested deeper than " + std::to_string(MAX_DEPTH) + " levels")
{
}

Json parse_limited(const char *begin, const char *end)
{
    // The nesting is measured in one pass over the text before the parser sees it. (The
    // parser's own callback could count it too, but with a callback installed the parser scans
    // an array's elements again at the end of each object inside it: quadratic on a track.)
    int open = 0;
    bool in_string = false;
    for (const char *c = begin; c < end; ++c) {
        // Brackets inside a text are no nesting. The character after a backslash is skipped, so an
        // escaped quote does not end the text.
        if (in_string) {
            if (*c == '\\')
                ++c;
            else if (*c == '"')
                in_string = false;
            continue;
        }
        switch (*c) {
        case '"':
            in_string = true;
            break;
        // With MAX_DEPTH at 256, the 256th level opens while open is 255 and passes; the 257th
        // finds 256 and throws.
        case '[':
        case '{':
            // `open` counts the containers already open around the one starting.
            if (open >= MAX_DEPTH)
                throw BeyondLimits();
            ++open;
            break;
        case ']':
        case '}':
            // A stray closing bracket leaves the count at 0. Mismatched brackets are not diagnosed
            // in this pass; Json::parse reports them.
            if (open > 0)
                --open;
            break;
        default:
            break;
        }
    }
    return Json::parse(begin, end);
}

template <typename Int>
static void append_integer(std::string &out, Int i)
{
    // The longest 64-bit integer, -9223372036854775808, takes 20 characters, so to_chars has room
    // and its error code needs no check.
    char buf[24];
    const auto res = std::to_chars(buf, buf + sizeof buf, i);
    out.append(buf, res.ptr);
}

// Callers test indent >= 0 first: a negative indent cast to size_t would ask for a huge run of
// blanks.
static void append_newline(std::string &out, int indent, int level)
{
    out += '\n';
    out.append(static_cast<size_t>(indent) * static_cast<size_t>(level), ' ');
}

// Keys and texts that need no escape and no UTF-8 check (plain ASCII) are copied; the rest
// go through the library, which escapes and checks them exactly as before.
static void append_string(std::string &out, const std::string &str)
{
    for (const char c : str) {
        const auto u = static_cast<unsigned char>(c);
        // Nothing is appended until the whole text has been checked, so one such byte can hand the
        // complete text to the library without leaving half a copy in out.
        if (u < 0x20 || u >= 0x7F || c == '"' || c == '\\') {
            out += Json(str).dump(-1, ' ', false, Json::error_handler_t::strict);
            return;
        }
    }
    out += '"';
    out += str;
    out += '"';
}

// level is the depth of v itself: its members go on lines at level + 1 and its closing bracket at
// level. With indent 2, the 1 in {"a":[1]} gets four blanks, the "]" two and the "}" none.
static void append_value(std::string &out, const Json &v, int indent, int level)
{
    switch (v.type()) {
    case Json::value_t::object: {
        // An empty object or array stays on one line even when indenting.
        if (v.empty()) {
            out += "{}";
            return;
        }
        out += '{';
        bool first = true;
        for (auto it = v.begin(); it != v.end(); ++it) {
            if (!first)
                out += ',';
            first = false;
            if (indent >= 0)
                append_newline(out, indent, level + 1);
            append_string(out, it.key());
            out += indent >= 0 ? ": " : ":";
            append_value(out, it.value(), indent, level + 1);
        }
        if (indent >= 0)
            append_newline(out, indent, level);
        out += '}';
        return;
    }
    case Json::value_t::array: {
        if (v.empty()) {
            out += "[]";
            return;
        }
        out += '[';
        bool first = true;
        for (const Json &e : v) {
            if (!first)
                out += ',';
            first = false;
            if (indent >= 0)
                append_newline(out, indent, level + 1);
            append_value(out, e, indent, level + 1);
        }
        if (indent >= 0)
            append_newline(out, indent, level);
        out += ']';
        return;
    }
    case Json::value_t::number_float:
        // Whole doubles keep their ".0" (45.0, not 45), so they read back as floating numbers and
        // not as integers.
        qv::append_double(out, v.get<double>());
        return;
    case Json::value_t::number_integer:
        append_integer(out, v.get<long long>());
        return;
    // Kept apart from the signed case, so that values above the long long range, such as
    // 18446744073709551615, do not turn negative.
    case Json::value_t::number_unsigned:
        append_integer(out, v.get<unsigned long long>());
        return;
    case Json::value_t::string:
        append_string(out, v.get_ref<const std::string &>());
        return;
    case Json::value_t::boolean:
        out += v.get<bool>() ? "true" : "false";
        return;
    case Json::value_t::null:
        out += "null";
        return;
    default:
        // Binary and anything else: the library's own text.
        out += v.dump(-1, ' ', false, Json::error_handler_t::strict);
        return;
    }
}

std::string dump(const Json &v, int indent)
{
    std::string out;
    append_value(out, v, indent, 0);
    return out;
}

QString display_text(const Json &v)
{
    // dump would put quotes around the text and escape it.
    if (v.is_string())
        return QString::fromStdString(v.get<std::string>());
    return QString::fromStdString(dump(v));
}

} // namespace jsonutil
