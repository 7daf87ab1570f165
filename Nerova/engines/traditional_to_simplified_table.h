#pragma once
// The traditional -> simplified Chinese character table (generated; see
// scripts/tables/generate_simplified_table.py).
#include <span>

namespace nerova {

struct TraditionalSimplifiedPair {
    char32_t traditional;
    char32_t simplified;
};

// Sorted by `traditional`, no repeats; no `simplified` is also a key.
std::span<const TraditionalSimplifiedPair> traditionalToSimplifiedTable();

} // namespace nerova
