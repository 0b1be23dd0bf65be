#pragma once
// The console archiver's commands over a small platform interface, so that the Windows and the
// POSIX front ends differ only in how they reach files and the console.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tools/rar/ByteIo.h"

namespace rar {

enum ExitCode {
    kSuccess = 0,
    kWarning = 1,
    kFatal = 2,
    kCrcError = 3,
    kLocked = 4,
    kWriteError = 5,
    kOpenError = 6,
    kBadCommandLine = 7,
    kNoMemory = 8,
    kCreateError = 9,
    kNoFiles = 10,
    kBadPassword = 11,
    kReadError = 12,
    kBadArchive = 13,
    // The stand-in's own: a changed archive could not be made the same file to everyone as the
    // one it replaces (owner, group, mode, extended attributes), or that file is not an archive
    // of its own (a hard link, or no longer at its name); it is left as it was.
    kNotSameFile = 14,
    // The stand-in's own: the archive changed after it was read (another program wrote, renamed
    // or replaced it without waiting its turn); nothing was changed, and running again works
    // from what is there now.
    kChanged = 15,
    // The stand-in's own: another writer held the archive for longer than the archiver waits;
    // nothing was changed.
    kBusy = 16,
};

// Changed: the archive is no longer what was read, so the result would undo someone's change.
enum class PlaceStatus {
    Ok,
    Failed,
    NotSameFile,
    Changed
};

// What came of putting a changed archive in place of the old one, or of removing it.
struct PlaceResult {
    PlaceStatus Status = PlaceStatus::Ok;
    std::string Why;  // for NotSameFile: one line, why the archive was left alone
};

// A new file written beside its target; it replaces the target only on Commit, and is removed
// if it is destroyed before that.
class ITempFile : public IByteSink {
public:
    // Flushes, closes and moves over the target.
    virtual PlaceResult Commit() = 0;
};

// An existing archive, opened to be read and perhaps changed: what replaces or removes it later
// must still be the very file that was read.
class IArchiveFile : public IByteSource {
public:
    // A new file beside the archive that takes its place on Commit. Null, with Result saying
    // why, when none can be made or the archive may not be replaced.
    virtual std::unique_ptr<ITempFile> CreateReplacement(PlaceResult& Result) = 0;
    // Removes the archive; it cannot be read afterwards.
    virtual PlaceResult Remove() = 0;
};

enum class PathKind {
    Missing,
    File,
    Directory
};

// Opened: ToChange opens also keep every other writer out until the file is closed.
enum class OpenStatus {
    Opened,
    Failed,
    Busy,
    Changed
};

// The archiver's temporary files are named ".rar-" and eight letters or digits, so that one left
// by an archiver that was killed can be told from anyone else's file.
std::string TempName(uint64_t Random);
bool IsTempName(const std::string& Name);

class IPlatform {
public:
    virtual ~IPlatform() = default;
    // Files to add and list files.
    virtual std::unique_ptr<IByteSource> OpenRead(const std::string& Path) = 0;
    // To change it, the archive is opened once no other writer has it, which the platform waits
    // for a bounded time (Busy after that); what was read then is what a replacement checks.
    virtual std::unique_ptr<IArchiveFile> OpenArchive(const std::string& Path, bool ToChange, OpenStatus& Status) = 0;
    virtual PathKind Stat(const std::string& Path, uint32_t& UnixTime) = 0;
    // Names inside a folder, without "." and "..".
    virtual bool ListFolder(const std::string& Path, std::vector<std::string>& Names) = 0;
    // A new archive where there is none yet; its Commit gives Changed if one appeared meanwhile.
    virtual std::unique_ptr<ITempFile> CreateTempBeside(const std::string& Target) = 0;
    // The same for a quarantine archive (d -qa), which a platform may keep from other users.
    virtual std::unique_ptr<ITempFile> CreateQuarantine(const std::string& Target) { return CreateTempBeside(Target); }
    // Removes the temporary files that archivers which were stopped left in the archive's folder:
    // this user's own, and only those no running archiver is still writing.
    virtual void RemoveLeftovers(const std::string& ArchivePath) = 0;
    // Standard output and error, UTF-8 in; the platform picks the console's encoding.
    virtual void Out(const std::string& Text) = 0;
    virtual void Err(const std::string& Text) = 0;
    // RAR 4 names and list files are in the OEM code page, which only the platform knows.
    virtual std::string DecodeLegacy(const std::string& Bytes) = 0;
    virtual std::string EncodeLegacy(const std::string& Utf8) = 0;
    virtual bool SlashSwitches() const = 0;
};

int RunConsole(const std::vector<std::string>& Args, IPlatform& Platform);

}  // namespace rar
