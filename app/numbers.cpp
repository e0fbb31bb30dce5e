// Locale-free number text written with std::to_chars.
#include "app/numbers.h"

#include <charconv>
#include <cmath>
#include <string_view>

namespace qv {

// Writes doubles as text that does not depend on the locale. The shortest form splits to_chars
// output into digits and exponent and lays them out again, and the public functions differ in
// whether whole values get ".0". format_fixed goes straight to to_chars with a set number of
// decimals.
static void append_shortest(std::string &out, double v, bool point_zero)
{
    if (!std::isfinite(v)) {
        out += "null";
        return;
    }
    // Scientific shortest gives the digits and the exponent; the layout is ours.
    char buf[40];
    const auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
    const char *p = buf;
    if (*p == '-') {
        out += '-';
        ++p;
    }
    char digits[24];
    int k = 0;
    // Collects the digits without the point: 45.5 arrives as 4.55e+01 and leaves "455", with e = 1
    // and n = 2.
    for (; p < res.ptr && *p != 'e'; ++p)
        if (*p != '.')
            digits[k++] = *p;
    int e = 0;
    // from_chars does not accept a leading plus, so it is stepped over.
    std::from_chars(p + 1 + (p[1] == '+' ? 1 : 0), res.ptr, e);
    const std::string_view d(digits, static_cast<size_t>(k));
    const int n = e + 1;  // digits before the point in plain notation
    if (e < -4 || e > 15) {
        out += d[0];
        if (k > 1) {
            out += '.';
            out += d.substr(1);
        }
        out += e < 0 ? "e-" : "e+";
        const int ae = e < 0 ? -e : e;
        if (ae < 10)
            out += '0';
        char eb[8];
        const auto er = std::to_chars(eb, eb + sizeof eb, ae);
        out.append(eb, er.ptr);
    } else if (n <= 0) {
        out += "0.";
        // 0.00012 has digits "12" and n = -3, which gives "0." then "000" then "12".
        out.append(static_cast<size_t>(-n), '0');
        out += d;
    } else if (k <= n) {
        out += d;
        // 1200 has digits "12" and n = 4, so two zeros fill up the integer part.
        out.append(static_cast<size_t>(n - k), '0');
        if (point_zero)
            out += ".0";
    } else {
        out += d.substr(0, static_cast<size_t>(n));
        out += '.';
        out += d.substr(static_cast<size_t>(n));
    }
}

void append_double(std::string &out, double v) { append_shortest(out, v, true); }

std::string format_double(double v)
{
    std::string s;
    append_shortest(s, v, true);
    return s;
}

std::string format_double_bare(double v)
{
    std::string s;
    append_shortest(s, v, false);
    return s;
}

std::string format_fixed(double v, int decimals)
{
    // 309 integer digits at most, the decimals, sign and point.
    std::string s(320 + static_cast<size_t>(decimals < 0 ? 0 : decimals), '\0');
    const auto res = std::to_chars(s.data(), s.data() + s.size(), v, std::chars_format::fixed,
                                   decimals < 0 ? 0 : decimals);
    // If to_chars fails, the result is an empty text.
    s.resize(res.ec == std::errc() ? static_cast<size_t>(res.ptr - s.data()) : 0);
    return s;
}

} // namespace qv
