#include "Events.h"

#include "Ports.h"
#include "Scanner.h"
#include "Target.h"
#include "Text.h"

namespace quenrel {

namespace {

// Every text the scan's events write, but those of an archive kind, which its row holds.
struct EventText {
    EventKind Kind;
    LeftBecause Why;
    const char* Text;  // then the subject
};

constexpr EventText Texts[] = {
    {EventKind::CopyFound, LeftBecause::None, "发现lpk.dll:"},
    {EventKind::CopyDeleted, LeftBecause::None, "删除："},
    {EventKind::CopyLeft, LeftBecause::ReportOnly, "未删除（仅报告）："},
    {EventKind::CopyLeft, LeftBecause::BelowLink, "未删除（经由链接）："},
    {EventKind::LinkLeft, LeftBecause::None, "链接（未跟随）："},
    {EventKind::EntryLeft, LeftBecause::ReportOnly, "未清理（仅报告）:"},
    {EventKind::EntryLeft, LeftBecause::BelowLink, "未清理（经由链接）:"},
    {EventKind::Stopped, LeftBecause::None, "查杀已中止。"},
};

const char* TextFor(EventKind Kind, LeftBecause Why)
{
    for (const EventText& text : Texts)
        if (text.Kind == Kind && text.Why == Why) return text.Text;
    return nullptr;
}

const char* ArchiveTextFor(const ArchiveKind& Archive, EventKind Kind, LeftBecause Why)
{
    switch (Kind) {
    case EventKind::EntryFound: return Archive.EntryFoundText;
    case EventKind::EntryCleaned: return Archive.CleanedText;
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

} // namespace

std::vector<std::string> FormatEvent(const ScanEvent& Event)
{
    const std::string subject = ShowControls(Event.Subject);
    if (Event.Kind == EventKind::Summary) return {SummaryLine(Event.Count)};
    if (Event.Kind == EventKind::ArchiveFound && Event.Archive)
        return {Event.Archive->FoundText + subject, Event.Archive->ListingText + subject};
    const char* text = Event.Archive ? ArchiveTextFor(*Event.Archive, Event.Kind, Event.Why) : nullptr;
    if (!text) text = TextFor(Event.Kind, Event.Why);
    if (!text) return {};
    return {text + subject};
}

void IScanOutput::Report(const ScanEvent& Event)
{
    for (const std::string& line : FormatEvent(Event)) AppendLog(line);
}

} // namespace quenrel
