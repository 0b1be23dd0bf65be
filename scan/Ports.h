#pragma once
// The few services the scan core needs from the platform. Strings are UTF-8;
// paths are full paths with backslash separators.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace quenrel {

constexpr uint32_t AttrFolder = 0x10;

struct DirEntry {
    std::string Name;  // long name, never the 8.3 alias
    uint32_t Attr = 0;
    uint64_t Size = 0; // full 64-bit size
};

// One open directory listing; destroying it closes it.
class IDirListing {
public:
    virtual ~IDirListing() = default;
    // The next entry; false once the listing has ended or failed, whatever the cause.
    virtual bool FindNext(DirEntry& Entry) = 0;
};

// The listing file, open for reading. Every failure throws EInOutError.
class IListingFile {
public:
    virtual ~IListingFile() = default;
    // Up to Capacity bytes; 0 at the end of the file.
    virtual size_t Read(uint8_t* Buffer, size_t Capacity) = 0;
    // One line's raw bytes (in the platform's ANSI code page) as UTF-8.
    virtual std::string DecodeLine(const std::string& Raw) = 0;
    virtual void Close() = 0;
};

class IDisk {
public:
    virtual ~IDisk() = default;
    // False when the query fails (empty, missing, unresolvable, too long).
    virtual bool GetAttributes(const std::string& Path, uint32_t& Attr) = 0;
    // Starts a listing of Pattern (every kind of entry); null when not even one entry comes back.
    virtual std::unique_ptr<IDirListing> FindFirst(const std::string& Pattern, DirEntry& First) = 0;
    virtual bool SetAttributes(const std::string& Path, uint32_t Attr) = 0;
    virtual bool RemoveFile(const std::string& Path) = 0;
    virtual bool Exists(const std::string& Path) = 0;
    // Path as a child process must be given it to open the same file: a platform whose
    // usual path forms rename some names (trailing dots, device names) gives its literal form.
    virtual std::string PathForChild(const std::string& Path) = 0;
    // Opens an existing file for reading, shared for reading only. Throws EInOutError.
    virtual std::unique_ptr<IListingFile> OpenListingFile(const std::string& Name) = 0;
};

// What the scan writes to in the window.
class IScanWindow {
public:
    virtual ~IScanWindow() = default;
    virtual void AppendLog(const std::string& Line) = 0;
    virtual void SetCurrentFile(const std::string& Path) = 0;
    // Handles every pending message and returns without waiting.
    virtual void ProcessMessages() = 0;
};

class ICommandRunner {
public:
    virtual ~ICommandRunner() = default;
    // Runs CommandLine as a child process and waits for it: its exit code, or -1 when it
    // cannot be started (a command longer than 512 characters included).
    virtual int32_t RunCommandWait(const std::string& CommandLine, uint16_t ShowState) = 0;
    // The same, with the child's standard output sent into OutputFile, which is created or
    // truncated first. When OutputFile cannot be written, OutputError gets the system's error
    // code, no child is started and the result is -1; otherwise OutputError is 0.
    virtual int32_t RunCommandWaitToFile(const std::string& CommandLine, uint16_t ShowState,
                                         const std::string& OutputFile, uint32_t& OutputError) = 0;
};

} // namespace quenrel
