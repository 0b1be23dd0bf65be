#pragma once
// Timing and reporting shared by the benchmarks. Each prints table rows of its own
// ("| benchmark | figure | target |"), which scripts/bench.sh gathers into one table.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace quenrel::bench {

using Clock = std::chrono::steady_clock;

inline double SecondsSince(Clock::time_point Start)
{
    return std::chrono::duration<double>(Clock::now() - Start).count();
}

template <class F>
double Seconds(F&& Work)
{
    const Clock::time_point start = Clock::now();
    Work();
    return SecondsSince(start);
}

// Median, not mean: one stall of the machine must not move the figure.
inline double Median(std::vector<double> Values)
{
    if (Values.empty()) return 0;
    std::sort(Values.begin(), Values.end());
    const size_t n = Values.size();
    return n % 2 ? Values[n / 2] : (Values[n / 2 - 1] + Values[n / 2]) / 2;
}

inline void Row(const std::string& Name, const std::string& Figure, const std::string& Target)
{
    std::printf("| %s | %s | %s |\n", Name.c_str(), Figure.c_str(), Target.c_str());
    std::fflush(stdout);
}

inline std::string Format(const char* Pattern, double Value)
{
    char text[64];
    std::snprintf(text, sizeof text, Pattern, Value);
    return text;
}

}  // namespace quenrel::bench
