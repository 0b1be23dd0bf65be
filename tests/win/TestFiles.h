#pragma once
// Real folders and files for tests under Wine, always inside a temporary folder of the test's
// own (TempFolder), removed at the end.
#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "scan/Ports.h"
#include "tests/support/win/TestSupport.h"

namespace quenrel::test {

// Makes the parent folders as needed; Size zero bytes of content ('x' filled).
void MakeFile(const std::string& Path, uint64_t Size = 0, DWORD Attributes = 0);
void MakeFolder(const std::string& Path);
bool FileExists(const std::string& Path);
DWORD AttributesOf(const std::string& Path);
void WriteAll(const std::string& Path, const std::string& Bytes);

// The files below Folder whose full path ends in .rar or .dll (ASCII letters in any case), in
// the order the platform lists them, folders walked where they are met: the order a scan must
// follow. Worked out on its own, without the core's masks.
std::vector<std::string> MatchingFilesInWalkOrder(const std::string& Folder);

// Under Wine, starts one of the host's programs (Z:\bin\...), which cannot be waited for:
// callers wait for its effect instead.
bool RunOnHost(const std::string& Command);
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

}  // namespace quenrel::test
