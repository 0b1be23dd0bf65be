#pragma once
// Character data for composing names, made by make_unicode_tables.py; the case table, which
// matching needs, is match/CaseTable.h.
#include <cstddef>
#include <cstdint>

namespace rar::unicode {

struct Composition {
    char32_t First, Second, Composite;
};
struct ClassRange {
    char32_t First, Last;
    uint8_t Class;  // canonical combining class, never 0 here
};

// Each sorted by its first field(s), for binary search.
extern const Composition kCompositions[];
extern const size_t kCompositionCount;
extern const ClassRange kClasses[];
extern const size_t kClassCount;

}  // namespace rar::unicode
