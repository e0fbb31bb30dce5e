// Typed readers over JSON values.
#include "app/json_util.h"

#include <cstdlib>
#include <cerrno>

namespace jsonutil {

static std::optional<double> parse_number_text(const std::string &raw)
{
    const QString s = QString::fromStdString(raw).trimmed();
    if (s.isEmpty())
        return std::nullopt;
    bool ok = false;
    const double d = s.toDouble(&ok);
    if (!ok)
        return std::nullopt;
    return d;
}

std::optional<double> as_number(const Json &v)
{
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
        if (std::isfinite(d) && std::floor(d) == d && std::fabs(d) < 9e18)
            return static_cast<long long>(d);
        return std::nullopt;
    }
    if (v.is_boolean())
        return v.get<bool>() ? 1 : 0;
    if (v.is_string()) {
        const QString s = QString::fromStdString(v.get<std::string>()).trimmed();
        bool ok = false;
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
    if (v.is_number_float())
        return v.get<double>() != 0.0;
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
    // `depth` counts the containers already open around the one starting.
    const Json::parser_callback_t limit = [](int depth, Json::parse_event_t event, Json &) {
        if ((event == Json::parse_event_t::object_start || event == Json::parse_event_t::array_start)
            && depth >= MAX_DEPTH)
            throw BeyondLimits();
        return true;
    };
    return Json::parse(begin, end, limit);
}

QString display_text(const Json &v)
{
    if (v.is_string())
        return QString::fromStdString(v.get<std::string>());
    return QString::fromStdString(v.dump());
}

} // namespace jsonutil
