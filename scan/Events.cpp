/*
 * Turns scan events into log lines and decides which events count as failures. Report passes an
 * event to FormatEvent, which settles the special kinds first, then asks the event's archive kind
 * for a text, then the shared table, and appends the subject to what it finds. An event for which
 * neither has a text writes nothing. The tables are constant, so the result depends only on the
 * event and the archive kind it points to.
 */
#include "scan/Events.h"

#include "scan/Ports.h"
#include "scan/Scanner.h"
#include "scan/Target.h"
#include "scan/CoreText.h"

namespace quenrel {

namespace {

// Every text the scan's events write, but those of an archive kind, which its row holds.
struct EventText {
    EventKind Kind;
    LeftBecause Why;
    const char* Text;  // then the subject
};

// Looked up by the exact pair of kind and reason; of two rows with the same pair only the first
// would be used. "{}" marks where FormatEvent puts the explanation of Code, so a text without it
// drops the code. A new pair without a row here, or a text in the archive kind, is silently left
// out of the log.
constexpr EventText Texts[] = {
    {EventKind::CopyFound, LeftBecause::None, "发现lpk.dll:"},
    {EventKind::CopyDeleted, LeftBecause::None, "删除："},
    {EventKind::CopyLeft, LeftBecause::ReportOnly, "未删除（仅报告）："},
    {EventKind::CopyLeft, LeftBecause::BelowLink, "未删除（经由链接）："},
    {EventKind::LinkLeft, LeftBecause::None, "链接（未跟随）："},
    {EventKind::FolderExcluded, LeftBecause::None, "已排除文件夹："},
    {EventKind::EntryLeft, LeftBecause::ReportOnly, "未清理（仅报告）:"},
    {EventKind::EntryLeft, LeftBecause::BelowLink, "未清理（经由链接）:"},
    {EventKind::Stopped, LeftBecause::None, "查杀已中止。"},
    {EventKind::FolderNotListed, LeftBecause::None, "无法查看文件夹（{}）："},
    {EventKind::ArchiveNotRead, LeftBecause::None, "未能读取压缩包（{}）："},
    {EventKind::ArchiveNotRead, LeftBecause::NotLocal, "未能读取压缩包（文件不在本机，未下载）："},
    {EventKind::CopyLeft, LeftBecause::RemoveFailed, "未能删除（{}）："},
    {EventKind::CopyLeft, LeftBecause::AttributesKept, "未能清除属性（{}）："},
    {EventKind::EntryLeft, LeftBecause::RemoveFailed, "未清理（{}）:"},
    {EventKind::ArchiveNotRead, LeftBecause::NotAnArchive, "未能读取压缩包（不是RAR压缩包）："},
    {EventKind::ArchiveNotRead, LeftBecause::UnknownFormat, "未能读取压缩包（压缩包格式未知）："},
    {EventKind::ArchiveNotRead, LeftBecause::Damaged, "未能读取压缩包（压缩包已损坏）："},
    {EventKind::ArchiveNotRead, LeftBecause::EncryptedHeaders, "未能读取压缩包（文件名已加密）："},
    {EventKind::ArchiveNotRead, LeftBecause::ReadFailed, "未能读取压缩包（{}）："},
    {EventKind::ArchiveNotRead, LeftBecause::TooManyEntries, "未能读取压缩包（条目太多）："},
    {EventKind::EntryLeft, LeftBecause::Unconfirmed, "未清理（删除后无法再次读取压缩包）:"},
    {EventKind::CopyLeft, LeftBecause::QuarantineFailed, "未能隔离（{}）："},
    {EventKind::EntryCleaned, LeftBecause::NotQuarantined, "已清理（未能隔离）:"},
    {EventKind::FolderExcluded, LeftBecause::QuarantineFolder, "已排除文件夹（隔离文件夹）："},
};

// A deletion that put the copy or the entry into the quarantine folder says so instead.
constexpr const char* QuarantinedCopyText = "隔离：";
constexpr const char* QuarantinedEntryText = "已隔离:";

}  // namespace

std::string ErrorText(int64_t Code)
{
    switch (Code) {
    case 2: return "找不到文件";
    case 3: return "找不到路径或路径太长";
    case 4: return "打开的文件太多";
    case 5: return "拒绝访问";
    case 32: return "文件正被另一程序使用";
    case 33: return "文件的一部分被另一程序锁定";
    case 206: return "文件名或路径太长";
    case 267: return "不是文件夹";
    case 0: return "原因不明";
    default: return "错误代码 " + std::to_string(Code);
    }
}

namespace {

// What an archiver's run said, for the lines of an archive not read or an entry not removed.
std::string ArchiverText(int64_t Code)
{
    // A negative code means there was no run, so there is no exit code to print.
    if (Code < 0) return "压缩程序无法启动，或命令行装不下这个路径";
    return "压缩程序退出码 " + std::to_string(Code);
}

const char* TextFor(EventKind Kind, LeftBecause Why)
{
    for (const EventText& text : Texts)
        if (text.Kind == Kind && text.Why == Why) return text.Text;
    return nullptr;
}

// A null result is not an error: it sends FormatEvent on to the shared table.
const char* ArchiveTextFor(const ArchiveKind& Archive, EventKind Kind, LeftBecause Why)
{
    switch (Kind) {
    case EventKind::EntryFound: return Archive.EntryFoundText;
    // With NotQuarantined this must give null, or the plain cleaned text would hide the table's
    // row saying that the quarantine failed.
    case EventKind::EntryCleaned: return Why == LeftBecause::None ? Archive.CleanedText : nullptr;
    case EventKind::EntryLeft:
        switch (Why) {
        case LeftBecause::NotRewritten: return Archive.NotRewrittenText;
        case LeftBecause::ArchiveChanged: return Archive.ChangedText;
        case LeftBecause::ArchiveBusy: return Archive.BusyText;
        default: return nullptr;
        }
    default: return nullptr;
    }
}

}  // namespace

bool IsFailure(const ScanEvent& Event)
{
    switch (Event.Kind) {
    case EventKind::FolderNotListed:
    case EventKind::ArchiveNotRead: return true;
    case EventKind::CopyLeft:
    case EventKind::EntryLeft:
        // Reasons not named here, such as ReportOnly or BelowLink, are not failures. A new reason
        // therefore counts as none until it is added.
        return Event.Why == LeftBecause::RemoveFailed || Event.Why == LeftBecause::AttributesKept ||
               Event.Why == LeftBecause::ArchiveChanged || Event.Why == LeftBecause::ArchiveBusy ||
               Event.Why == LeftBecause::Unconfirmed || Event.Why == LeftBecause::QuarantineFailed;
    // Gone, but not where the quarantine was to keep it.
    case EventKind::EntryCleaned: return Event.Why == LeftBecause::NotQuarantined;
    default: return false;
    }
}

std::vector<std::string> FormatEvent(const ScanEvent& Event)
{
    // The subject is escaped before any text is joined to it, because the fixed texts are written
    // as they are.
    const std::string subject = ShowLogLine(Event.Subject);
    if (Event.Kind == EventKind::Summary) return {SummaryLine(Event.Count)};
    if (Event.Kind == EventKind::ArchiveFound && Event.Archive)
        return {Event.Archive->FoundText + subject, Event.Archive->ListingText + subject};
    // These two checks come before the lookups, which would find the ordinary deletion texts for
    // the same events.
    if (!Event.QuarantinedAs.empty() && Event.Kind == EventKind::CopyDeleted) return {QuarantinedCopyText + subject};
    if (!Event.QuarantinedAs.empty() && Event.Kind == EventKind::EntryCleaned) return {QuarantinedEntryText + subject};
    const char* text = Event.Archive ? ArchiveTextFor(*Event.Archive, Event.Kind, Event.Why) : nullptr;
    if (!text) text = TextFor(Event.Kind, Event.Why);
    if (!text) return {};
    std::string line = text;
    const size_t slot = line.find("{}");
    if (slot != std::string::npos) {
        // The same number means different things by source. Code 3 on ArchiveNotRead with reason
        // None is an archiver's exit code and reads "压缩程序退出码 3"; on FolderNotListed it is a system
        // error and reads "找不到路径或路径太长". ReadFailed is the exception among archive events, as its
        // code comes from the system.
        const bool archiver = (Event.Kind == EventKind::ArchiveNotRead || Event.Kind == EventKind::EntryLeft) &&
                              Event.Why != LeftBecause::ReadFailed;
        // Filled in before the subject is appended, so a "{}" inside a file name is never taken
        // for the slot.
        line.replace(slot, 2, archiver ? ArchiverText(Event.Code) : ErrorText(Event.Code));
    }
    return {line + subject};
}

void IScanOutput::Report(const ScanEvent& Event)
{
    // One event can append two lines, as a found archive does, or none.
    for (const std::string& line : FormatEvent(Event)) AppendLog(line);
}

}  // namespace quenrel
