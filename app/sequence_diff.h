// What two versions of a sequence share at their ends, and doubles compared to the bit.
#pragma once

#include <cstddef>
#include <cstring>
#include <utility>

namespace qv {

// Equal to the bit: -0.0 differs from 0.0, as the written text does.
inline bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// How many elements two sequences of sizes `nb` and `nn` share at their start, and after that
// at their end; `same(i, j)` compares element i of the first with element j of the second. An
// edit that inserts, removes or changes one run leaves everything outside that run here.
template <class Same>
std::pair<size_t, size_t> common_ends(size_t nb, size_t nn, Same same)
{
    size_t head = 0;
    while (head < nb && head < nn && same(head, head))
        ++head;
    size_t tail = 0;
    while (tail < nb - head && tail < nn - head && same(nb - 1 - tail, nn - 1 - tail))
        ++tail;
    return {head, tail};
}

} // namespace qv
