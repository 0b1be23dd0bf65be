#include "Counter.h"
#include "Scanner.h"
#include "Target.h"
#include "Text.h"

namespace quenrel {

void CheckLooseFile(const ScanContext& Scan, const std::string& Path, uint64_t Size)
{
    if (!EndsWithLower(Path, PlantedName)) return;
    Report(Scan, EventKind::CopyFound, Path);
    ++Scan.Tally.Found;

    // Cleared whatever the size, so a protected copy outside the window can be removed by hand.
    const bool mayChange = !Scan.ReportOnly && !Scan.BelowLink;
    if (mayChange) Scan.Disk.ClearAttributes(Path);
    if (!InsideSizeWindow(Size)) return Report(Scan, EventKind::CopyLeft, Path, LeftBecause::OutsideSizeWindow);
    if (HasDoubleQuote(Path)) return Report(Scan, EventKind::CopyLeft, Path, LeftBecause::NameCannotBePassed);
    if (!mayChange)
        return Report(Scan, EventKind::CopyLeft, Path, Scan.ReportOnly ? LeftBecause::ReportOnly : LeftBecause::BelowLink);

    // Deleted by the platform's own call, never through a command interpreter that would
    // expand %NAME% in the path; and reported only when the file is really gone.
    if (Scan.Disk.RemoveFile(Path) && !Scan.Disk.Exists(Path)) {
        Report(Scan, EventKind::CopyDeleted, Path);
        Increment(Scan.CleanedCount);
    }
}

} // namespace quenrel
