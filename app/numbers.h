// Locale-free number text: the shortest double that reads back, and fixed decimals.
#pragma once

#include <string>

namespace qv {

// Shortest digits that read back to the same double, in document form: plain notation for
// decimal exponents -4..15 with ".0" on whole values (45.0, 0.0001, 1000000000000000.0),
// otherwise mantissa, "e", sign and at least two exponent digits (1e-05, 1e+16, 5e-324).
// NaN and infinities have no such form and give "null".
std::string format_double(double v);
void append_double(std::string &out, double v);

// The same digits without ".0" on whole values (7, 45): coordinates in addresses and KML.
std::string format_double_bare(double v);

// Fixed notation with exactly `decimals` decimals and a point (45.123457), rounded from the
// exact binary value as printf would, whatever the process locale.
std::string format_fixed(double v, int decimals);

} // namespace qv
