#pragma once
// The sizes every deletion is tried at, loose or archived: the window's edges from both sides,
// an empty file, and one whose low 32 bits alone would fall inside.
#include <cstdint>
#include <vector>

#include "scan/Target.h"

namespace quenrel::test {

struct SizeCase {
    uint64_t Size;
    bool Deleted;
};

inline const std::vector<SizeCase>& SizeWindowCases()
{
    static const std::vector<SizeCase> cases = {
        {SizeAbove - 1, false},
        {SizeAbove, false},
        {SizeAbove + 1, true},
        {40000, true},
        {SizeBelow - 1, true},
        {SizeBelow, false},
        {SizeBelow + 1, false},
        {0, false},
        {(uint64_t{1} << 32) + 40000, false},
    };
    return cases;
}

// What an archive can be made with here in reasonable time: the cases below 4 GiB.
inline bool Archivable(const SizeCase& Case) { return Case.Size < (uint64_t{1} << 32); }

}  // namespace quenrel::test
