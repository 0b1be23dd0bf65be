#pragma once
// Recording stand-ins for the core's ports: an in-memory folder tree, a window that records
// what the scan did, and a runner that answers from a script.
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "scan/Errors.h"
#include "scan/Ports.h"

namespace quenrel::test {

// Events in one shared order, so tests can check that the walk shows, processes and checks
// in sequence: "list:", "log:", "show:", "messages", "attr:", "remove:", "open:" (the listing
// file), "read:" (an archive read in process), "run:" and "run>" (a child, without and with
// its output into a file).
using EventLog = std::vector<std::string>;

// Only the events of one kind, prefix removed.
inline EventLog EventsOfKind(const EventLog& Events, const std::string& Kind)
{
    EventLog out;
    for (const std::string& e : Events)
        if (e.rfind(Kind, 0) == 0) out.push_back(e.substr(Kind.size()));
    return out;
}

class FakeWindow : public IScanOutput {
public:
    explicit FakeWindow(EventLog& Events) : Events_(Events) {}
    void AppendLog(const std::string& Line) override
    {
        Events_.push_back("log:" + Line);
        Lines.push_back(Line);
    }
    void Report(const ScanEvent& Event) override
    {
        Reported.push_back(Event);
        IScanOutput::Report(Event);
    }
    void SetCurrentFile(const std::string& Path) override { Events_.push_back("show:" + Path); }
    void ProcessMessages() override { Events_.push_back("messages"); }
    // Kept apart from the events: it comes with every folder, where the events tell files.
    void FolderListed(const std::string& Folder) override { Listed.push_back(Folder); }
    std::vector<std::string> Lines;
    std::vector<std::string> Listed;
    std::vector<ScanEvent> Reported;  // every event, as the scan reported it

private:
    EventLog& Events_;
};

struct FakeNode {
    bool Folder = false;
    uint32_t Attr = 0;
    uint64_t Size = 0;
    std::string Content;
    std::vector<std::string> Children;  // listing order
    std::string LinkTo;                 // a link to this folder
    bool FileLink = false;              // a link listed as one, never looked through
};

class FakeDisk : public IDisk {
public:
    explicit FakeDisk(EventLog& Events) : Events_(Events) {}

    // Paths without a trailing backslash; parents are made as needed, in the order first named.
    void AddFolder(const std::string& Path) { Add(Path, true, 0); }
    void AddFile(const std::string& Path, uint64_t Size = 0, uint32_t Attr = 0x20) { Add(Path, false, Size, Attr); }
    // A link to the folder Target (a full path without its backslash), listed like a folder.
    void AddLink(const std::string& Path, const std::string& Target)
    {
        Add(Path, true, 0);
        Nodes[Path].LinkTo = Target;
    }
    // A link that is not to a folder: listed as a link, never looked through.
    void AddFileLink(const std::string& Path)
    {
        Add(Path, false, 0);
        Nodes[Path].FileLink = true;
    }
    bool Has(const std::string& Path) const { return Nodes.count(Path) != 0; }
    void Record(const std::string& Event) { Events_.push_back(Event); }

    char Separator() const override { return '\\'; }
    bool IsFolder(const std::string& Path) override
    {
        auto it = Nodes.find(Resolve(Trim(Path)));
        Error = it == Nodes.end() ? (Path.empty() ? 0 : 3) : it->second.Folder ? 0 : 267;
        return it != Nodes.end() && it->second.Folder;
    }
    uint32_t LastError() override { return Error; }
    uint32_t Error = 0;  // of the last call that failed
    bool FolderIdentity(const std::string& Folder, FolderId& Id) override
    {
        auto it = Nodes.find(Resolve(Trim(Folder)));
        if (it == Nodes.end()) return false;
        Id = {1, std::hash<std::string>()(it->first)};
        return true;
    }
    // The path with every link on it followed.
    std::string Resolve(const std::string& Path) const;

    std::unique_ptr<IDirListing> List(const std::string& Folder) override;

