/*
 * Writes the quarantine manifest during a scan and reads it back for a restore. Record turns an
 * event into one JSON line, and RunRestore parses those lines, puts the copies back and appends a
 * "restored" line for each, so the manifest only grows and a later restore knows what is done.
 * Names pass through PutName and TakeName, which keep their exact bytes. NextQuarantineNumber
 * searches the same text for numbers already used, so it depends on how RecordLine writes its
 * "name" key.
 */
#include "cli/Quarantine.h"

#include <set>
#include <vector>

#include <nlohmann/json.hpp>

#include "scan/headers/ArchiveHeaders.h"
#include "cli/ConsoleScan.h"
#include "cli/ExitCode.h"
#include "cli/Sha256.h"
#include "scan/CoreText.h"

namespace quenrel::cli {

namespace {

using Json = nlohmann::ordered_json;

// A name as a string, and when it is not UTF-8 also its exact bytes, as --json gives them.
void PutName(Json& Object, const std::string& Key, const std::string& Name)
{
    // dump() throws on a string that is not valid UTF-8, so the object gets the lossy text; the
    // extra key appears only when that text differs from the name.
    const std::string shown = LossyUtf8(Name);
    Object[Key] = shown;
    if (shown != Name) Object[Key + "_b64"] = Base64(Name);
}

// The name back, from its bytes where the manifest has them.
bool TakeName(const Json& Object, const std::string& Key, std::string& Name)
{
    const auto bytes = Object.find(Key + "_b64");
    // Bytes that do not decode fail the whole name: falling back to the lossy text could name
    // another file. On a value that is not an object, find gives end(), so an unparsable line
    // fails here too.
    if (bytes != Object.end() && bytes->is_string()) return FromBase64(bytes->get<std::string>(), Name);
    const auto text = Object.find(Key);
    if (text == Object.end() || !text->is_string()) return false;
    Name = text->get<std::string>();
    return true;
}

// Count bytes of File from Offset, hashed; empty when they cannot be read.
std::string HashOf(IFileBytes& File, uint64_t Offset, uint64_t Count)
{
    Sha256 hash;
    std::vector<uint8_t> chunk(1u << 16);
    while (Count > 0) {
        const size_t step = static_cast<size_t>(Count < chunk.size() ? Count : chunk.size());
        if (!File.Read(Offset, chunk.data(), step)) return {};
        hash.Update(chunk.data(), step);
        Offset += step;
        Count -= step;
    }
    // A Count of 0 still gives the digest of no bytes, so an empty string means a failed read and
    // nothing else.
    return hash.HexDigest();
}

}  // namespace

bool FromBase64(const std::string& Text, std::string& Bytes)
{
    static const std::string Alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    Bytes.clear();
    // Empty text passes and gives no bytes. On false, Bytes may already hold the groups decoded so
    // far.
    if (Text.size() % 4 != 0) return false;
    for (size_t at = 0; at < Text.size(); at += 4) {
        uint32_t group = 0;
        int padding = 0;
        for (size_t i = 0; i < 4; ++i) {
            const char c = Text[at + i];
            // Padding only at the very end, and at most two.
            if (c == '=' && at + 4 == Text.size() && i >= 2 && (i == 3 || Text[at + 3] == '=')) {
                // Padding still shifts, so the bytes keep their places in the 24 bits: "TWE="
                // makes 0x4D6100, and one padding leaves the two bytes "Ma".
                ++padding;
                group <<= 6;
                continue;
            }
            const size_t value = Alphabet.find(c);
            if (value == std::string::npos || padding) return false;
            group = (group << 6) | static_cast<uint32_t>(value);
        }
        Bytes += static_cast<char>(group >> 16);
        if (padding < 2) Bytes += static_cast<char>((group >> 8) & 0xFF);
        if (padding < 1) Bytes += static_cast<char>(group & 0xFF);
    }
    return true;
}

uint32_t NextQuarantineNumber(const std::string& ManifestText)
{
    uint32_t next = 1;
    // Matches the text as dump() writes it, without a space after the colon; an indented manifest
    // would not match. Quotes inside a value are escaped, so a file name cannot imitate the key.
    for (size_t at = ManifestText.find("\"name\":\""); at != std::string::npos;
         at = ManifestText.find("\"name\":\"", at + 1)) {
        uint64_t number = 0;
        size_t digit = at + 8;
        for (; digit < ManifestText.size() && ManifestText[digit] >= '0' && ManifestText[digit] <= '9'; ++digit)
            number = number * 10 + static_cast<uint64_t>(ManifestText[digit] - '0');
        // Names starting with 7 and 12 give 13; a name without leading digits is passed over. The
        // limit keeps the result within 32 bits.
        if (digit > at + 8 && number < 0xFFFFFFF0u && number + 1 > next) next = static_cast<uint32_t>(number + 1);
    }
    return next;
}

std::string QuarantineManifest::RecordLine(const ScanEvent& Event, const UtcTime& Time)
{
    const bool entry = Event.Kind == EventKind::EntryCleaned;
    Json object;
    object["type"] = entry ? "entry" : "file";
    object["time"] = Iso8601(Time);
    if (entry) {
        PutName(object, "archive", Event.ArchivePath);
        PutName(object, "entry", Event.Subject);
    } else {
        PutName(object, "path", Event.Subject);
    }
    if (Event.SizeKnown) object["size"] = Event.Size;
    std::string digest;
    std::unique_ptr<IFileBytes> file = Disk_.OpenBytes(Event.QuarantinedAs);
    if (file && !entry) {
        digest = HashOf(*file, 0, file->Size());
    } else if (file) {
        // An entry's quarantined file is an archive, so only the range holding the entry's packed
        // data is hashed. When it is not found, stored_size is left out and the digest is null.
        StoredRange range;
        if (FindStoredData(*file, Disk_, Event.Subject, range)) {
            object["stored_size"] = range.Size;
            digest = HashOf(*file, range.Offset, range.Size);
        }
    }
    // A digest that could not be made is told as none, never guessed.
    object["sha256"] = digest.empty() ? Json(nullptr) : Json(digest);
    object["sha256_of"] = entry ? "stored_data" : "file";
    // The restore joins its folder and this name, so the folder is stripped here. A path that does
    // not start with Folder_ stays whole, and IsPlainName refuses it for its separator.
    const std::string name = Event.QuarantinedAs.compare(0, Folder_.size(), Folder_) == 0
                                 ? Event.QuarantinedAs.substr(Folder_.size())
                                 : Event.QuarantinedAs;
    PutName(object, "name", name);
    PutName(object, "quarantined_as", Event.QuarantinedAs);
    // dump() without indentation escapes line breaks inside strings, which keeps a record on one
    // line.
    return object.dump();
}

bool QuarantineManifest::Record(const ScanEvent& Event)
{
    if (Event.QuarantinedAs.empty()) return true;
    if (Event.Kind != EventKind::CopyDeleted && Event.Kind != EventKind::EntryCleaned) return true;
    return Files_.AppendManifest(RecordLine(Event, Files_.Now()));
}

namespace {

// One item of the manifest as a restore reads it.
struct Item {
    bool Entry = false;
    std::string Path;  // a copy's original path, or an entry's archive
    std::string EntryName;
    std::string Name;  // in the quarantine folder
};

// A name in the quarantine folder, never one that leads out of it.
bool IsPlainName(const std::string& Name, char Separator)
{
    // '/' is refused beside the disk's own separator because Windows accepts both, and a NUL
    // because it would end the path early in a system call.
    return !Name.empty() && Name != "." && Name != ".." && Name.find(Separator) == std::string::npos &&
           Name.find('/') == std::string::npos && Name.find('\0') == std::string::npos;
}

}  // namespace

// Works in two passes: the whole manifest is read first, since a "restored" line comes after the
// record it settles, and then the items are put back in manifest order.
int RunRestore(IDisk& Disk, IQuarantineFiles& Files, IConsole& Console, const std::string& Folder)
{
    std::string text;
    bool missing = false;
    if (!Files.ReadManifest(text, missing)) {
        Console.WriteError(ShowLogLine((missing ? "隔离文件夹中没有清单 " : "无法读取清单 ") + Folder + ManifestName));
        return Failed;
    }
    std::vector<Item> items;
    std::set<std::string> restored;
    uint64_t unreadable = 0;
    size_t number = 0;
    for (size_t start = 0; start < text.size();) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        start = end + 1;
        ++number;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty()) continue;
        // Parsing without exceptions gives a discarded value for a bad line, which is then
        // reported and skipped, so one damaged line does not stop the rest.
        const Json object = Json::parse(line, nullptr, false);
        const std::string type = object.is_object() && object.contains("type") && object["type"].is_string()
                                     ? object["type"].get<std::string>()
                                     : std::string();
        Item item;
        bool ok = TakeName(object, "name", item.Name) && IsPlainName(item.Name, Disk.Separator());
        if (ok && type == "restored") {
            restored.insert(item.Name);
            continue;
        }
        item.Entry = type == "entry";
        ok = ok && (type == "file" || item.Entry) && TakeName(object, item.Entry ? "archive" : "path", item.Path) &&
             (!item.Entry || TakeName(object, "entry", item.EntryName));
        if (!ok) {
            Console.WriteError("清单 " + ShowLogLine(Folder + ManifestName) + " 第" + std::to_string(number) +
                               "行无法读取，跳过");
            ++unreadable;
            continue;
        }
        items.push_back(item);
    }

    // Unreadable lines start off the failures so that the exit code tells of them.
    uint64_t put = 0, left = 0, failed = unreadable;
    bool recordFailed = false;
    for (const Item& item : items) {
        const std::string quarantined = Folder + item.Name;
        // Entries are listed on each restore and counted as left, as no "restored" line is looked
        // up for them.
        if (item.Entry) {
            // The archiver puts an entry back: extracted with its folders, then added again.
            Console.WriteLine(ShowLogLine("未放回（压缩包内的条目，请用压缩程序放回）:" + item.EntryName));
            Console.WriteLine(ShowLogLine("  rar x -- \"" + quarantined + "\" \"" + item.EntryName + "\""));
            Console.WriteLine(ShowLogLine("  rar a -- \"" + item.Path + "\" \"" + item.EntryName + "\""));
            ++left;
            continue;
        }
        if (restored.count(item.Name)) continue;
        if (!Disk.Exists(quarantined)) {
            Console.WriteLine(ShowLogLine("未放回（隔离文件夹中已没有它）：" + item.Path));
            ++left;
            continue;
        }
        if (Disk.RestoreFromQuarantine(quarantined, item.Path)) {
            Console.WriteLine(ShowLogLine("已放回：" + item.Path));
            ++put;
            Json record;
            record["type"] = "restored";
            record["time"] = Iso8601(Files.Now());
            PutName(record, "name", item.Name);
            // The append comes first in the condition, so it is tried for each copy while the
            // error is shown once.
            if (!Files.AppendManifest(record.dump()) && !recordFailed) {
                recordFailed = true;
                Console.WriteError(ShowLogLine("无法写入清单 " + Folder + ManifestName));
            }
            continue;
        }
        const uint32_t error = Disk.LastError();
        // As the messages tell, 80 and 183 mean the original place is taken, 2 and 3 that its
        // folder is gone. These count as left; other codes count as failures.
        if (error == 80 || error == 183) {
            Console.WriteLine(ShowLogLine("未放回（原处已有文件）：" + item.Path));
            ++left;
        } else if (error == 2 || error == 3) {
            Console.WriteLine(ShowLogLine("未放回（文件夹已不在）：" + item.Path));
            ++left;
        } else {
            Console.WriteLine(ShowLogLine("未放回（" + ErrorText(error) + "）：" + item.Path));
            ++failed;
        }
    }
    // Unreadable lines name no item, so they come off again: 2 unreadable, 1 left and 1 failed
    // give 1 + 3 - 2 = 2.
    const uint64_t notPut = left + failed - unreadable;
    Console.WriteLine("放回结束：放回" + std::to_string(put) + "个，未放回" + std::to_string(notPut) + "个。");
    // A failure or an unwritten record outranks items merely left.
    if (failed || recordFailed) return NeedsAttention;
    return left ? SomeLeft : NothingFound;
}

}  // namespace quenrel::cli
