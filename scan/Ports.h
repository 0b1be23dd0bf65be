#pragma once
// The few services the scan core needs from its platform, in the core's own terms. Strings
// are UTF-8; paths are full paths as the platform writes them, folders ending in its separator.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "scan/Events.h"
#include "scan/FolderSet.h"

namespace quenrel {

struct DirEntry {
    std::string Name;  // the long name
    bool IsFolder = false;
    // A link or junction. One to a folder (IsFolder too) is entered like a folder; any other
    // is never looked through: the walk names it and leaves it.
    bool IsLink = false;
    uint64_t Size = 0;  // full 64-bit size, where the listing carries it (see IDirListing::SizeOf)
    // A folder's index on the volume of the folder listed, when the listing tells it (links
    // may lead to another volume: never for them); 0 when unknown.
    uint64_t FolderIndex = 0;
    // Its data is not on the disk (a file kept online only): reading it would download it.
    bool Offline = false;
};

// One open directory listing; destroying it closes it.
class IDirListing {
public:
    virtual ~IDirListing() = default;
    // The next entry; false once the listing has ended or failed, whatever the cause.
    virtual bool Next(DirEntry& Entry) = 0;
    // The size of a file it has just listed. A listing that does not carry sizes (POSIX's
    // carries names and types) asks for one only here, for the few files the checks look at.
    virtual uint64_t SizeOf(const DirEntry& Entry) { return Entry.Size; }
    // True when this folder was reached through a link that a platform follows only to look:
    // on a share its links may lead into other users' folders, so nothing in it or below it
    // is removed or rewritten.
    virtual bool ReachedThroughLink() const { return false; }
};

// A file open for reading its bytes in place, never loaded whole: an archive may be larger
// than a 32-bit process's address space.
class IFileBytes {
public:
    virtual ~IFileBytes() = default;
    virtual uint64_t Size() const = 0;
    // Exactly Count bytes at Offset, or false.
    virtual bool Read(uint64_t Offset, void* Buffer, size_t Count) = 0;
    // The input/output error code of the last read that failed; 0 when unknown.
    virtual uint32_t LastError() const { return 0; }
};

// The listing file, open for reading. Every failure throws EInOutError.
class IListingFile {
public:
    virtual ~IListingFile() = default;
    // Up to Capacity bytes; 0 at the end of the file.
    virtual size_t Read(uint8_t* Buffer, size_t Capacity) = 0;
    // One line's raw bytes, as the archiver wrote them, as UTF-8.
    virtual std::string DecodeLine(const std::string& Raw) = 0;
    virtual void Close() = 0;
};

class IDisk {
public:
    virtual ~IDisk() = default;
    // Between a folder's path and the names in it.
    virtual char Separator() const = 0;
    // False unless Path names an existing folder by a full path.
    virtual bool IsFolder(const std::string& Path) = 0;
    // Folder's identity on its volume, through any link; false when the platform cannot tell.
    virtual bool FolderIdentity(const std::string& Folder, FolderId& Id) = 0;
    // Lists Folder (ending in the separator), every kind of entry, "." and ".." as they come;
    // null when not even one entry comes back.
    virtual std::unique_ptr<IDirListing> List(const std::string& Folder) = 0;
    // Clears read-only, hidden, system and archive, or what stands for them: what would keep
    // the file from being removed.
    virtual bool ClearAttributes(const std::string& Path) = 0;
    virtual bool RemoveFile(const std::string& Path) = 0;
    // Moves Path, a file the walk has just listed, to Target, a new name in the quarantine
    // folder: never replacing a file there, never through a link, the original gone only once
    // Target holds its bytes (across volumes a copy, checked against the original first).
    // False when it did not move; a platform without a quarantine never moves anything.
    virtual bool MoveToQuarantine(const std::string& Path, const std::string& Target)
    {
        (void)Path;
        (void)Target;
        return false;
    }
    // Puts a quarantined file back at Original: never over a file there, and only into the
    // folder it came from, reached without following a link. LastError says why not (80: a
    // file is there; 2 or 3: its folder is gone).
    virtual bool RestoreFromQuarantine(const std::string& Quarantined, const std::string& Original)
    {
        (void)Quarantined;
        (void)Original;
        return false;
    }
    virtual bool Exists(const std::string& Path) = 0;
    // Path as a child process must be given it to open the same file: a platform whose
    // usual path forms rename some names (trailing dots, device names) gives its literal form.
    virtual std::string PathForChild(const std::string& Path) = 0;
    // True when a child is given a file by its name alone and runs in the file's folder
    // (Command::Folder): no path, and so no link or swapped folder on the way, can lead it
    // elsewhere.
    virtual bool ChildRunsInFolder() const { return false; }
    // Opens an existing file for reading, shared for reading only. Throws EInOutError.
    virtual std::unique_ptr<IListingFile> OpenListingFile(const std::string& Name) = 0;
    // Opens a regular file to read, shared with readers and with a writer that replaces it,
    // never through a link and never downloading a file kept online; null when it cannot.
    virtual std::unique_ptr<IFileBytes> OpenBytes(const std::string& Path)
    {
        (void)Path;
        return nullptr;
    }
    // An archived name stored in the legacy code page (RAR 4 without its Unicode field), as
    // UTF-8: decoded as the archiver on this system decodes it, so a name passed back to it
    // selects the same entry.
    virtual std::string DecodeLegacyName(const std::string& Bytes) { return Bytes; }
    // Why the last call that failed failed, as an input/output error code (2 not found,
    // 5 access denied, ...); 0 when the platform cannot tell. Asked right after the failure.
    virtual uint32_t LastError() { return 0; }
};

// An entry of an archive, as the archive's headers describe it.
struct ArchivedEntry {
    std::string Name;  // as the archiver lists it and matches it: '\' between its folders
    bool IsFolder = false;
    bool SizeKnown = false;
    uint64_t Size = 0;
};

// Reads an archive's headers in the scanner's own process, without the archiver.
class IArchiveReader {
public:
    virtual ~IArchiveReader() = default;
    // Every entry, in the archive's order; false when the archive cannot be read whole, with
    // Why (NotAnArchive, UnknownFormat, Damaged, EncryptedHeaders, TooManyEntries, or ReadFailed with the
    // system's error code in Code: 2 when there is no such file). Nothing is guessed from a part.
    virtual bool Read(const std::string& Path, std::vector<ArchivedEntry>& Entries, LeftBecause& Why,
                      int64_t& Code) = 0;
};

// Where a scan's findings go: a window, a console.
class IScanOutput {
public:
    virtual ~IScanOutput() = default;
    virtual void AppendLog(const std::string& Line) = 0;
    // One event of the scan; by default its log lines, appended.
    virtual void Report(const ScanEvent& Event);
    virtual void SetCurrentFile(const std::string& Path) = 0;
    // Lets the front end react (repaint, input, progress); returns without waiting.
    virtual void ProcessMessages() = 0;
    // After each folder the walk has tried to list, matches or not: a tree of many folders
    // without one still lets the front end react. Called far more often than ProcessMessages,
    // so a front end that does anything here limits itself by its own clock.
    virtual void FolderListed(const std::string& Folder) { (void)Folder; }
    // True once the scan is to stop at its next safe point: never while a child runs, so
    // what a running archiver does is finished and logged.
    virtual bool StopRequested() { return false; }
};

// A program and its arguments, never a command string: each platform passes them its own way.
struct Command {
    std::string Program;             // by its bare name, found as the platform finds programs
    std::vector<std::string> Words;  // the command and its switches, single words of ASCII
    std::vector<std::string> Names;  // paths and archived names, passed exactly as they are
    // Empty: the child runs in the front end's current folder. Otherwise the folder (a full
    // path, as the walk lists it) that holds Names[0], which is then "./" and a name in it: the
    // child runs there, and only when Names[0] is a regular file.
    std::string Folder;
};

class ICommandRunner {
public:
    virtual ~ICommandRunner() = default;
    // Runs the command as a hidden child process and waits for it: its exit code, or -1 when
    // it cannot be started or its arguments cannot be passed intact.
    virtual int32_t Run(const Command& Cmd) = 0;
    // The same, with the child's standard output sent into OutputFile, which is created or
    // truncated first. When OutputFile cannot be written, OutputError gets the system's error
    // code, no child is started and the result is -1; otherwise OutputError is 0.
    virtual int32_t RunToFile(const Command& Cmd, const std::string& OutputFile, uint32_t& OutputError) = 0;
    // False when Cmd's arguments cannot be passed intact (too long for one command line):
    // a command that would be refused is split before it is run.
    virtual bool CanPass(const Command& Cmd) const
    {
        (void)Cmd;
        return true;
    }
};

}  // namespace quenrel
