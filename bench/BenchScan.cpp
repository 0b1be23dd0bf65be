// The scan end to end under Wine: quenrel.exe's window, driven from outside, scanning the
// end-to-end tree (bench/Tree.h), against the sum of what it cannot do without: a bare
// FindFirstFileW/FindNextFileW recursion over the same tree and the start-up of as many
// trivial children as the scan starts, started the same ways. For where the rest goes, the
// core's scan with the real disk and runner and no window, over the same tree.
//   bench_scan WORK FILES ROUNDS [PARTS]
// WORK holds, per round R, four fresh copies of the tree (walk-R, core-R, scan-R, placed-R,
// made by the caller: each scan deletes what is planted) and an empty folder "work", the
// current folder of every scan (the listing file goes there). placed-R is walked once more,
// starting each child where the scan would.
// This machine's speed drifts by a third from one minute to the next, so each round's copies
// are cut into PARTS (10) folders of whole top folders, and the five measurements take turns
// part by part, each in each place of the order equally often: a slow stretch weighs on all
// alike. The window scans each part with a press of Start of its own, in one process a round;
// PARTS 1 is one press for the whole tree.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "win32/CommandRunner.h"
#include "bench/BareWalk.h"
#include "bench/Figures.h"
#include "scan/Scanner.h"
#include "bench/Tree.h"
#include "win32/Unicode.h"
#include "win32/Win32Disk.h"
#include "tests/window/WindowDriver.h"

using namespace quenrel;
using namespace quenrel::bench;

