#pragma once
// The upper case of every UTF-16 unit that has one, made by make_unicode_tables.py.
#include <cstddef>

namespace rar::unicode {

struct CasePair {
    char16_t Unit, Upper;
};

// Sorted by Unit, for binary search.
extern const CasePair kUpper[];
extern const size_t kUpperCount;

}  // namespace rar::unicode
