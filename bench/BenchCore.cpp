// The native side of the benchmarks.
//   bench_core tree DIR FILES          makes the walk benchmark's tree in DIR (fast, natively)
//   bench_core sparse DIR COUNT SIZE   makes COUNT sparse files of SIZE bytes in DIR
//   bench_core masks                   mask matching and the ending tests per entry
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>

#include "Figures.h"
#include "Masks.h"
#include "Scanner.h"
#include "Text.h"
#include "Tree.h"

namespace fs = std::filesystem;
using namespace quenrel;
using namespace quenrel::bench;

namespace {

int MakeTree(const fs::path& Root, unsigned Files)
{
    std::string lastFolder;
    ForEachFile(TreeShape(Files), '/', [&](const std::string& Folder, const std::string& Name) {
        if (Folder != lastFolder) fs::create_directories(Root / Folder);
        lastFolder = Folder;
        std::ofstream(Root / Folder / Name);
    });
    return 0;
}

int MakeSparse(const fs::path& Folder, unsigned Count, uintmax_t Size)
{
    fs::create_directories(Folder);
    for (unsigned i = 0; i < Count; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "e%05u.bin", i);
        const fs::path path = Folder / name;
        std::ofstream(path).put(static_cast<char>('a' + i % 26));
        fs::resize_file(path, Size);
    }
    return 0;
}

// What the walk does per entry besides listing it: the mask list, then the two ending tests
// of the checks for the entries that pass it.
int Masks()
{
    std::vector<std::string> paths;
    ForEachFile(TreeShape(100000), '\\', [&](const std::string& Folder, const std::string& Name) {
        paths.push_back("C:\\users\\quenrel\\Temp\\qbench\\" + Folder + "\\" + Name);
    });
    const MaskList masks = BuildMaskList(ScanMaskText);
    size_t matched = 0, checked = 0;
    double seconds = 0;
    while (seconds < 1.0) {
        seconds += Seconds([&] {
            for (const std::string& path : paths) {
                if (!MatchesAnyMask(path, masks)) continue;
                ++matched;
                matched += EndsWithLower(path, "lpk.dll") + EndsWithLower(path, "rar");
            }
        });
        checked += paths.size();
    }
    if (matched == 0) return 1;
    Row("core: masks + ending tests (native)", Format("%.1f M entries/s", checked / seconds / 1e6), "-");
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    const std::string command = argc > 1 ? argv[1] : "";
    if (command == "tree" && argc == 4) return MakeTree(argv[2], static_cast<unsigned>(std::atol(argv[3])));
    if (command == "sparse" && argc == 5)
        return MakeSparse(argv[2], static_cast<unsigned>(std::atol(argv[3])), std::strtoull(argv[4], nullptr, 10));
    if (command == "masks") return Masks();
    std::cerr << "usage: bench_core tree DIR FILES | sparse DIR COUNT SIZE | masks\n";
    return 2;
}
