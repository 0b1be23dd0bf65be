#pragma once
// Real folders and files for tests under Wine, always inside a temporary folder of the test's
// own, removed at the end.
#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "Ports.h"

namespace quenrel::test {

class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    // UTF-8 full path, no trailing backslash.
    const std::string& Path() const { return Path_; }
    std::string operator/(const std::string& Relative) const { return Path_ + "\\" + Relative; }

private:
    std::string Path_;
};

// The literal form (\\?\) of a drive-rooted path, so names the system would rename (trailing
// dots and blanks, device names) can be made and looked at; other paths as they are.
std::wstring Literal(const std::string& Path);

// Makes the parent folders as needed; Size zero bytes of content ('x' filled).
void MakeFile(const std::string& Path, uint64_t Size = 0, DWORD Attributes = 0);
void MakeFolder(const std::string& Path);
bool FileExists(const std::string& Path);
DWORD AttributesOf(const std::string& Path);
// Deletes a tree, clearing attributes first.
void RemoveTree(const std::string& Path);
std::string ReadAll(const std::string& Path);
void WriteAll(const std::string& Path, const std::string& Bytes);
std::string ExeFolder();

// The files below Folder whose full path ends in .rar or .dll (ASCII letters in any case), in
// the order the platform lists them, folders walked where they are met: the order a scan must
// follow. Worked out on its own, without the core's masks.
std::vector<std::string> MatchingFilesInWalkOrder(const std::string& Folder);

// Runs a shell command on the host and waits until it has finished: Wine starts host programs
// without a process to wait on, so the script leaves a mark in Work when it is done.
void RunOnHostAndWait(const TempFolder& Work, const std::string& Script);

// Under Wine: the host's path for a Windows path (empty elsewhere or when it has none).
bool OnWine();
std::string HostPath(const std::string& Path);

// Records the window's services: lines and shown paths.
class RecordingWindow : public IScanOutput {
public:
    void AppendLog(const std::string& Line) override { Lines.push_back(Line); }
    void SetCurrentFile(const std::string& Path) override { Shown.push_back(Path); }
    void ProcessMessages() override { ++MessageRounds; }
    std::vector<std::string> Lines;
    std::vector<std::string> Shown;
    int MessageRounds = 0;
};

// No archiver at all: every command fails to start, and the listing is left empty, as the real
// runner leaves it when the archiver cannot be started.
class NoArchiverRunner : public ICommandRunner {
public:
    int32_t Run(const Command&) override { return -1; }
    int32_t RunToFile(const Command&, const std::string& OutputFile, uint32_t& OutputError) override
    {
        OutputError = 0;
        MakeFile(OutputFile);
        return -1;
    }
};

// Makes Folder the current folder for its lifetime, so the listing file lands there.
class CurrentFolder {
public:
    explicit CurrentFolder(const std::string& Folder);
    ~CurrentFolder();
    CurrentFolder(const CurrentFolder&) = delete;
    CurrentFolder& operator=(const CurrentFolder&) = delete;

private:
    std::wstring Previous_;
};

} // namespace quenrel::test
