// The walk under Wine, against the platform's own listing of the same tree in the same process.
//   bench_walk ratio DIR ROUNDS       ScanFolder against a bare FindFirstFileW recursion
//   bench_walk peak SMALL LARGE       peak working set of a walk of each tree, each in a fresh process
//   bench_walk peak-one DIR           (the child of peak) one walk, then the peak working set
#include <windows.h>
#include <psapi.h>

#include <cstdlib>
#include <cstdio>
#include <string>

#include "win32/CommandRunner.h"
#include "bench/BareWalk.h"
#include "bench/Figures.h"
#include "bench/QuietRunner.h"
#include "scan/Scanner.h"
#include "scan/Target.h"
#include "win32/Unicode.h"
#include "win32/Win32Disk.h"

using namespace quenrel;
using namespace quenrel::bench;

namespace {

class QuietWindow : public IScanOutput {
public:
    void AppendLog(const std::string&) override { ++Lines; }
    void SetCurrentFile(const std::string&) override { ++Shown; }
    void ProcessMessages() override {}
    size_t Lines = 0, Shown = 0;
};

// The walk's use of the disk port alone, without masks or checks: where the overhead over
// the bare listing comes from, the port or the core. Like the walk, it asks for the
// attributes of the folder it starts at only.
size_t PortListing(IDisk& Disk, const std::string& Folder)
{
    std::unique_ptr<IDirListing> listing = Disk.List(Folder);
    if (!listing) return 0;
    size_t files = 0;
    for (DirEntry entry; listing->Next(entry);) {
        if (!entry.IsFolder) ++files;
        else if (entry.Name != "." && entry.Name != "..") files += PortListing(Disk, Folder + entry.Name + "\\");
    }
    return files;
}

size_t PortWalk(IDisk& Disk, const std::string& Folder)
{
    if (!Disk.IsFolder(Folder)) return 0;
    return PortListing(Disk, Folder.back() == '\\' ? Folder : Folder + '\\');
}

// The listing file lands in the current folder: a scratch folder of ours beside the tree.
void EnterScratchFolder(const std::wstring& Tree)
{
    const std::wstring scratch = Tree + L".scratch";
    CreateDirectoryW(scratch.c_str(), nullptr);
    SetCurrentDirectoryW(scratch.c_str());
    HANDLE listing = CreateFileW(L"TEMP.TXT", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    CloseHandle(listing);
}

size_t Scan(const std::string& Folder, const char* MaskText = ScanMaskText)
{
    Win32Disk disk;
    QuietWindow window;
    QuietRunner runner;
    int32_t cleaned = 0;
    const ScanServices services{disk, window, runner};
    ScanState state{cleaned};
    ScanFolder(services, state, Folder, MaskText);
    return window.Shown;
}

// The tree's top folders, each a walk of its own: the walks are interleaved folder by folder,
// so that a stall of the machine falls on all of them alike rather than on one whole walk.
std::vector<std::string> TopFolders(const std::string& Folder)
{
    std::vector<std::string> folders;
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW((Widen(Folder) + L"\\*.*").c_str(), &data);
    if (find == INVALID_HANDLE_VALUE) return folders;
    do {
        if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && wcscmp(data.cFileName, L".") &&
            wcscmp(data.cFileName, L".."))
            folders.push_back(Folder + "\\" + Narrow(data.cFileName));
    } while (FindNextFileW(find, &data));
    FindClose(find);
    return folders;
}

int Ratio(const std::string& Folder, int Rounds)
{
    EnterScratchFolder(Widen(Folder));
    const std::vector<std::string> tops = TopFolders(Folder);
    Win32Disk disk;
    size_t files = 0, portFiles = 0, shown = 0;
    enum {
        Bare,
        Full,
        Port,
        Unmatched,
        Kinds
    };
    // Warm-up: every walk from the cache from now on.
    BareWalk(Widen(Folder));
    Scan(Folder);
    std::vector<double> ratios, portRatios, unmatchedRatios, scans, bares;
    for (int round = 0; round < Rounds; ++round) {
        double time[Kinds] = {};
        files = portFiles = shown = 0;
        for (size_t i = 0; i < tops.size(); ++i) {
            const std::string& top = tops[i];
            const std::wstring wide = Widen(top);
            // Each kind of walk takes each place in the order equally often.
            for (int k = 0; k < Kinds; ++k) {
                switch ((k + i + round) % Kinds) {
                case Bare: time[Bare] += Seconds([&] { files += BareWalk(wide); }); break;
                case Full: time[Full] += Seconds([&] { shown += Scan(top); }); break;
                case Port: time[Port] += Seconds([&] { portFiles += PortWalk(disk, top); }); break;
                case Unmatched: time[Unmatched] += Seconds([&] { Scan(top, "*.none"); }); break;
                }
            }
        }
        ratios.push_back(time[Full] / time[Bare]);
        portRatios.push_back(time[Port] / time[Bare]);
        unmatchedRatios.push_back(time[Unmatched] / time[Bare]);
        scans.push_back(time[Full]);
        bares.push_back(time[Bare]);
    }
    if (portFiles != files) return 1;
    char figure[200];
    std::snprintf(figure, sizeof figure,
                  "%.3f (median of %d; %.3f s vs %.3f s; %u files, %u matched; interleaved by top folder)",
                  Median(ratios), Rounds, Median(scans), Median(bares), static_cast<unsigned>(files),
                  static_cast<unsigned>(shown));
    Row("walk: ScanFolder / bare FindFirstFileW recursion (Wine)", figure, "<= 1.10");
    Row("walk: of which the disk port alone (Win32Disk, no masks) / bare", Format("%.3f", Median(portRatios)), "-");
    Row("walk: ScanFolder with a mask matching nothing (no checks) / bare", Format("%.3f", Median(unmatchedRatios)),
        "-");
    return 0;
}

SIZE_T PeakWorkingSet()
{
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof counters;
    GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters);
    return counters.PeakWorkingSetSize;
}

