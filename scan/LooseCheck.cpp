#include "scan/Counter.h"
#include "scan/Scanner.h"
#include "scan/Target.h"
#include "scan/CoreText.h"

namespace quenrel {

void CheckLooseFile(const ScanServices& Scan, ScanState& State, const std::string& Path, uint64_t Size)
{
    if (!EndsWithLower(Path, PlantedName)) return;
    // Each event of the copy carries the size it is judged by.
    const auto report = [&](EventKind Kind, LeftBecause Why = LeftBecause::None, int64_t Code = 0) {
        ScanEvent event{Kind, Path, Why};
        event.Code = Code;
        event.SizeKnown = true;
        event.Size = Size;
        Report(Scan, State, event);
    };
    report(EventKind::CopyFound);
    ++State.Tally.Found;

    // Cleared whatever the size, so a protected copy outside the window can be removed by hand.
    const bool mayChange = !Scan.ReportOnly && !State.BelowLink;
    uint32_t attributesError = 0;
    if (mayChange && !Scan.Disk.ClearAttributes(Path)) attributesError = Scan.Disk.LastError();
    const bool inside = InsideSizeWindow(Size);
    if (!inside || HasDoubleQuote(Path)) {
        // A copy left with its protection on: whoever removes it by hand must know.
        if (mayChange && attributesError != 0)
            return report(EventKind::CopyLeft, LeftBecause::AttributesKept, attributesError);
        return report(EventKind::CopyLeft, inside ? LeftBecause::NameCannotBePassed : LeftBecause::OutsideSizeWindow);
    }
    if (!mayChange)
        return report(EventKind::CopyLeft, Scan.ReportOnly ? LeftBecause::ReportOnly : LeftBecause::BelowLink);

    // Quarantined: moved, and a deletion all the same once it is gone from the tree.
    if (!Scan.QuarantineFolder.empty()) {
        const std::string target = QuarantineTarget(Scan, State, (std::string("-") + PlantedName).c_str());
        const bool moved = Scan.Disk.MoveToQuarantine(Path, target);
        const uint32_t error = moved ? 0 : Scan.Disk.LastError();
        if (moved && !Scan.Disk.Exists(Path)) {
            ScanEvent event{EventKind::CopyDeleted, Path};
            event.SizeKnown = true;
            event.Size = Size;
            event.QuarantinedAs = target;
            Report(Scan, State, event);
            Increment(State.CleanedCount);
            return;
        }
        return report(EventKind::CopyLeft, LeftBecause::QuarantineFailed, error);
    }

    // Deleted by the platform's own call, never through a command interpreter that would
    // expand %NAME% in the path; and reported only when the file is really gone.
    const bool removed = Scan.Disk.RemoveFile(Path);
    const uint32_t error = removed ? 0 : Scan.Disk.LastError();
    if (removed && !Scan.Disk.Exists(Path)) {
        report(EventKind::CopyDeleted);
        Increment(State.CleanedCount);
        return;
    }
    report(EventKind::CopyLeft, LeftBecause::RemoveFailed, error);
}

}  // namespace quenrel
