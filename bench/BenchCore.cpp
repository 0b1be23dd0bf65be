// The native side of the benchmarks.
//   bench_core tree DIR FILES          makes the walk benchmark's tree in DIR (fast, natively)
//   bench_core scantree DIR FILES CLEAN PLANTED
//                                      the end-to-end tree: the same shape with archives (copies
//                                      of CLEAN and PLANTED) and loose planted copies in it
//   bench_core sparse DIR COUNT SIZE   makes COUNT sparse files of SIZE bytes in DIR
//   bench_core masks                   mask matching and the ending tests per entry
//   bench_core guard                   the guard against deleting more than one entry, on K
//                                      masks against K deep names, per archive
//   bench_core versus NAME TARGET ROUNDS SETUP A B
//                                      shell commands A against B, in alternating order after
//                                      SETUP each round: the median round's A / B, with that
//                                      round's two times
//   bench_core aside NAME TARGET ROUNDS SETUP A STARTUP [B]
//                                      the same with STARTUP's time (a program that does
//                                      nothing, started the same way) taken off A's, the three in
//                                      an order that turns a place each round: without B, A's
//                                      time and its start-up in milliseconds
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>

#include "bench/Figures.h"
#include "scan/FolderSet.h"
#include "bench/GuardListing.h"
#include "scan/ListedNames.h"
#include "scan/Masks.h"
#include "scan/Scanner.h"
#include "scan/Target.h"
#include "scan/CoreText.h"
#include "bench/Tree.h"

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

