#pragma once
// The console archiver's commands over a small platform interface, so that the Windows and the
// POSIX front ends differ only in how they reach files and the console.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ByteIo.h"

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
};

enum class PlaceStatus { Ok, Failed, NotSameFile };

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

enum class PathKind { Missing, File, Directory };

class IPlatform {
public:
    virtual ~IPlatform() = default;
    // Files to add and list files.
    virtual std::unique_ptr<IByteSource> OpenRead(const std::string& Path) = 0;
    virtual std::unique_ptr<IArchiveFile> OpenArchive(const std::string& Path) = 0;
    virtual PathKind Stat(const std::string& Path, uint32_t& UnixTime) = 0;
    // Names inside a folder, without "." and "..".
    virtual bool ListFolder(const std::string& Path, std::vector<std::string>& Names) = 0;
    // A new archive where there is none yet.
    virtual std::unique_ptr<ITempFile> CreateTempBeside(const std::string& Target) = 0;
    // Standard output and error, UTF-8 in; the platform picks the console's encoding.
    virtual void Out(const std::string& Text) = 0;
    virtual void Err(const std::string& Text) = 0;
    // RAR 4 names and list files are in the OEM code page, which only the platform knows.
    virtual std::string DecodeLegacy(const std::string& Bytes) = 0;
    virtual std::string EncodeLegacy(const std::string& Utf8) = 0;
    virtual bool SlashSwitches() const = 0;
};

int RunConsole(const std::vector<std::string>& Args, IPlatform& Platform);

} // namespace rar
