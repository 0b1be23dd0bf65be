#pragma once
// Recording stand-ins for the core's ports: an in-memory folder tree, a window that records
// what the scan did, and a runner that answers from a script.
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "Errors.h"
#include "Ports.h"

namespace quenrel::test {

// Events in one shared order, so tests can check that the walk shows, processes and checks
// in sequence: "log:...", "show:...", "messages", "run:...".
using EventLog = std::vector<std::string>;

class FakeWindow : public IScanWindow {
public:
    explicit FakeWindow(EventLog& Events) : Events_(Events) {}
    void AppendLog(const std::string& Line) override { Events_.push_back("log:" + Line); Lines.push_back(Line); }
    void SetCurrentFile(const std::string& Path) override { Events_.push_back("show:" + Path); }
    void ProcessMessages() override { Events_.push_back("messages"); }
    std::vector<std::string> Lines;

private:
    EventLog& Events_;
};

struct FakeNode {
    bool Folder = false;
    uint32_t Attr = 0;
    uint64_t Size = 0;
    std::string Content;
    std::vector<std::string> Children; // listing order
};

class FakeDisk : public IDisk {
public:
    explicit FakeDisk(EventLog& Events) : Events_(Events) {}

    // Paths without a trailing backslash; parents are made as needed, in the order first named.
    void AddFolder(const std::string& Path) { Add(Path, true, 0); }
    void AddFile(const std::string& Path, uint64_t Size = 0, uint32_t Attr = 0x20) { Add(Path, false, Size, Attr); }
    bool Has(const std::string& Path) const { return Nodes.count(Path) != 0; }
    void Record(const std::string& Event) { Events_.push_back(Event); }

    bool GetAttributes(const std::string& Path, uint32_t& Attr) override
    {
        auto it = Nodes.find(Trim(Path));
        if (it == Nodes.end()) return false;
        Attr = it->second.Folder ? AttrFolder : it->second.Attr;
        return true;
    }

    std::unique_ptr<IDirListing> FindFirst(const std::string& Pattern, DirEntry& First) override;

    bool SetAttributes(const std::string& Path, uint32_t Attr) override
    {
        Events_.push_back("attr:" + Path);
        auto it = Nodes.find(Path);
        if (it == Nodes.end()) return false;
        it->second.Attr = Attr;
        return true;
    }
    bool RemoveFile(const std::string& Path) override
    {
        Events_.push_back("remove:" + Path);
        if (Undeletable.count(Path) || !Nodes.count(Path)) return false;
        Erase(Path);
        return true;
    }
    bool Exists(const std::string& Path) override { return Nodes.count(Path) != 0; }
    std::string PathForChild(const std::string& Path) override { return Path; }

    std::unique_ptr<IListingFile> OpenListingFile(const std::string& Name) override;

    std::map<std::string, FakeNode> Nodes;
    std::map<std::string, bool> Undeletable;
    uint32_t OpenError = 0;   // OpenListingFile throws with it when set
    int OpenListings = 0;     // listings not yet closed
    int OpenFiles = 0;        // listing files not yet closed
    bool ClosedCleanly = false;

private:
    static std::string Trim(const std::string& Path)
    {
        // "C:\" is the root node "C:"; other folders are named without their backslash.
        return (!Path.empty() && Path.back() == '\\') ? Path.substr(0, Path.size() - 1) : Path;
    }
    void Add(const std::string& Path, bool Folder, uint64_t Size, uint32_t Attr = 0);
    void Erase(const std::string& Path);
    EventLog& Events_;
};

// Answers each command with the result of the first rule whose prefix matches it.
class FakeRunner : public ICommandRunner {
public:
    FakeRunner(EventLog& Events, FakeDisk& Disk) : Events_(Events), Disk_(Disk) {}

    int32_t RunCommandWait(const std::string& CommandLine, uint16_t ShowState) override
    {
        Events_.push_back("run:" + CommandLine);
        Shows.push_back(ShowState);
        return OnRun ? OnRun(CommandLine) : 0;
    }
    int32_t RunCommandWaitToFile(const std::string& CommandLine, uint16_t ShowState, const std::string& OutputFile,
                                 uint32_t& OutputError) override
    {
        Events_.push_back("run>" + OutputFile + ":" + CommandLine);
        Shows.push_back(ShowState);
        OutputError = OutputFileError;
        if (OutputError) return -1;
        Disk_.AddFile(OutputFile);
        Disk_.Nodes[OutputFile].Content = Listing;
        return 0;
    }

    std::function<int32_t(const std::string&)> OnRun;
    std::string Listing;          // what the listing command writes
    uint32_t OutputFileError = 0;
    std::vector<uint16_t> Shows;

private:
    EventLog& Events_;
    FakeDisk& Disk_;
};

} // namespace quenrel::test
