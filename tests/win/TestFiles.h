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

// Makes the parent folders as needed; Size zero bytes of content ('x' filled).
void MakeFile(const std::string& Path, uint64_t Size = 0, DWORD Attributes = 0);
void MakeFolder(const std::string& Path);
bool FileExists(const std::string& Path);
DWORD AttributesOf(const std::string& Path);
// Deletes a tree, clearing attributes first.
void RemoveTree(const std::string& Path);
std::string ReadAll(const std::string& Path);
std::string ExeFolder();

// Records the window's services: lines and shown paths.
class RecordingWindow : public IScanWindow {
public:
    void AppendLog(const std::string& Line) override { Lines.push_back(Line); }
    void SetCurrentFile(const std::string& Path) override { Shown.push_back(Path); }
    void ProcessMessages() override { ++MessageRounds; }
    std::vector<std::string> Lines;
    std::vector<std::string> Shown;
    int MessageRounds = 0;
};

} // namespace quenrel::test
