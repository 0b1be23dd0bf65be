#include "cli/JsonLines.h"

#include <cstdio>

#include <nlohmann/json.hpp>

#include "cli/ConsoleScan.h"
#include "scan/CoreText.h"
#include "generated/Version.h"

namespace quenrel::cli {

namespace {

// Keys in the order they are set: "type" first, as a person reading a line expects.
using Json = nlohmann::ordered_json;

struct EventType {
    const char* Name;
    bool OfEntry;  // Subject is an archived name, ArchivePath its archive
};

// Built with -Werror=switch: a value without its line here does not compile.
EventType TypeOf(EventKind Kind)
{
    switch (Kind) {
    case EventKind::CopyFound: return {"copy_found", false};
    case EventKind::CopyDeleted: return {"copy_deleted", false};
    case EventKind::CopyLeft: return {"copy_left", false};
    case EventKind::FolderNotListed: return {"folder_not_listed", false};
    case EventKind::LinkLeft: return {"link_left", false};
    case EventKind::FolderExcluded: return {"folder_excluded", false};
    case EventKind::ArchiveFound: return {"archive_found", false};
    case EventKind::ArchiveNotRead: return {"archive_not_read", false};
    case EventKind::EntryFound: return {"entry_found", true};
    case EventKind::EntryCleaned: return {"entry_cleaned", true};
    case EventKind::EntryLeft: return {"entry_left", true};
    case EventKind::Stopped: return {"stopped", false};
    case EventKind::Summary: return {nullptr, false};
    }
    return {nullptr, false};
}

// A name as a string, and when it is not UTF-8 also its exact bytes, under Key + "_b64".
void PutName(Json& Object, const std::string& Key, const std::string& Name)
{
    const std::string shown = LossyUtf8(Name);
    Object[Key] = shown;
    if (shown != Name) Object[Key + "_b64"] = Base64(Name);
}

Json TextOf(const std::vector<std::string>& Lines)
{
    Json text = Json::array();
    for (const std::string& line : Lines) text.push_back(LossyUtf8(line));
    return text;
}

std::string LineOf(const Json& Object) { return Object.dump(); }

}  // namespace

const char* EventTypeName(EventKind Kind) { return TypeOf(Kind).Name; }

// Built with -Werror=switch, as TypeOf.
const char* ReasonName(LeftBecause Why)
{
    switch (Why) {
    case LeftBecause::None: return nullptr;
    case LeftBecause::OutsideSizeWindow: return "outside_size_window";
    case LeftBecause::NameCannotBePassed: return "name_cannot_be_passed";
    case LeftBecause::CoversOthers: return "covers_others";
    case LeftBecause::ReportOnly: return "report_only";
    case LeftBecause::BelowLink: return "below_link";
    case LeftBecause::NotRewritten: return "not_rewritten";
    case LeftBecause::ArchiveChanged: return "archive_changed";
    case LeftBecause::ArchiveBusy: return "archive_busy";
    case LeftBecause::NotRemoved: return "not_removed";
    case LeftBecause::RemoveFailed: return "remove_failed";
    case LeftBecause::AttributesKept: return "attributes_kept";
    case LeftBecause::NotLocal: return "not_local";
    case LeftBecause::NotAnArchive: return "not_an_archive";
    case LeftBecause::UnknownFormat: return "unknown_format";
    case LeftBecause::Damaged: return "damaged";
    case LeftBecause::EncryptedHeaders: return "encrypted_headers";
    case LeftBecause::ReadFailed: return "read_failed";
    case LeftBecause::TooManyEntries: return "too_many_entries";
    case LeftBecause::SizeUnknown: return "size_unknown";
    case LeftBecause::Unconfirmed: return "unconfirmed";
    case LeftBecause::QuarantineFailed: return "quarantine_failed";
    case LeftBecause::NotQuarantined: return "not_quarantined";
    case LeftBecause::QuarantineFolder: return "quarantine_folder";
    }
    return nullptr;
}

std::string LossyUtf8(const std::string& Text)
{
    std::string out;
    out.reserve(Text.size());
    for (size_t at = 0; at < Text.size();) {
        uint32_t code = 0;
        const size_t length = Utf8At(Text, at, code);
        if (length == 0) {
            out += "\xEF\xBF\xBD";
            ++at;
            continue;
        }
        out.append(Text, at, length);
        at += length;
    }
    return out;
}

std::string Base64(const std::string& Bytes)
{
    static const char Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((Bytes.size() + 2) / 3 * 4);
    for (size_t at = 0; at < Bytes.size(); at += 3) {
        const size_t left = Bytes.size() - at;
        uint32_t group = static_cast<uint32_t>(static_cast<unsigned char>(Bytes[at])) << 16;
        if (left > 1) group |= static_cast<uint32_t>(static_cast<unsigned char>(Bytes[at + 1])) << 8;
        if (left > 2) group |= static_cast<unsigned char>(Bytes[at + 2]);
        out += Alphabet[(group >> 18) & 0x3F];
        out += Alphabet[(group >> 12) & 0x3F];
        out += left > 1 ? Alphabet[(group >> 6) & 0x3F] : '=';
        out += left > 2 ? Alphabet[group & 0x3F] : '=';
    }
    return out;
}

std::string Iso8601(const UtcTime& Time)
{
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02dZ", Time.Year, Time.Month, Time.Day, Time.Hour,
                  Time.Minute, Time.Second);
    return text;
}

