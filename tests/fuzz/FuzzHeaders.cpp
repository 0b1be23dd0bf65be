// libFuzzer target: the archive check over an archive read in process, as the console programs
// run it on whatever a share holds. The input is the archive's bytes; its first byte chooses a
// report or a real run. Whatever the bytes, nothing is told from an archive not read whole,
// every name given to the archiver is a planted entry of it inside the size window, and each
// entry found has at most one outcome.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "scan/headers/ArchiveHeaders.h"
#include "tests/core/RarBytes.h"
#include "scan/Scanner.h"

namespace {

using namespace quenrel;

// Which invariant failed, for the report of a crashing input.
#define Check(Condition)                                                                                               \
    do {                                                                                                               \
        if (!(Condition)) {                                                                                            \
            std::fprintf(stderr, "failed: %s (line %d)\n", #Condition, __LINE__);                                      \
            std::abort();                                                                                              \
        }                                                                                                              \
    } while (0)

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    if (Size < 1) return 0;
    const std::string path = "C:\\t\\a.rar";
    test::EventLog events;
    test::FakeDisk disk(events);
    disk.AddFile(path, Size - 1);
    disk.Nodes[path].Content.assign(reinterpret_cast<const char*>(Data) + 1, Size - 1);
    test::FakeWindow window(events);
    test::LibraryArchiver archiver(events, disk);
    HeaderReader reader(disk);
    int32_t cleaned = 0;
    ScanServices scan{disk, window, archiver, "TEMP.TXT", (Data[0] & 1) != 0, &reader};
    ScanState state{cleaned};

    std::vector<ArchivedEntry> entries;
    LeftBecause why = LeftBecause::None;
    int64_t code = 0;
    const bool readable = reader.Read(path, entries, why, code);
    CheckArchive(scan, state, path);

    size_t found = 0, outcomes = 0, runs = 0;
    for (const std::string& e : events) {
        if (e.rfind("log:发现LPK.DLL文件:", 0) == 0) ++found;
        if (e.rfind("log:已清理:", 0) == 0 || e.rfind("log:未清理", 0) == 0) ++outcomes;
        if (e.rfind("run", 0) == 0) ++runs;
    }
    Check(found == state.Tally.Found);
    Check(outcomes <= found);
    Check(static_cast<size_t>(cleaned) <= found);
    if (!readable) Check(found == 0 && runs == 0 && state.Tally.Failures == 1);
    if (scan.ReportOnly) Check(runs == 0 && cleaned == 0);
    for (const std::string& e : events) {
        if (e.rfind("run:", 0) != 0) continue;
        // Every name after the archive is an entry the headers list, planted and inside the window.
        size_t at = e.find("\" \"");
        while (at != std::string::npos) {
            const size_t start = at + 3;
            const size_t end = e.find('"', start);
            Check(end != std::string::npos);
            const std::string name = e.substr(start, end - start);
            // As the archiver lists it: a control character as '?'.
            bool listed = false;
            for (const ArchivedEntry& entry : entries) {
                std::string shown = entry.Name;
                for (char& c : shown)
                    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
                if (shown == name && !entry.IsFolder && entry.SizeKnown && InsideSizeWindow(entry.Size)) listed = true;
            }
            Check(listed);
            at = e.find("\" \"", end);
        }
    }
    return 0;
}
