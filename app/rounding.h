// Rounding to a whole number with exact halves going to the even neighbour (headings, pen
// widths, icon sizes), whatever the floating-point environment's rounding mode.
#pragma once

#include <cmath>

inline int round_half_even(double v)
{
    const double fl = std::floor(v);
    const double diff = v - fl;
    double r = fl;
    if (diff > 0.5)
        r = fl + 1.0;
    else if (diff == 0.5)
        r = std::fmod(fl, 2.0) == 0.0 ? fl : fl + 1.0;
    return static_cast<int>(r);
}
