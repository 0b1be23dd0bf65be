#include "Counter.h"
#include "Scanner.h"
#include "Target.h"
#include "Text.h"

namespace quenrel {

void CheckLooseFile(const ScanContext& Scan, const std::string& Path, uint64_t Size)
{
    if (!EndsWithLower(Path, PlantedName)) return;
    AppendLogLine(Scan, "发现lpk.dll:" + Path);
    ++Scan.Tally.Found;

    // Cleared whatever the size, so a protected copy outside the window can be removed by hand.
    const bool mayChange = !Scan.ReportOnly && !Scan.BelowLink;
    if (mayChange) Scan.Disk.ClearAttributes(Path);
    if (!InsideSizeWindow(Size) || HasDoubleQuote(Path)) return;
    if (!mayChange) {
        AppendLogLine(Scan, (Scan.ReportOnly ? NotDeletedText : NotDeletedBelowLinkText) + Path);
        return;
    }

    // Deleted by the platform's own call, never through a command interpreter that would
    // expand %NAME% in the path; and reported only when the file is really gone.
    if (Scan.Disk.RemoveFile(Path) && !Scan.Disk.Exists(Path)) {
        AppendLogLine(Scan, "删除：" + Path);
        Increment(Scan.CleanedCount);
    }
}

} // namespace quenrel
