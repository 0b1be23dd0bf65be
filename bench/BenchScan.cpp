// The scan end to end under Wine: quenrel.exe's window, driven from outside, scanning the
// end-to-end tree (bench/Tree.h), against the sum of what it cannot do without: a bare
// FindFirstFileW/FindNextFileW recursion over the same tree and the start-up of as many
// trivial children as the scan starts, started the same ways. For where the rest goes, the
// core's scan with the real disk and runner and no window, over the same tree.
//   bench_scan WORK FILES ROUNDS
// WORK holds, per round R, three fresh copies of the tree (walk-R, core-R, scan-R, made by
// the caller: each scan deletes what is planted) and an empty folder "work", the current
// folder of every scan (the listing file goes there).
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "CommandRunner.h"
#include "BareWalk.h"
#include "Figures.h"
#include "Scanner.h"
#include "Tree.h"
#include "Unicode.h"
#include "Win32Disk.h"
#include "WindowDriver.h"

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

// The children the scan starts, in its order: a listing per archive, a deletion after each
// planted one.
void StartUps(unsigned Files, const std::string& ListingFile)
{
    for (unsigned i = 0; i < Files; ++i) {
        const ScanKind kind = ScanKindOf(i);
        uint32_t error = 0;
        if (kind == ScanKind::CleanArchive || kind == ScanKind::PlantedArchive)
            RunCommandWaitToFile("bench_nop.exe", SW_HIDE, ListingFile, error);
        if (kind == ScanKind::PlantedArchive) RunCommandWait("bench_nop.exe", SW_HIDE);
    }
}

// One scan in the window, from the press of Start until the command returns; negative when
// the window fails or the summary is not what was planted.
double WindowScan(const std::string& Work, const std::string& Folder, unsigned Cleaned, size_t& Lines)
{
    test::QuenrelProcess app(Work);
    if (!app.TreeSelectPath(Folder)) {
        std::fprintf(stderr, "bench_scan: the tree has no way to %s\n", Folder.c_str());
        return -1;
    }
    const std::wstring last = Widen(Folder.substr(Folder.rfind('\\') + 1));
    if (!test::WaitUntil([&] { return app.ComboEditText() == last; }, 10000)) {
        std::fprintf(stderr, "bench_scan: the list does not show %s\n", Folder.c_str());
        return -1;
    }
    bool returned = false;
    const double seconds = Seconds([&] { returned = app.ClickStart(3600000); });
    const std::vector<std::wstring> log = app.LogLines();
    Lines = log.size();
    if (!returned || log.empty() || log.back() != Widen(SummaryLine(static_cast<int32_t>(Cleaned)))) {
        std::fprintf(stderr, "bench_scan: the window's scan ended with \"%s\"\n",
                     log.empty() ? "" : Narrow(log.back()).c_str());
        return -1;
    }
    return seconds;
}

std::string S(double Seconds) { return Format("%.2f s", Seconds); }

} // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: bench_scan WORK FILES ROUNDS\n");
        return 2;
    }
    const std::string root = Narrow(argv[1]), work = root + "\\work";
    const unsigned files = static_cast<unsigned>(_wtoi(argv[2]));
    const int rounds = _wtoi(argv[3]);
    const ScanCounts counts = CountsOf(files);
    SetCurrentDirectoryW(Widen(work).c_str());

    std::vector<double> ratios, coreRatios, walks, startUps, windows, cores;
    size_t lines = 0;
    for (int r = 0; r < rounds; ++r) {
        const std::string n = std::to_string(r);
        double walk = 0, startUp = 0, window = 0, core = 0;
        // Each in each place of the order in turn, so a slow stretch weighs on all alike.
        for (int step = 0; step < 3; ++step) switch ((step + r) % 3) {
            case 0: {
                size_t seen = 0;
                walk = Seconds([&] { seen = BareWalk(Widen(root + "\\walk-" + n)); });
                if (seen != files) {
                    std::fprintf(stderr, "bench_scan: the bare walk saw %u files\n", static_cast<unsigned>(seen));
                    return 1;
                }
                startUp = Seconds([&] { StartUps(files, work + "\\TEMP.TXT"); });
                break;
            }
            case 1: {
                Win32Disk disk;
                CountingOutput output;
                CommandRunner runner;
                int32_t cleaned = 0;
                const ScanContext scan{disk, output, runner, cleaned};
                core = Seconds([&] { RunScan(scan, {root + "\\core-" + n}); });
                if (cleaned != static_cast<int32_t>(counts.Cleaned())) {
                    std::fprintf(stderr, "bench_scan: the core's scan cleaned %d\n", cleaned);
                    return 1;
                }
                break;
            }
            case 2:
                window = WindowScan(work, root + "\\scan-" + n, counts.Cleaned(), lines);
                if (window < 0) return 1;
                break;
            }
        std::fprintf(stderr, "round %d: window %.2f s, core %.2f s, walk %.2f s, start-up %.2f s\n", r, window,
                     core, walk, startUp);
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
                             " log lines";
    Row("end to end: window scan / (bare walk + children's start-up) (Wine)",
        Format("%.3f", Median(ratios)) + " (median of " + std::to_string(rounds) + "; " + S(Median(windows)) +
            " vs " + S(Median(walks)) + " + " + S(Median(startUps)) + " for " +
            std::to_string(counts.Archives() + counts.Planted) + " children; " + what + ")",
        "<= 1.15");
    Row("end to end: of which the core's scan, real disk and runner, no window / the same sum",
        Format("%.3f", Median(coreRatios)) + " (" + S(Median(cores)) + ")", "-");
    return 0;
}
