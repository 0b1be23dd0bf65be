#pragma once
// What the tool hunts, in one place: the planted file, its size window, the masks a walk
// picks files by, and the archive kinds it looks into.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "scan/Ports.h"

namespace quenrel {

// A path or an archived name ending in this (ASCII letters in any case) is a planted copy.
constexpr const char* PlantedName = "lpk.dll";

// Copies are deleted only when strictly larger than SizeAbove and smaller than SizeBelow:
// the planted file's sizes, so a real library of the same name is left alone.
constexpr uint64_t SizeAbove = 30000;
constexpr uint64_t SizeBelow = 48000;
constexpr bool InsideSizeWindow(uint64_t Size) { return Size > SizeAbove && Size < SizeBelow; }

// The files a walk hands to the checks: planted copies end in .dll, archives in their ending.
constexpr const char* ScanMaskText = "*.rar;*.dll";

// One kind of archive the tool looks into: its ending, its archiver and how that is asked to
// list and to delete, and the lines its check writes.
struct ArchiveKind {
    const char* Ending;                    // of the archive's path, ASCII letters in any case
    const char* Program;                   // the archiver
    std::vector<std::string> ListWords;    // writes one archived name per line to its output
    std::vector<std::string> DeleteWords;  // deletes the names after the archive, in the window
    const char* FoundText;                 // then the archive's path
    const char* ListingText;               // then the archive's path
    const char* EntryFoundText;            // then the archived name
    const char* CleanedText;               // then the archived name
    // The archiver's exit code for an archive it would not rewrite because the new file could
    // not be the same file to everyone but its entries (owner, mode, attributes, links), and
    // the line for an entry left in place for it, then the archived name.
    int32_t NotRewrittenCode;
    const char* NotRewrittenText;
    // Its code for an archive that another writer changed while it worked, and for one another
    // program kept for longer than it waits: nothing done either way.
    int32_t ChangedCode;
    const char* ChangedText;
    int32_t BusyCode;
    const char* BusyText;
    // Its code for a deletion that found nothing to delete: outside the size window, or gone.
    int32_t NoMatchCode;
    // What the deletion writes for each entry it removed, then the archived name; its first
    // line of that kind, HeaderText and the archive, names the archive.
    const char* RemovedText;
    const char* RemovedHeaderText;
    // The stand-in archiver's switch, joined to a path: its deletion first copies each entry it
    // removes, as stored, into a new archive there, made durable before the archive is
    // rewritten. An archiver without it refuses the command and deletes nothing.
    const char* QuarantineSwitch = "-qa";

    // Archive is a path, or with Folder the archive's bare name in that folder.
    Command ListCommand(const std::string& Archive, const std::string& Folder = {}) const
    {
        return {Program, ListWords, {Archive}, Folder};
    }
    Command DeleteCommand(const std::string& Archive, const std::string& Entry, const std::string& Folder = {}) const
    {
        return {Program, DeleteWords, {Archive, Entry}, Folder};
    }
    // One deletion of several entries: the archive is rewritten once, whatever their number.
    Command DeleteCommand(const std::string& Archive, const std::vector<std::string>& Entries,
                          const std::string& Folder = {}) const
    {
        Command cmd{Program, DeleteWords, {Archive}, Folder};
        cmd.Names.insert(cmd.Names.end(), Entries.begin(), Entries.end());
        return cmd;
    }
    // A deletion that keeps what it removes in the archive Target, a path as a child takes it.
    Command Quarantining(Command Cmd, const std::string& Target) const
    {
        const auto end = std::find(Cmd.Words.begin(), Cmd.Words.end(), "--");
        Cmd.Words.insert(end, QuarantineSwitch + Target);
        return Cmd;
    }
};

// Every kind, tried in order; a path takes the first whose ending it has.
const std::vector<ArchiveKind>& ArchiveKinds();
// The kind whose ending Path has, or null.
const ArchiveKind* ArchiveKindOf(const std::string& Path);

}  // namespace quenrel
