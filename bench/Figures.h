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

// The round whose ratio is the median of Ratios, with an even number of rounds the upper of
// the two middle ones: one round's own ratio, never a mean of two, so that the times printed
// beside it, that round's, give the figure.
inline size_t MedianRound(const std::vector<double>& Ratios)
{
    if (Ratios.empty()) return 0;
    std::vector<size_t> order(Ratios.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::sort(order.begin(), order.end(), [&](size_t L, size_t R) { return Ratios[L] < Ratios[R]; });
    return order[order.size() / 2];
}

// The rounds' spread, "rounds LOW to HIGH", for the figure beside the median.
inline std::string Spread(const std::vector<double>& Ratios, const char* Pattern = "%.3f")
{
    if (Ratios.empty()) return "no rounds";
    const auto range = std::minmax_element(Ratios.begin(), Ratios.end());
    char low[32], high[32];
    std::snprintf(low, sizeof low, Pattern, *range.first);
    std::snprintf(high, sizeof high, Pattern, *range.second);
    return std::string("rounds ") + low + " to " + high;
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