std::string EventLine(const ScanEvent& Event)
{
    const EventType type = TypeOf(Event.Kind);
    Json object;
    object["type"] = type.Name ? type.Name : "";
    if (type.OfEntry) {
        PutName(object, "path", Event.ArchivePath);
        PutName(object, "entry", Event.Subject);
    } else if (Event.Kind != EventKind::Stopped) {
        PutName(object, "path", Event.Subject);
    }
    if (Event.SizeKnown) object["size"] = Event.Size;
    if (!Event.QuarantinedAs.empty()) PutName(object, "quarantined_as", Event.QuarantinedAs);
    if (const char* reason = ReasonName(Event.Why)) object["reason"] = reason;
    // 0 is never a code that says why: no error code, or an archiver that succeeded.
    if (Event.Code != 0) object["code"] = Event.Code;
    object["text"] = TextOf(FormatEvent(Event));
    return LineOf(object);
}

JsonLines::JsonLines(const JsonRun& Run, ConsoleOutput& Output, IConsole& Console)
    : Run_(Run), Output_(Output), Console_(Console), StartMs_(Console.NowMs())
{}

void JsonLines::Start(const std::vector<std::string>& Folders)
{
    Json object;
    object["type"] = "start";
    object["program"] = Run_.Program;
    object["version"] = QUENREL_VERSION;
    object["host"] = LossyUtf8(Run_.Host);
    object["user"] = LossyUtf8(Run_.User);
    object["started"] = Iso8601(Run_.Started);
    Json folders = Json::array();
    for (const std::string& folder : Folders) {
        Json entry;
        PutName(entry, "path", folder);
        folders.push_back(entry);
    }
    object["folders"] = folders;
    Json options;
    options["report"] = Run_.Args.ReportOnly;
    if (Run_.Platform == Style::Posix) options["follow_links"] = Run_.Args.FollowLinks;
    if (Run_.Platform == Style::Windows) options["local"] = Run_.Args.LocalOnly;
    object["options"] = options;
    Output_.AppendLog(LineOf(object));
}

void JsonLines::Report(const ScanEvent& Event)
{
    if (Event.Kind == EventKind::Summary) {
        Summarized_ = true;
        Summary_ = FormatEvent(Event);
        return;
    }
    Output_.AppendLog(EventLine(Event));
}

void JsonLines::End(const ScanTally& Tally, int32_t CleanedCount, int ExitCode, bool Stopped)
{
    Json object;
    object["type"] = "end";
    Json tally;
    tally["files"] = Tally.Files;
    tally["archives"] = Tally.Archives;
    tally["found"] = Tally.Found;
    tally["cleaned"] = static_cast<uint32_t>(CleanedCount);  // a 32-bit counter, as the tally line reads it
    tally["failures"] = Tally.Failures;
    object["tally"] = tally;
    object["elapsed_seconds"] = static_cast<double>(Console_.NowMs() - StartMs_) / 1000.0;
    object["exit_code"] = ExitCode;
    // A scan ended by an error has no summary: the rest of its folders were not looked at.
    object["complete"] = Summarized_ && !Stopped && Tally.Failures == 0;
    // The lines the log ends with: the tally line, then the summary.
    std::vector<std::string> text;
    if (Summarized_) {
        text.push_back(TallyLine(Tally, CleanedCount));
        text.insert(text.end(), Summary_.begin(), Summary_.end());
    }
    object["text"] = TextOf(text);
    Output_.AppendLog(LineOf(object));
}

}  // namespace quenrel::cli
