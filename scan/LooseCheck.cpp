#include "Counter.h"
#include "Scanner.h"
#include "Text.h"

namespace quenrel {

namespace {

// Strictly inside, on the full size: a 4 GiB file is not a 40 KB one.
bool InsideSizeWindow(uint64_t Size) { return Size > 30000 && Size < 48000; }

} // namespace

void CheckLooseFile(const ScanServices& Services, const std::string& Path, uint64_t Size)
{
    if (!EndsWithLower(Path, "lpk.dll")) return;
    AppendLogLine(Services, "发现lpk.dll:" + Path);

    // Cleared whatever the size, so a protected copy outside the window can be removed by hand.
    Services.Disk.SetAttributes(Path, 0);
    if (!InsideSizeWindow(Size) || HasDoubleQuote(Path)) return;

    // Deleted by the platform's own call, never through a command interpreter that would
    // expand %NAME% in the path; and reported only when the file is really gone.
    if (Services.Disk.RemoveFile(Path) && !Services.Disk.Exists(Path)) {
        AppendLogLine(Services, "删除：" + Path);
        Increment(CleanedCount);
    }
}

} // namespace quenrel