    bool ClearAttributes(const std::string& Path) override
    {
        Events_.push_back("attr:" + Path);
        auto it = Nodes.find(Resolve(Path));
        if (it == Nodes.end()) return false;
        it->second.Attr = 0;
        return true;
    }
    bool RemoveFile(const std::string& Path) override
    {
        Events_.push_back("remove:" + Path);
        const std::string real = Resolve(Path);
        Error = Undeletable.count(real) ? 5 : 2;
        if (Undeletable.count(real) || !Nodes.count(real)) return false;
        Erase(real);
        return true;
    }
    // Moved as a rename: recorded as "quarantine:PATH>TARGET", refused for an undeletable
    // file, a taken target or a target folder that is not there.
    bool MoveToQuarantine(const std::string& Path, const std::string& Target) override;
    bool RestoreFromQuarantine(const std::string& Quarantined, const std::string& Original) override;
    bool Exists(const std::string& Path) override { return Nodes.count(Resolve(Path)) != 0; }
    std::string PathForChild(const std::string& Path) override { return Path; }
    bool ChildRunsInFolder() const override { return RunsInFolder; }

    std::unique_ptr<IListingFile> OpenListingFile(const std::string& Name) override;
    // A file's Content, read in place; recorded as "read:".
    std::unique_ptr<IFileBytes> OpenBytes(const std::string& Path) override;

    std::map<std::string, FakeNode> Nodes;
    std::map<std::string, uint32_t> OpenBytesErrors;  // its opening fails with this code
    std::map<std::string, bool> Undeletable;
    bool LinksOnlyToLook = false;  // a folder reached through a link is listed as such
    bool RunsInFolder = false;     // children are given names in their folders
    uint32_t OpenError = 0;        // OpenListingFile throws with it when set
    uint32_t ReadError = 0;        // the listing file's reads throw with it from ReadErrorAt on
    size_t ReadErrorAt = 0;
    int OpenListings = 0;  // listings not yet closed ("unlist:" when one is)
    int OpenFiles = 0;     // listing files not yet closed: the runner cannot write its output
    bool ClosedCleanly = false;

private:
    static std::string Trim(const std::string& Path)
    {
        // "C:\" is the root node "C:"; other folders are named without their backslash.
        return (!Path.empty() && Path.back() == '\\') ? Path.substr(0, Path.size() - 1) : Path;
    }
    void Add(const std::string& Path, bool Folder, uint64_t Size, uint32_t Attr = 0);
    void Erase(const std::string& Path);
    bool Move(const std::string& From, const std::string& To);
    EventLog& Events_;
};

// The command as the Windows runner writes it, so expectations read as the familiar lines.
inline std::string CommandText(const Command& Cmd)
{
    std::string text = (Cmd.Folder.empty() ? "" : "[in " + Cmd.Folder + "] ") + Cmd.Program + ".exe";
    for (const std::string& word : Cmd.Words) text += " " + word;
    for (const std::string& name : Cmd.Names) text += " \"" + name + "\"";
    return text;
}

// Answers each command from a script; the listing command writes Listing into the output file.
class FakeRunner : public ICommandRunner {
public:
    FakeRunner(EventLog& Events, FakeDisk& Disk) : Events_(Events), Disk_(Disk) {}

    int32_t Run(const Command& Cmd) override
    {
        const std::string text = CommandText(Cmd);
        Events_.push_back("run:" + text);
        return OnRun ? OnRun(text) : 0;
    }
    // The listing command writes Listing; a deletion is recorded as "run:" and writes what
    // DeleteOutput gives for it (nothing: an archiver that names nothing it removed).
    int32_t RunToFile(const Command& Cmd, const std::string& OutputFile, uint32_t& OutputError) override
    {
        const bool deletion = !Cmd.Words.empty() && Cmd.Words[0] == "d";
        const std::string text = CommandText(Cmd);
        Events_.push_back(deletion ? "run:" + text : "run>" + OutputFile + ":" + text);
        // As on Windows, the output file cannot be made anew while a listing file of the scan's
        // is still open on it: the file in use by another process.
        OutputError = Disk_.OpenFiles != 0 ? 32 : OutputFileError;
        if (OutputError) return -1;
        Disk_.AddFile(OutputFile);
        Disk_.Nodes[OutputFile].Content =
            deletion ? (DeleteOutput ? DeleteOutput(text) : "") : (ListingOf ? ListingOf(text) : Listing);
        return deletion ? (OnRun ? OnRun(text) : 0) : 0;
    }
    std::function<std::string(const std::string&)> DeleteOutput;

    std::function<int32_t(const std::string&)> OnRun;
    std::string Listing;                                       // what the listing command writes
    std::function<std::string(const std::string&)> ListingOf;  // by the command's text, in Listing's place
    uint32_t OutputFileError = 0;

private:
    EventLog& Events_;
    FakeDisk& Disk_;
};

}  // namespace quenrel::test
