#pragma once
#include <windows.h>

namespace quenrel {

// Milliseconds on the performance counter. The tick count moves in steps of 10 to 16 ms on
// many systems, too coarse for the pauses the window keeps and the costs it measures.
inline double NowMs()
{
    static const double Frequency = [] {
        LARGE_INTEGER F;
        QueryPerformanceFrequency(&F);
        return static_cast<double>(F.QuadPart);
    }();
    LARGE_INTEGER Now;
    QueryPerformanceCounter(&Now);
    return 1000.0 * static_cast<double>(Now.QuadPart) / Frequency;
}

}  // namespace quenrel
