// The walk under Wine, against the platform's own listing of the same tree in the same process.
//   bench_walk ratio DIR ROUNDS       ScanFolder against a bare FindFirstFileW recursion
//   bench_walk memory SMALL LARGE     the heap growth of a walk of each tree, against the bare
//                                     recursion's, counted by the operator new of CountingHeap.cpp
#include <windows.h>

#include <cstdlib>
#include <cstdio>
#include <string>

#include "bench/BareWalk.h"
#include "bench/CountingHeap.h"
#include "bench/Figures.h"
#include "scan/FolderSet.h"
#include "bench/QuietRunner.h"
#include "scan/Scanner.h"
#include "scan/Target.h"
#include "bench/Tree.h"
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
    if (Rounds < 1) return 2;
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
    std::vector<double> ratios, portRatios, unmatchedRatios, scans, bares, ports, unmatcheds;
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
        ports.push_back(time[Port]);
        unmatcheds.push_back(time[Unmatched]);
    }
    if (portFiles != files) return 1;
    // Each ratio's figure is its own median round, with that round's two times.
    const auto paired = [&](const std::vector<double>& Ratios, const std::vector<double>& Times) {
        const size_t median = MedianRound(Ratios);
        char figure[200];
        std::snprintf(figure, sizeof figure, "%.3f (median of %d; %.3f s vs %.3f s; %s", Ratios[median], Rounds,
                      Times[median], bares[median], Spread(Ratios).c_str());
        return std::string(figure);
    };
    char what[120];
    std::snprintf(what, sizeof what, "; %u files, %u matched; interleaved by top folder)", static_cast<unsigned>(files),
                  static_cast<unsigned>(shown));
    Row("walk: ScanFolder / bare FindFirstFileW recursion (Wine)", paired(ratios, scans) + what, "<= 1.10");
    Row("walk: of which the disk port alone (Win32Disk, no masks) / bare", paired(portRatios, ports) + ")", "-");
    Row("walk: ScanFolder with a mask matching nothing (no checks) / bare", paired(unmatchedRatios, unmatcheds) + ")",
        "-");
    return 0;
}

// One walk's own growth: the heap bytes in use at its peak over those in use just before it,
// and what it leaves in use after, of the walk and of its peer on the same tree; the folder
// record, built alone the same way with as many folders, for what the record itself comes to.
struct Growth {
    size_t Peak = 0, Left = 0;
};

template <class F>
Growth GrowthOf(F&& Walk)
{
    const size_t before = Heap::InUse;
    Heap::Peak = before;
    Walk();
    return {Heap::Peak - before, Heap::InUse - before};
}

std::string KiB(size_t Bytes) { return Format("%.1f KiB", Bytes / 1024.0); }

int Memory(const std::string& Small, const std::string& Large)
{
    Heap::Counting = true;
    // What the core allocates once a process, not a walk's growth: left out of both.
    EnterScratchFolder(Widen(Small));
    Scan(Small);
    const std::string trees[2] = {Small, Large};
    Growth scans[2], bares[2], records[2];
    for (int t = 0; t < 2; ++t) {
        EnterScratchFolder(Widen(trees[t]));
        size_t files = 0;
        // Each walk first on one tree and second on the other.
        for (int k = 0; k < 2; ++k) {
            if ((k + t) % 2) scans[t] = GrowthOf([&] { Scan(trees[t]); });
            else bares[t] = GrowthOf([&] { files = BareWalk(Widen(trees[t])); });
        }
        // Every folder of the tree's shape and the one the walk starts at.
        const TreeShape shape(static_cast<unsigned>(files));
        const unsigned folders =
            (shape.Files + TreeShape::FilesPerFolder - 1) / TreeShape::FilesPerFolder + shape.Top + 1;
        size_t slots = 0;
        records[t] = GrowthOf([&] {
            FolderSet record;
            for (unsigned i = 0; i < folders; ++i) record.Insert({0x5A17C0DEu, 0x0001000000000000ull + i * 7});
            slots = record.BytesUsed() / sizeof(FolderId);
        });
        char figure[320];
        std::snprintf(figure, sizeof figure,
                      "ScanFolder %s at its peak, %s left after; bare walk %s, %s left; the folder record alone %s at "
                      "its peak (%u slots of %u B at the end)",
                      KiB(scans[t].Peak).c_str(), KiB(scans[t].Left).c_str(), KiB(bares[t].Peak).c_str(),
                      KiB(bares[t].Left).c_str(), KiB(records[t].Peak).c_str(), static_cast<unsigned>(slots),
                      static_cast<unsigned>(sizeof(FolderId)));
        Row("memory: the walk's heap growth, " + std::to_string(files) + " files in " + std::to_string(folders) +
                " folders (Wine)",
            figure, "-");
    }
    const auto over = [](const Growth& Scan, const Growth& Bare) {
        return static_cast<double>(Scan.Peak) - static_cast<double>(Bare.Peak);
    };
    char figure[200];
    std::snprintf(figure, sizeof figure, "%+.1f KiB (the folder record's: %+.1f KiB)",
                  (over(scans[1], bares[1]) - over(scans[0], bares[0])) / 1024,
                  (static_cast<double>(records[1].Peak) - static_cast<double>(records[0].Peak)) / 1024);
    Row("memory: ScanFolder's peak over the bare walk's, growth from the small to the large tree", figure,
        "<= the record's");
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
    if (command == L"memory" && argc == 4) return Memory(Narrow(argv[2]), Narrow(argv[3]));
    std::fprintf(stderr, "usage: bench_walk ratio DIR ROUNDS | memory SMALL LARGE\n");
    return 2;
}
