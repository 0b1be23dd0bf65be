/*
 * Plays the disk from one map of nodes keyed by full path, where a folder node also keeps its
 * children's names so that listings follow the order of adding. Requests are logged before they
 * are tried, so failed ones show in the event log too. Listings and opened files serve copies of
 * the tree's data, so changing the tree does not disturb them. Listings and listing files also
 * hold references to the disk's counters or log, so they must be destroyed before the disk.
 */
#include "tests/core/Fakes.h"

#include <algorithm>
#include <cstring>

namespace quenrel::test {

namespace {

// Recorded as "unlist:FOLDER" when the scan lets it go.
class FakeListing : public IDirListing {
public:
    FakeListing(std::string Folder, std::vector<DirEntry> Entries, int& Open, bool ThroughLink, EventLog& Events)
        : Folder_(std::move(Folder)), Entries_(std::move(Entries)), Open_(Open), ThroughLink_(ThroughLink),
          Events_(Events)
    {
        ++Open_;
    }
    ~FakeListing() override
    {
        --Open_;
        Events_.push_back("unlist:" + Folder_);
    }
    bool Next(DirEntry& Entry) override
    {
        if (Next_ >= Entries_.size()) return false;
        Entry = Entries_[Next_++];
        return true;
    }
    bool ReachedThroughLink() const override { return ThroughLink_; }

private:
    std::string Folder_;
    std::vector<DirEntry> Entries_;
    size_t Next_ = 0;
    int& Open_;
    bool ThroughLink_;
    EventLog& Events_;
};

class FakeFile : public IListingFile {
public:
    FakeFile(std::string Name, std::string Content, FakeDisk& Disk)
        : Name_(std::move(Name)), Content_(std::move(Content)), Disk_(Disk)
    {
        ++Disk_.OpenFiles;
    }
    ~FakeFile() override
    {
        // Close has already counted the file off, so only one dropped without it, as when a read
        // throws, is counted here; ClosedCleanly is then left unset.
        if (!Closed_) --Disk_.OpenFiles;
    }
    size_t Read(uint8_t* Buffer, size_t Capacity) override
    {
        // Small reads, so lines cross buffer boundaries; the first past ReadErrorAt fails.
        if (Disk_.ReadError != 0 && Pos_ >= Disk_.ReadErrorAt) throw EInOutError(Disk_.ReadError);
        // With a large buffer, 12 bytes of content come as 5, 5, 2 and then 0 at the end. The
        // error check sees only the position before a read: with ReadErrorAt at 7, the reads at 0
        // and 5 succeed and the one at 10 throws.
        size_t n = std::min({Capacity, Content_.size() - Pos_, size_t{5}});
        std::memcpy(Buffer, Content_.data() + Pos_, n);
        Pos_ += n;
        return n;
    }
    std::string DecodeLine(const std::string& Raw) override { return Raw; }
    void Close() override
    {
        Closed_ = true;
        Disk_.Record("close:" + Name_);
        --Disk_.OpenFiles;
        Disk_.ClosedCleanly = true;
    }

private:
    std::string Name_;
    std::string Content_;
    size_t Pos_ = 0;
    bool Closed_ = false;
    FakeDisk& Disk_;
};

// "C:\t\a.rar" gives "C:\t"; a root such as "C:" gives an empty string, which ends the recursion
// in Add.
std::string ParentOf(const std::string& Path)
{
    size_t slash = Path.rfind('\\');
    return slash == std::string::npos ? std::string() : Path.substr(0, slash);
}

}  // namespace

void FakeDisk::Add(const std::string& Path, bool Folder, uint64_t Size, uint32_t Attr)
{
    std::string parent = ParentOf(Path);
    if (!parent.empty() && !Nodes.count(parent)) AddFolder(parent);
    // Must run before Nodes[Path] below creates the node, or a new path would never be listed
    // under its parent.
    if (!parent.empty() && !Nodes.count(Path)) Nodes[parent].Children.push_back(Path.substr(parent.size() + 1));
    // Adding a path again resets these three fields but keeps its content, children and link
    // target.
    FakeNode& node = Nodes[Path];
    node.Folder = Folder;
    node.Size = Size;
    node.Attr = Attr;
}

void FakeDisk::Erase(const std::string& Path)
{
    auto& siblings = Nodes[ParentOf(Path)].Children;
    // A name left here would come back as an empty node, because List looks children up with
    // Nodes[].
    siblings.erase(std::remove(siblings.begin(), siblings.end(), Path.substr(ParentOf(Path).size() + 1)),
                   siblings.end());
    Nodes.erase(Path);
}

std::unique_ptr<IDirListing> FakeDisk::List(const std::string& Folder)
{
    Events_.push_back("list:" + Folder);
    if (Folder.empty() || Folder.back() != '\\') return nullptr;
    auto it = Nodes.find(Resolve(Folder.substr(0, Folder.size() - 1)));
    if (it == Nodes.end() || !it->second.Folder) return nullptr;
    std::vector<DirEntry> entries{{".", true, false, 0}, {"..", true, false, 0}};
    for (const std::string& name : it->second.Children) {
        // Built on the resolved folder, so a plain sub-folder gets the same index by way of a link
        // as directly, and the one FolderIdentity reports.
        const FakeNode& child = Nodes[it->first + "\\" + name];
        const bool link = !child.LinkTo.empty() || child.FileLink;
        // As a real listing: the index of a plain sub-folder comes with it, a link's never.
        const uint64_t index = child.Folder && !link ? std::hash<std::string>()(it->first + "\\" + name) : 0;
        entries.push_back({name, child.Folder, link, child.Size, index});
    }
    // Reached through a link when a link's name is on the way (the folder itself included).
    bool throughLink = false;
    const std::string path = Folder.substr(0, Folder.size() - 1);
    // Tries each prefix in turn: "C:", "C:\a", then "C:\a\b".
    for (size_t end = path.find('\\'); !throughLink; end = path.find('\\', end + 1)) {
        auto node = Nodes.find(path.substr(0, end));
        throughLink = node != Nodes.end() && !node->second.LinkTo.empty();
        // The whole path was the last prefix; searching on from npos + 1 would start again at 0.
        if (end == std::string::npos) break;
    }
    return std::make_unique<FakeListing>(Folder, std::move(entries), OpenListings, LinksOnlyToLook && throughLink,
                                         Events_);
}

// Rebuilds the path part by part, swapping in the target whenever the part so far is a link: with
// "C:\ln" linked to "D:\x", "C:\ln\a.rar" becomes "D:\x\a.rar". The target is not resolved in
// turn, and parts without a node pass through unchanged.
std::string FakeDisk::Resolve(const std::string& Path) const
{
    std::string resolved;
    for (size_t start = 0; start <= Path.size();) {
        size_t end = Path.find('\\', start);
        if (end == std::string::npos) end = Path.size();
        resolved += (resolved.empty() ? "" : "\\") + Path.substr(start, end - start);
        auto it = Nodes.find(resolved);
        if (it != Nodes.end() && !it->second.LinkTo.empty()) resolved = it->second.LinkTo;
        start = end + 1;
    }
    return resolved;
}

std::unique_ptr<IListingFile> FakeDisk::OpenListingFile(const std::string& Name)
{
    Events_.push_back("open:" + Name);
    if (OpenError) throw EInOutError(OpenError);
    auto it = Nodes.find(Name);
    if (it == Nodes.end()) throw EInOutError(2);
    return std::make_unique<FakeFile>(Name, it->second.Content, *this);
}

namespace {

class FakeBytes : public IFileBytes {
public:
    explicit FakeBytes(std::string Content) : Content_(std::move(Content)) {}
    uint64_t Size() const override { return Content_.size(); }
    bool Read(uint64_t Offset, void* Buffer, size_t Count) override
    {
        // Subtracting instead of adding Offset and Count avoids overflow. Of 10 bytes, 3 from
        // offset 8 are refused whole, never cut short.
        if (Offset > Content_.size() || Count > Content_.size() - Offset) return false;
        Content_.copy(static_cast<char*>(Buffer), Count, static_cast<size_t>(Offset));
        return true;
    }

private:
    const std::string Content_;
};

}  // namespace

std::unique_ptr<IFileBytes> FakeDisk::OpenBytes(const std::string& Path)
{
    Events_.push_back("read:" + Path);
    auto failing = OpenBytesErrors.find(Path);
    auto it = Nodes.find(Resolve(Path));
    // Set even when the opening succeeds, so it means something only after a null result. Planned
    // errors are looked up by the path as given, not as resolved.
    Error = failing != OpenBytesErrors.end() ? failing->second : 2;
    if (failing != OpenBytesErrors.end() || it == Nodes.end() || it->second.Folder) return nullptr;
    return std::make_unique<FakeBytes>(it->second.Content);
}

bool FakeDisk::Move(const std::string& From, const std::string& To)
{
    const std::string real = Resolve(From);
    const size_t cut = To.rfind('\\');
    const auto folder = Nodes.find(Resolve(To.substr(0, cut == std::string::npos ? 0 : cut)));
    // The first reason that applies wins: undeletable, source missing, target taken, then 3 for
    // the rest. Undeletable counts by presence, so an entry set to false still refuses.
    Error = Undeletable.count(real) ? 5 : !Nodes.count(real) ? 2 : Nodes.count(Resolve(To)) ? 80 : 3;
    if (Undeletable.count(real) || !Nodes.count(real) || Nodes.count(Resolve(To)) || folder == Nodes.end() ||
        !folder->second.Folder || Nodes[real].Folder)
        return false;
    // A copy, since Erase destroys the node; AddFile carries only size and attributes, so the
    // content is put back separately.
    const FakeNode moved = Nodes[real];
    Erase(real);
    AddFile(To, moved.Size, moved.Attr);
    Nodes[To].Content = moved.Content;
    return true;
}

bool FakeDisk::MoveToQuarantine(const std::string& Path, const std::string& Target)
{
    Events_.push_back("quarantine:" + Path + ">" + Target);
    return Move(Path, Target);
}

bool FakeDisk::RestoreFromQuarantine(const std::string& Quarantined, const std::string& Original)
{
    Events_.push_back("restore:" + Quarantined + ">" + Original);
    return Move(Quarantined, Original);
}

}  // namespace quenrel::test
