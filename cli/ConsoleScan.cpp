#include "cli/ConsoleScan.h"

#include <exception>
#include <memory>

#include "scan/Errors.h"
#include "scan/Events.h"
#include "cli/JsonLines.h"
#include "cli/Progress.h"
#include "cli/Quarantine.h"
#include "scan/CoreText.h"

namespace quenrel::cli {

ConsoleOutput::ConsoleOutput(IConsole& Console, char Separator, bool Quiet)
    : Console_(Console), Separator_(Separator), Progress_(Console.ShowsProgress()), Quiet_(Quiet),
      Start_(Console.NowMs())
{}

void ConsoleOutput::AppendLog(const std::string& Line)
{
    if (Console_.ProgressSharesOutput()) ClearProgress();
    Console_.WriteLine(Line);
}

std::string TallyLine(const ScanTally& Tally, int32_t CleanedCount)
{
    const uint64_t cleaned = static_cast<uint32_t>(CleanedCount);
    const uint64_t left = Tally.Found > cleaned ? Tally.Found - cleaned : 0;
    return "统计：检查文件" + std::to_string(Tally.Files) + "个、压缩包" + std::to_string(Tally.Archives) +
           "个，发现lpk.dll " + std::to_string(Tally.Found) + "个，删除" + std::to_string(cleaned) + "个，留下" +
           std::to_string(left) + "个，未能查看或处理" + std::to_string(Tally.Failures) + "处。";
}

namespace {

// The events that tell of the archive whose ArchiveFound came last.
bool TellsOfArchive(EventKind Kind)
{
    return Kind == EventKind::ArchiveNotRead || Kind == EventKind::EntryFound || Kind == EventKind::EntryCleaned ||
           Kind == EventKind::EntryLeft;
}

}  // namespace

void ConsoleOutput::Report(const ScanEvent& Event)
{
    // Recorded before it is told: a line that says quarantined has its record already.
    if (Manifest_ && !Manifest_->Record(Event) && !ManifestFailed_) {
        ManifestFailed_ = true;
        ClearProgress();
        Console_.WriteError("无法写入隔离清单 " + std::string(ManifestName) + "，隔离的文件仍在隔离文件夹中");
    }
    if (Json_) return Json_->Report(Event);
    if (Event.Kind == EventKind::Summary && Tally_ && Cleaned_) AppendLog(TallyLine(*Tally_, *Cleaned_));
    if (!Quiet_) return IScanOutput::Report(Event);
    const std::vector<std::string> lines = FormatEvent(Event);
    if (Event.Kind == EventKind::ArchiveFound) {
        HeldArchive_ = lines.empty() ? std::string() : lines.front();
        return;
    }
    if (lines.empty()) return;
    if (TellsOfArchive(Event.Kind) && !HeldArchive_.empty()) AppendLog(HeldArchive_);
    HeldArchive_.clear();
    for (const std::string& line : lines) AppendLog(line);
}

void ConsoleOutput::SetCurrentFile(const std::string& Path) { Where_ = Path; }

void ConsoleOutput::ProcessMessages()
{
    if (!Progress_ || !Tally_) return;
    const uint64_t now = Console_.NowMs();
    if (Due(now)) Draw(now);
}

void ConsoleOutput::FolderListed(const std::string& Folder)
{
    if (!Progress_ || !Tally_) return;
    const uint64_t now = Console_.NowMs();
    if (!Due(now)) return;
    Where_ = Folder;  // copied only when drawn: most folders pass without
    Draw(now);
}

bool ConsoleOutput::Due(uint64_t Now) const { return !EverDrawn_ || Now - LastDrawn_ >= ProgressIntervalMs; }

void ConsoleOutput::Draw(uint64_t Now)
{
    EverDrawn_ = true;
    LastDrawn_ = Now;
    const std::string text =
        ProgressText(FolderOf(Where_, Separator_), *Tally_, Now - Start_, Console_.ProgressColumns());
    const size_t width = DisplayWidth(text);
    // Blanks over what is left of a longer line before.
    Console_.WriteProgress("\r" + text + std::string(Shown_ > width ? Shown_ - width : 0, ' '));
    Shown_ = width;
}

void ConsoleOutput::ClearProgress()
{
    if (Shown_ == 0) return;
    Console_.WriteProgress("\r" + std::string(Shown_, ' ') + "\r");
    Shown_ = 0;
}

int RunConsoleScan(const ConsoleScan& Scan, const std::vector<std::string>& Folders)
{
    // All checked before any is scanned: a mistyped last folder should not wait for the others.
    bool missing = false;
    for (const std::string& folder : Folders) {
        if (Scan.Disk.IsFolder(folder)) continue;
        Scan.Console.WriteError(ShowLogLine("不是文件夹：" + folder));
        missing = true;
    }
    if (missing) return Failed;

    int32_t cleanedCount = 0;
    ConsoleOutput output(Scan.Console, Scan.Disk.Separator(), Scan.Quiet);
    const ScanServices services{Scan.Disk,       output,       Scan.Runner,          Scan.ListingFile,
                                Scan.ReportOnly, Scan.Headers, Scan.ExcludedFolders, Scan.QuarantineFolder};
    ScanState state{cleanedCount};
    std::unique_ptr<QuarantineManifest> manifest;
    if (!Scan.QuarantineFolder.empty() && Scan.QuarantineFiles) {
        manifest = std::make_unique<QuarantineManifest>(*Scan.QuarantineFiles, Scan.Disk, Scan.QuarantineFolder);
        output.RecordQuarantine(*manifest);
        std::string text;
        bool missing = false;
        if (Scan.QuarantineFiles->ReadManifest(text, missing)) state.QuarantineNext = NextQuarantineNumber(text);
    }
    output.Track(state.Tally, &cleanedCount);
    std::unique_ptr<JsonLines> json;
    if (Scan.Json) {
        json = std::make_unique<JsonLines>(*Scan.Json, output, Scan.Console);
        output.ReportAsJson(*json);
        json->Start(Folders);
    }
    // However the scan ends, the last object comes last.
    const auto ended = [&](int Code) {
        // A quarantine without its record needs a look.
        if (output.ManifestFailed() && Code < Failed) Code = NeedsAttention;
        if (json) json->End(state.Tally, cleanedCount, Code, state.Stopped);
        return Code;
    };
    try {
        RunScan(services, state, Folders);
    } catch (const EInOutError& e) {
        output.ClearProgress();
        Scan.Console.WriteError("无法读写清单文件 " + Scan.ListingFile + "：" + ErrorText(e.ErrorCode) +
                                "，其余部分未查杀");
        return ended(Failed);
    } catch (const std::exception& e) {
        output.ClearProgress();
        Scan.Console.WriteError(ErrorBoxText(e.what()));
        return ended(Failed);
    }
    output.ClearProgress();
    if (state.Stopped) return ended(Scan.Console.StopCode());
    return ended(ExitCodeFor(state.Tally, cleanedCount));
}

}  // namespace quenrel::cli