namespace {

class CountingOutput : public IScanOutput {
public:
    void AppendLog(const std::string&) override { ++Lines; }
    void SetCurrentFile(const std::string&) override {}
    void ProcessMessages() override {}
    size_t Lines = 0;
};

// The children the scan starts for files First to Last (exclusive), in its order: a listing
// per archive, a deletion after each planted one.
void StartUps(unsigned First, unsigned Last, const std::string& ListingFile)
{
    for (unsigned i = First; i < Last; ++i) {
        const ScanKind kind = ScanKindOf(i);
        uint32_t error = 0;
        if (kind == ScanKind::CleanArchive || kind == ScanKind::PlantedArchive)
            RunCommandWaitToFile("bench_nop.exe", SW_HIDE, ListingFile, error);
        if (kind == ScanKind::PlantedArchive) RunCommandWait("bench_nop.exe", SW_HIDE);
    }
}

// The bare walk again, starting each child at its archive's place as the scan does: the sum
// above leaves out what a child's start costs amid a walk rather than in a row of them.
size_t WalkStartingChildren(const std::wstring& Folder, const std::string& ListingFile)
{
    return BareWalk(Folder, [&](const wchar_t* Name) {
        // Archives keep their place's name, fNNNNNN.rar.
        const size_t length = wcslen(Name);
        if (length <= 4 || wcscmp(Name + length - 4, L".rar") != 0) return;
        const unsigned index = static_cast<unsigned>(_wtoi(Name + 1));
        uint32_t error = 0;
        RunCommandWaitToFile("bench_nop.exe", SW_HIDE, ListingFile, error);
        if (ScanKindOf(index) == ScanKind::PlantedArchive) RunCommandWait("bench_nop.exe", SW_HIDE);
    });
}

// Part K of Parts: whole top folders of the tree, and the files they hold, by index.
struct Part {
    unsigned FirstTop, LastTop, FirstFile, LastFile;
};

Part PartOf(const TreeShape& Shape, unsigned K, unsigned Parts)
{
    Part p;
    p.FirstTop = Shape.Top * K / Parts;
    p.LastTop = Shape.Top * (K + 1) / Parts;
    const unsigned perTop = Shape.PerTop * TreeShape::FilesPerFolder;
    p.FirstFile = std::min(Shape.Files, p.FirstTop * perTop);
    p.LastFile = std::min(Shape.Files, p.LastTop * perTop);
    return p;
}

unsigned CleanedIn(const Part& P)
{
    unsigned cleaned = 0;
    for (unsigned i = P.FirstFile; i < P.LastFile; ++i) {
        const ScanKind kind = ScanKindOf(i);
        cleaned += kind == ScanKind::PlantedArchive || kind == ScanKind::LoosePlanted;
    }
    return cleaned;
}

// The folder of part K in a copy of the tree; with more than one part, its top folders are
// moved into it first (untimed: a rename each).
std::string PartFolder(const std::string& Copy, const TreeShape& Shape, unsigned K, unsigned Parts)
{
    if (Parts == 1) return Copy;
    const std::string folder = Copy + "\\p" + std::to_string(K);
    CreateDirectoryW(Widen(folder).c_str(), nullptr);
    const Part p = PartOf(Shape, K, Parts);
    for (unsigned top = p.FirstTop; top < p.LastTop; ++top) {
        const std::string name = "\\" + FolderName(top);
        MoveFileW(Widen(Copy + name).c_str(), Widen(folder + name).c_str());
    }
    return folder;
}

// One scan in the window, from the press of Start until the command returns; negative when
// the window fails or the summary is not what was planted.
double WindowScan(test::QuenrelProcess& App, const std::string& Folder, unsigned Cleaned)
{
    if (!App.TreeSelectPath(Folder)) {
        std::fprintf(stderr, "bench_scan: the tree has no way to %s\n", Folder.c_str());
        return -1;
    }
    const std::wstring last = Widen(Folder.substr(Folder.rfind('\\') + 1));
    if (!test::WaitUntil([&] { return App.ComboEditText() == last; }, 10000)) {
        std::fprintf(stderr, "bench_scan: the list does not show %s\n", Folder.c_str());
        return -1;
    }
    bool returned = false;
    const double seconds = Seconds([&] { returned = App.ClickStart(3600000); });
    const std::vector<std::wstring> log = App.LogLines();
    if (!returned || log.empty() || log.back() != Widen(SummaryLine(static_cast<int32_t>(Cleaned)))) {
        std::fprintf(stderr, "bench_scan: the window's scan ended with \"%s\"\n",
                     log.empty() ? "" : Narrow(log.back()).c_str());
        return -1;
    }
    return seconds;
}

std::string S(double Seconds) { return Format("%.2f s", Seconds); }

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc != 4 && argc != 5) {
        std::fprintf(stderr, "usage: bench_scan WORK FILES ROUNDS [PARTS]\n");
        return 2;
    }
    const std::string root = Narrow(argv[1]), work = root + "\\work";
    const unsigned files = static_cast<unsigned>(_wtoi(argv[2]));
    const int rounds = _wtoi(argv[3]);
    if (rounds < 1) return 2;
    const TreeShape shape(files);
    const unsigned parts = std::max(1u, std::min(shape.Top, argc == 5 ? static_cast<unsigned>(_wtoi(argv[4])) : 10u));
    const ScanCounts counts = CountsOf(files);
    SetCurrentDirectoryW(Widen(work).c_str());

    std::vector<double> ratios, coreRatios, placedRatios, walks, startUps, windows, cores, placeds;
    size_t lines = 0;
    for (int r = 0; r < rounds; ++r) {
        const std::string n = std::to_string(r);
        double walk = 0, startUp = 0, window = 0, core = 0, placed = 0;
        // Every part made before the window starts: its tree lists a folder's children once.
        std::vector<std::string> walkFolders, coreFolders, scanFolders, placedFolders;
        for (unsigned k = 0; k < parts; ++k) {
            walkFolders.push_back(PartFolder(root + "\\walk-" + n, shape, k, parts));
            placedFolders.push_back(PartFolder(root + "\\placed-" + n, shape, k, parts));
            coreFolders.push_back(PartFolder(root + "\\core-" + n, shape, k, parts));
            scanFolders.push_back(PartFolder(root + "\\scan-" + n, shape, k, parts));
        }
        test::QuenrelProcess app(work);
        for (unsigned k = 0; k < parts; ++k) {
            const Part part = PartOf(shape, k, parts);
            const std::string& walkFolder = walkFolders[k];
            const std::string& coreFolder = coreFolders[k];
            const std::string& scanFolder = scanFolders[k];
            const unsigned cleanedHere = CleanedIn(part);
            for (unsigned step = 0; step < 5; ++step) switch ((step + k + static_cast<unsigned>(r)) % 5) {
                case 0: {
                    size_t seen = 0;
                    walk += Seconds([&] { seen = BareWalk(Widen(walkFolder)); });
                    if (seen != part.LastFile - part.FirstFile) {
                        std::fprintf(stderr, "bench_scan: the bare walk saw %u files\n", static_cast<unsigned>(seen));
                        return 1;
                    }
                    break;
                }
                case 1:
                    startUp += Seconds([&] { StartUps(part.FirstFile, part.LastFile, work + "\\TEMP.TXT"); });
                    break;
                case 2: {
                    Win32Disk disk;
                    CountingOutput output;
                    CommandRunner runner;
                    int32_t cleaned = 0;
                    const ScanServices scan{disk, output, runner};
                    ScanState state{cleaned};
                    core += Seconds([&] { RunScan(scan, state, {coreFolder}); });
                    if (cleaned != static_cast<int32_t>(cleanedHere)) {
                        std::fprintf(stderr, "bench_scan: the core's scan cleaned %d\n", cleaned);
                        return 1;
                    }
                    break;
                }
                case 4: {
                    size_t seen = 0;
                    placed +=
                        Seconds([&] { seen = WalkStartingChildren(Widen(placedFolders[k]), work + "\\TEMP.TXT"); });
                    if (seen != part.LastFile - part.FirstFile) {
                        std::fprintf(stderr, "bench_scan: the walk with children saw %u files\n",
                                     static_cast<unsigned>(seen));
                        return 1;
                    }
                    break;
                }
                case 3: {
                    const double seconds = WindowScan(app, scanFolder, cleanedHere);
                    if (seconds < 0) return 1;
                    window += seconds;
                    break;
                }
                }
        }
        lines = app.LogLines().size();
        std::fprintf(stderr,
                     "round %d: window %.2f s, core %.2f s, walk %.2f s, start-up %.2f s, walk with children %.2f s\n",
                     r, window, core, walk, startUp, placed);
        placeds.push_back(placed);
        placedRatios.push_back(window / placed);
        walks.push_back(walk);
        startUps.push_back(startUp);
        windows.push_back(window);
        cores.push_back(core);
        ratios.push_back(window / (walk + startUp));
        coreRatios.push_back(core / (walk + startUp));
    }
    const std::string what = std::to_string(files) + " files, " + std::to_string(counts.Archives()) + " archives (" +
                             std::to_string(counts.Planted) + " planted), " + std::to_string(counts.Loose) +
                             " loose, " + std::to_string(counts.Cleaned()) + " cleaned, " + std::to_string(lines) +
                             " log lines, " + std::to_string(parts) + (parts == 1 ? " press" : " presses") + " a round";
    // Each ratio is its own median round's, with that round's times, which give it.
    const size_t median = MedianRound(ratios), coreMedian = MedianRound(coreRatios),
                 placedMedian = MedianRound(placedRatios);
    Row("end to end: window scan / (bare walk + children's start-up) (Wine)",
        Format("%.3f", ratios[median]) + " (median of " + std::to_string(rounds) + "; " + S(windows[median]) + " vs " +
            S(walks[median]) + " + " + S(startUps[median]) + " for " +
            std::to_string(counts.Archives() + counts.Planted) + " children; " + Spread(ratios) + "; " + what + ")",
        "<= 1.15");
    Row("end to end: of which the core's scan, real disk and runner, no window / the same sum",
        Format("%.3f", coreRatios[coreMedian]) + " (" + S(cores[coreMedian]) + " vs " + S(walks[coreMedian]) + " + " +
            S(startUps[coreMedian]) + "; " + Spread(coreRatios) + ")",
        "-");
    Row("end to end: window scan / the bare walk starting the same children in place (Wine)",
        Format("%.3f", placedRatios[placedMedian]) + " (" + S(windows[placedMedian]) + " vs " +
            S(placeds[placedMedian]) + "; " + Spread(placedRatios) + ")",
        "-");
    return 0;
}
