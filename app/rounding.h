// Rounding to a whole number with exact halves going to the even neighbour (headings, pen
// widths, icon sizes), whatever the floating-point environment's rounding mode.
#pragma once

#include <cmath>
#include <limits>

// Values beyond the int range (a hand-made file) give the nearest end of the range, and NaN
// gives 0: converting them as they are is undefined.
inline int round_half_even(double v)
{
    constexpr double lo = static_cast<double>(std::numeric_limits<int>::min());
    constexpr double hi = static_cast<double>(std::numeric_limits<int>::max());
    if (std::isnan(v))
        return 0;
    if (v <= lo)
        return std::numeric_limits<int>::min();
    if (v >= hi)
        return std::numeric_limits<int>::max();
    const double fl = std::floor(v);
    const double diff = v - fl;
    double r = fl;
    if (diff > 0.5)
        r = fl + 1.0;
    else if (diff == 0.5)
        r = std::fmod(fl, 2.0) == 0.0 ? fl : fl + 1.0;
    return static_cast<int>(r);
}
