// The archive check's cost per archive under Wine, child processes included, split into
// process start-up (a trivial child started the same way) and the archiver's own work.
//   bench_archives DIR CLEAN INFECTED COUNT
// CLEAN holds no lpk.dll (one child: the listing), INFECTED holds one inside the size window
// (two: the listing and the deletion). COUNT archives, half of each, are made in DIR and checked.
#include <windows.h>

#include <cstdio>
#include <string>

#include "win32/CommandRunner.h"
#include "bench/Figures.h"
#include "scan/Scanner.h"
#include "win32/Unicode.h"
#include "win32/Win32Disk.h"

using namespace quenrel;
using namespace quenrel::bench;

namespace {

class CountingWindow : public IScanOutput {
public:
    void AppendLog(const std::string& Line) override { Cleaned += Line.rfind("已清理:", 0) == 0; }
    void SetCurrentFile(const std::string&) override {}
    void ProcessMessages() override {}
    unsigned Cleaned = 0;
};

std::string Copy(const std::string& Template, const std::string& Folder, unsigned Index)
{
    char name[16];
    std::snprintf(name, sizeof name, "\\%04u.rar", Index);
    const std::string path = Folder + name;
    CopyFileW(Widen(Template).c_str(), Widen(path).c_str(), FALSE);
    return path;
}

std::string Ms(double Seconds) { return Format("%.1f ms", Seconds * 1000); }

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc != 5) {
        std::fprintf(stderr, "usage: bench_archives DIR CLEAN INFECTED COUNT\n");
        return 2;
    }
    const std::string dir = Narrow(argv[1]), clean = Narrow(argv[2]), infected = Narrow(argv[3]);
    const unsigned count = static_cast<unsigned>(_wtoi(argv[4]));
    CreateDirectoryW(Widen(dir + "\\clean").c_str(), nullptr);
    CreateDirectoryW(Widen(dir + "\\infected").c_str(), nullptr);
    SetCurrentDirectoryW(Widen(dir).c_str());  // the listing file lands here

    Win32Disk disk;
    CountingWindow window;
    CommandRunner runner;
    int32_t cleaned = 0;
    const ScanServices services{disk, window, runner};
    ScanState state{cleaned};
    double startToFile = 0, start = 0, checkClean = 0, checkInfected = 0;
    const unsigned pairs = count / 2;
    for (unsigned i = 0; i < pairs; ++i) {
        const std::string c = Copy(clean, dir + "\\clean", i), d = Copy(infected, dir + "\\infected", i);
        // Interleaved, so a slow stretch of the machine weighs on every figure alike. The
        // trivial child is found by the same search as rar.exe: beside this program.
        uint32_t error = 0;
        startToFile += Seconds([&] { RunCommandWaitToFile("bench_nop.exe", SW_HIDE, services.ListingFile, error); });
        start += Seconds([&] { RunCommandWait("bench_nop.exe", SW_HIDE); });
        checkClean += Seconds([&] { CheckArchive(services, state, c); });
        checkInfected += Seconds([&] { CheckArchive(services, state, d); });
    }
    if (window.Cleaned != pairs) {
        std::fprintf(stderr, "bench_archives: %u of %u entries deleted\n", window.Cleaned, pairs);
        return 1;
    }
    const double n = pairs;
    const std::string what = " (" + std::to_string(pairs) + " archives, Wine)";
    Row("archive check, no lpk.dll inside: 1 child" + what,
        Ms(checkClean / n) + " = start-up " + Ms(startToFile / n) + " + archiver and reading " +
            Ms((checkClean - startToFile) / n),
        "-");
    Row("archive check, one lpk.dll deleted: 2 children" + what,
        Ms(checkInfected / n) + " = start-up " + Ms((startToFile + start) / n) + " + archiver and reading " +
            Ms((checkInfected - startToFile - start) / n),
        "-");
    return 0;
}