int PeakOne(const std::string& Folder)
{
    EnterScratchFolder(Widen(Folder));
    const SIZE_T before = PeakWorkingSet();
    const size_t files = BareWalk(Widen(Folder));
    const SIZE_T afterBare = PeakWorkingSet();
    Scan(Folder);
    std::printf("%u %lu %lu %lu\n", static_cast<unsigned>(files), static_cast<unsigned long>(before),
                static_cast<unsigned long>(afterBare), static_cast<unsigned long>(PeakWorkingSet()));
    return 0;
}

std::string Self()
{
    wchar_t path[MAX_PATH];
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    return Narrow(path);
}

int Peak(const std::string& Small, const std::string& Large)
{
    double peaks[2] = {};
    const std::string folders[2] = {Small, Large};
    for (int i = 0; i < 2; ++i) {
        const std::string out = folders[i] + ".peak.txt";
        uint32_t error = 0;
        if (RunCommandWaitToFile("\"" + Self() + "\" peak-one \"" + folders[i] + "\"", 0, out, error) != 0) return 1;
        unsigned files = 0;
        unsigned long before = 0, bare = 0, after = 0;
        FILE* f = _wfopen(Widen(out).c_str(), L"r");
        if (!f) return 1;
        const int got = std::fscanf(f, "%u %lu %lu %lu", &files, &before, &bare, &after);
        std::fclose(f);
        DeleteFileW(Widen(out).c_str());
        if (got != 4) return 1;
        peaks[i] = after / 1048576.0;
        char figure[160];
        std::snprintf(figure, sizeof figure, "%.2f MiB (start-up %.2f MiB, after the bare listing %.2f MiB)", peaks[i],
                      before / 1048576.0, bare / 1048576.0);
        Row("memory: peak working set, walk of " + std::to_string(files) + " files (Wine)", figure,
            i ? "no growth" : "-");
    }
    Row("memory: growth from the small to the large tree", Format("%+.2f MiB", peaks[1] - peaks[0]), "~0");
    return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    const std::wstring command = argc > 1 ? argv[1] : L"";
    // An empty folder would be the current one: its debris would be measured, and left behind.
    for (int i = 2; i < argc; ++i)
        if (argv[i][0] == L'\0') {
            std::fprintf(stderr, "bench_walk: an empty folder name\n");
            return 2;
        }
    if (command == L"ratio" && argc == 4) return Ratio(Narrow(argv[2]), _wtoi(argv[3]));
    if (command == L"peak" && argc == 4) return Peak(Narrow(argv[2]), Narrow(argv[3]));
    if (command == L"peak-one" && argc == 3) return PeakOne(Narrow(argv[2]));
    std::fprintf(stderr, "usage: bench_walk ratio DIR ROUNDS | peak SMALL LARGE\n");
    return 2;
}
