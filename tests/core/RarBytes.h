#pragma once
// Archives as bytes for the core's tests: made by the archiver's own writer, and an archiver
// that deletes from them with its own library, over the fake disk.
#include <stdexcept>
#include <string>
#include <vector>

#include "tools/rar/Archive.h"
#include "tests/core/Fakes.h"
#include "tools/rar/match/Match.h"
#include "scan/Target.h"
#include "tools/rar/Update.h"

namespace quenrel::test {

struct Item {
    std::string Name;  // '/' or '\' between folders
    size_t Size = 0;
    bool Folder = false;
    char Fill = 'x';  // every byte of its data
};

inline std::string MakeRar(const std::vector<Item>& Items, rar::Format Kind = rar::Format::Rar5)
{
    const std::vector<uint8_t> empty = rar::EmptyArchive(Kind);
    rar::MemorySource source(empty);
    const rar::ReadResult read = rar::ReadArchive(source);
    std::vector<std::vector<uint8_t>> data;
    std::vector<rar::MemorySource> sources;
    data.reserve(Items.size());
    sources.reserve(Items.size());
    std::vector<rar::NewEntry> added;
    for (const Item& item : Items) {
        data.emplace_back(item.Size, item.Fill);
        sources.emplace_back(data.back());
        rar::NewEntry entry;
        entry.Name = item.Name;
        entry.Directory = item.Folder;
        if (!item.Folder) entry.Data = &sources.back();
        added.push_back(entry);
    }
    rar::VectorSink out;
    if (rar::WriteUpdated(source, read.Arc, rar::BlocksToDropOnUpdate(read.Arc), added, out) != rar::WriteStatus::Ok)
        throw std::runtime_error("the archiver's writer failed");
    return std::string(out.Bytes.begin(), out.Bytes.end());
}

inline std::vector<std::string> EntryNames(const std::string& Bytes)
{
    rar::MemorySource source(Bytes.data(), Bytes.size());
    const rar::ReadResult read = rar::ReadArchive(source);
    std::vector<std::string> names;
    for (const rar::Entry& entry : read.Arc.Entries) names.push_back(entry.Name);
    return names;
}

// The archiver's deletion, over the fake disk's bytes: the names after the archive are masks,
// matched as the archiver matches them, inside the size window its switches give.
class LibraryArchiver : public ICommandRunner {
public:
    LibraryArchiver(EventLog& Events, test::FakeDisk& Disk) : Events_(Events), Disk_(Disk) {}

    int32_t Run(const Command& Cmd) override
    {
        Events_.push_back("run-no-output:" + test::CommandText(Cmd));
        return 7;
    }
    // Writes "Deleting NAME" for each entry removed, as the archiver does, into the listing file.
    int32_t RunToFile(const Command& Cmd, const std::string& OutputFile, uint32_t& OutputError) override
    {
        OutputError = 0;
        Disk_.AddFile(OutputFile);
        std::string& output = Disk_.Nodes[OutputFile].Content;
        output.clear();
        const int32_t result = Delete(Cmd, output);
        if (!ThenWrite.empty()) Disk_.Nodes[Cmd.Names[0]].Content = ThenWrite;
        if (Silent) output.clear();
        return result;
    }
    bool CanPass(const Command& Cmd) const override { return test::CommandText(Cmd).size() <= MaxLine; }

    size_t MaxLine = 32766;
    bool Pretend = false;           // says ExitCode and does nothing
    bool IgnoreQuarantine = false;  // deletes as told, but keeps nothing where -qa says
    bool Silent = false;            // writes nothing to its output
    int32_t ExitCode = 0;           // its exit code after a deletion
    std::string ThenWrite;          // bytes the archive holds afterwards, when not empty

private:
    // As the archiver writes a name: controls as '?'.
    static std::string Shown(std::string Name)
    {
        for (char& c : Name)
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
        return Name;
    }
    int32_t Delete(const Command& Cmd, std::string& Output)
    {
        Events_.push_back("run:" + test::CommandText(Cmd));
        if (Cmd.Words.empty() || Cmd.Words[0] != "d" || Cmd.Names.empty()) return 7;
        if (Pretend) return ExitCode;
        const std::string path = Cmd.Names[0];
        std::string& bytes = Disk_.Nodes[path].Content;
        rar::MemorySource source(bytes.data(), bytes.size());
        const rar::ReadResult read = rar::ReadArchive(source);
        if (read.Status != rar::ReadStatus::Ok) return 3;
        std::vector<bool> drop = rar::BlocksToDropOnUpdate(read.Arc);
        size_t dropped = 0;
        for (size_t i = 0; i < read.Arc.Entries.size(); ++i) {
            const rar::Entry& entry = read.Arc.Entries[i];
            const bool inside = !entry.Directory && entry.SizeKnown && InsideSizeWindow(entry.UnpackedSize);
            for (size_t n = 1; n < Cmd.Names.size() && inside; ++n) {
                if (!rar::MatchesMask(Cmd.Names[n], entry.Name)) continue;
                rar::DropEntry(read.Arc, i, drop);
                Output += (dropped == 0 ? "Deleting from " + path + "\r\n\r\n" : std::string()) + "Deleting " +
                          Shown(entry.Name) + "\r\n";
                ++dropped;
                break;
            }
        }
        // -qa: what goes is kept first, in a new archive that must not be there yet.
        std::string kept;
        for (const std::string& word : Cmd.Words)
            if (word.rfind("-qa", 0) == 0) kept = word.substr(3);
        if (!kept.empty() && dropped && !IgnoreQuarantine) {
            if (Disk_.Has(kept)) return 9;
            std::vector<size_t> selected;
            for (size_t i = 0; i < read.Arc.Entries.size(); ++i)
                if (drop[read.Arc.Entries[i].BlockIndex]) selected.push_back(i);
            rar::VectorSink quarantine;
            if (rar::WriteExtracted(source, read.Arc, selected, quarantine) != rar::WriteStatus::Ok) return 5;
            Disk_.AddFile(kept, quarantine.Bytes.size());
            Disk_.Nodes[kept].Content.assign(quarantine.Bytes.begin(), quarantine.Bytes.end());
        }
        if (dropped == read.Arc.Entries.size()) {
            Disk_.Nodes.erase(path);  // emptied: the archiver removes the archive
            return ExitCode;
        }
        rar::VectorSink out;
        if (rar::WriteUpdated(source, read.Arc, drop, {}, out) != rar::WriteStatus::Ok) return 5;
        bytes.assign(out.Bytes.begin(), out.Bytes.end());
        return dropped ? ExitCode : 10;
    }

    EventLog& Events_;
    test::FakeDisk& Disk_;
};

}  // namespace quenrel::test
