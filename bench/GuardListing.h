#pragma once
// The listing the guard is timed on: K masks against K deep names whose folders and names are
// long runs of 'a'. Each mask ("*aaa...ab<i>*lpk.dll") fails against every name, and only after
// the matcher has tried it at every place of a run: no index narrows the candidates, and each
// candidate costs about (run length x mask length) steps.
#include <string>
#include <vector>

namespace quenrel::bench {

inline std::vector<std::string> GuardListing(unsigned K)
{
    const std::string run(60, 'a');
    std::string deep;
    for (int level = 0; level < 8; ++level) deep += run + "\\";
    std::vector<std::string> names;
    for (unsigned i = 0; i < K; ++i) names.push_back(deep + run + std::to_string(i) + "lpk.dll");
    for (unsigned i = 0; i < K; ++i) names.push_back("*" + std::string(40, 'a') + "b" + std::to_string(i) + "*lpk.dll");
    return names;
}

}  // namespace quenrel::bench