int MakeScanTree(const fs::path& Root, unsigned Files, const fs::path& Clean, const fs::path& Planted)
{
    std::string lastFolder;
    ForEachPlace(TreeShape(Files), '/', [&](const std::string& Folder, unsigned Index) {
        if (Folder != lastFolder) fs::create_directories(Root / Folder);
        lastFolder = Folder;
        const fs::path path = Root / Folder / ScanFileName(Index);
        switch (ScanKindOf(Index)) {
        case ScanKind::CleanArchive: fs::copy_file(Clean, path); break;
        case ScanKind::PlantedArchive: fs::copy_file(Planted, path); break;
        case ScanKind::LoosePlanted: std::ofstream(path) << std::string(PlantedSize, 'M'); break;
        case ScanKind::Plain: std::ofstream{path}; break;
        }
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

// The memory of a scan's record of folders walked, per folder, at several tree sizes: the
// walk adds nothing for files, so this is all a scan's memory grows by.
int FolderMemory()
{
    std::string figure;
    double worst = 0;
    for (uint64_t folders : {uint64_t{1000}, uint64_t{10100}, uint64_t{100000}, uint64_t{1000000}}) {
        FolderSet set;
        for (uint64_t i = 0; i < folders; ++i) set.Insert({0x5A17C0DEu, 0x0001000000000000ull + i * 7});
        const double perFolder = static_cast<double>(set.BytesUsed()) / folders;
        worst = std::max(worst, perFolder);
        figure += (figure.empty() ? "" : ", ") + std::to_string(folders) + ": " + Format("%.1f B", perFolder);
    }
    Row("memory: folders walked, bytes per folder (any number of files)", figure, "<= 64 B");
    return worst <= 64 ? 0 : 1;
}

bool Shell(const std::string& Command)
{
    const int status = std::system((Command + " >/dev/null").c_str());
    return status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::vector<double> Scaled(std::vector<double> Values, double Factor)
{
    for (double& v : Values) v *= Factor;
    return Values;
}

// Dirty pages of one command are written out before the next is timed, so none pays for
// another's writes.
double TimedShell(const std::string& Command, bool& Failed)
{
    ::sync();
    const double seconds = Seconds([&] { Failed = !Shell(Command) || Failed; });
    return seconds;
}

int Versus(const std::string& Name, const std::string& Target, int Rounds, const std::string& Setup,
           const std::string& A, const std::string& B)
{
    std::vector<double> ratios, as, bs;
    bool failed = false;
    for (int round = 0; round < Rounds; ++round) {
        if (!Shell(Setup)) failed = true;
        double a = 0, b = 0;
        if (round % 2) b = TimedShell(B, failed);
        a = TimedShell(A, failed);
        if (!(round % 2)) b = TimedShell(B, failed);
        ratios.push_back(a / b);
        as.push_back(a);
        bs.push_back(b);
    }
    if (failed || Rounds < 1) {
        std::cerr << "bench_core versus: a command failed: " << Name << "\n";
        return 1;
    }
    const size_t median = MedianRound(ratios);
    char figure[200];
    std::snprintf(figure, sizeof figure, "%.2f (median of %d; %.3f s vs %.3f s; %s)", ratios[median], Rounds,
                  as[median], bs[median], Spread(ratios, "%.2f").c_str());
    Row(Name, figure, Target);
    return 0;
}

int Aside(const std::string& Name, const std::string& Target, int Rounds, const std::string& Setup,
          const std::string& A, const std::string& Startup, const std::string& B)
{
    std::vector<double> as, ss, bs, figures;
    bool failed = false;
    // The order turns by one place a round: over every run of as many rounds as there are
    // commands, each command takes each place once.
    const std::string commands = B.empty() ? "as" : "asb";
    for (int round = 0; round < Rounds; ++round) {
        if (!Shell(Setup)) failed = true;
        const size_t turn = static_cast<size_t>(round) % commands.size();
        const std::string order = commands.substr(turn) + commands.substr(0, turn);
        double a = 0, s = 0, b = 0;
        for (char c : order) {
            if (c == 'a') a = TimedShell(A, failed);
            if (c == 's') s = TimedShell(Startup, failed);
            if (c == 'b') b = TimedShell(B, failed);
        }
        as.push_back(a);
        ss.push_back(s);
        bs.push_back(b);
        // Without B, the figure is A's time past its start-up.
        figures.push_back(B.empty() ? a - s : (a - s) / b);
    }
    if (failed || Rounds < 1) {
        std::cerr << "bench_core aside: a command failed: " << Name << "\n";
        return 1;
    }
    const size_t median = MedianRound(figures);
    const double a = as[median], s = ss[median];
    char figure[240];
    if (B.empty())
        std::snprintf(figure, sizeof figure, "%.1f ms = start-up %.1f ms + %.1f ms (median of %d; %s ms)", a * 1000,
                      s * 1000, (a - s) * 1000, Rounds, Spread(Scaled(figures, 1000), "%.1f").c_str());
    else
        std::snprintf(figure, sizeof figure, "%.2f (median of %d; %.3f s - start-up %.3f s vs %.3f s; %s)",
                      figures[median], Rounds, a, s, bs[median], Spread(figures, "%.2f").c_str());
    Row(Name, figure, Target);
    return 0;
}

}  // namespace

// What the archive check does with a listing before any deletion: the index of its names, and
// the guard's answer for every entry that ends in lpk.dll (here all of them).
int Guard()
{
    for (const unsigned k : {100u, 1000u}) {
        const std::vector<std::string> names = GuardListing(k);
        size_t bytes = 0;
        for (const std::string& name : names) bytes += name.size() + 2;
        std::vector<double> times;
        size_t refused = 0, costly = 0;
        for (int round = 0; round < 5; ++round) {
            refused = costly = 0;
            times.push_back(Seconds([&] {
                const ListedNames listing(names);
                for (size_t i = 0; i < names.size(); ++i) {
                    const ListedNames::Reach reach = listing.ReachOf(i);
                    refused += reach != ListedNames::Reach::None;
                    costly += reach == ListedNames::Reach::TooCostly;
                }
            }));
        }
        char figure[160];
        std::snprintf(figure, sizeof figure,
                      "%.1f ms per archive (median of 5; %zu of %zu entries refused, %zu of them for cost)",
                      Median(times) * 1000, refused, names.size(), costly);
        Row("guard: " + std::to_string(k) + " masks against " + std::to_string(k) + " deep names (" +
                std::to_string(bytes / 1024) + " KiB listing, native)",
            figure, "-");
    }
    return 0;
}

int main(int argc, char** argv)
{
    const std::string command = argc > 1 ? argv[1] : "";
    if (command == "tree" && argc == 4) return MakeTree(argv[2], static_cast<unsigned>(std::atol(argv[3])));
    if (command == "scantree" && argc == 6)
        return MakeScanTree(argv[2], static_cast<unsigned>(std::atol(argv[3])), argv[4], argv[5]);
    if (command == "sparse" && argc == 5)
        return MakeSparse(argv[2], static_cast<unsigned>(std::atol(argv[3])), std::strtoull(argv[4], nullptr, 10));
    if (command == "masks") return Masks();
    if (command == "folders") return FolderMemory();
    if (command == "guard") return Guard();
    if (command == "versus" && argc == 8)
        return Versus(argv[2], argv[3], std::atoi(argv[4]), argv[5], argv[6], argv[7]);
    if (command == "aside" && (argc == 8 || argc == 9))
        return Aside(argv[2], argv[3], std::atoi(argv[4]), argv[5], argv[6], argv[7], argc == 9 ? argv[8] : "");
    std::cerr << "usage: bench_core tree DIR FILES | sparse DIR COUNT SIZE | masks | folders | guard\n"
                 "       bench_core versus NAME TARGET ROUNDS SETUP A B\n"
                 "       bench_core aside NAME TARGET ROUNDS SETUP A STARTUP [B]\n";
    return 2;
}
