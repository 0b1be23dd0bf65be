#pragma once
// Character data for matching and for composing names, made by make_unicode_tables.py.
#include <cstddef>
#include <cstdint>

namespace rar::unicode {

struct CasePair {
    char16_t Unit, Upper;
};
struct Composition {
    char32_t First, Second, Composite;
};
struct ClassRange {
    char32_t First, Last;
    uint8_t Class;  // canonical combining class, never 0 here
};

// Each sorted by its first field(s), for binary search.
extern const CasePair kUpper[];
extern const size_t kUpperCount;
extern const Composition kCompositions[];
extern const size_t kCompositionCount;
extern const ClassRange kClasses[];
extern const size_t kClassCount;

} // namespace rar::unicode
