#include "PosixDisk.h"

#include <dirent.h>
#include <fcntl.h>
#include <iconv.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Errors.h"
#include "NameText.h"

namespace quenrel {

namespace {

constexpr int FolderFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY;

bool SameFile(const struct stat& A, const struct stat& B) { return A.st_dev == B.st_dev && A.st_ino == B.st_ino; }

// The signals a scan is stopped by are held while a folder's mode is widened, so it always
// gets its mode back; the scan stops right after.
class HeldSignals {
public:
    HeldSignals()
    {
        sigset_t held;
        sigemptyset(&held);
        for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP}) sigaddset(&held, signal);
        ::sigprocmask(SIG_BLOCK, &held, &Before_);
    }
    ~HeldSignals() { ::sigprocmask(SIG_SETMASK, &Before_, nullptr); }
    HeldSignals(const HeldSignals&) = delete;
    HeldSignals& operator=(const HeldSignals&) = delete;

private:
    sigset_t Before_;
};

class PosixListingFile : public IListingFile {
public:
    explicit PosixListingFile(Fd File) : File_(std::move(File)) {}
    size_t Read(uint8_t* Buffer, size_t Capacity) override
    {
        for (;;) {
            const ssize_t got = ::read(File_.Get(), Buffer, Capacity);
            if (got >= 0) return static_cast<size_t>(got);
            if (errno != EINTR) throw EInOutError(InOutCode(errno));
        }
    }
    std::string DecodeLine(const std::string& Raw) override { return Raw; }
    void Close() override
    {
        // Linux closes the descriptor even when close is interrupted.
        if (::close(File_.Release()) != 0 && errno != EINTR) throw EInOutError(InOutCode(errno));
    }

private:
    Fd File_;
};

class PosixFileBytes : public IFileBytes {
public:
    PosixFileBytes(Fd File, uint64_t Size) : File_(std::move(File)), Size_(Size) {}
    uint64_t Size() const override { return Size_; }
    bool Read(uint64_t Offset, void* Buffer, size_t Count) override
    {
        auto* at = static_cast<uint8_t*>(Buffer);
        while (Count > 0) {
            const ssize_t got = ::pread(File_.Get(), at, Count, static_cast<off_t>(Offset));
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) {
                // Short: the file shrank under the reader.
                Error_ = got < 0 ? InOutCode(errno) : 0;
                return false;
            }
            at += got;
            Offset += static_cast<uint64_t>(got);
            Count -= static_cast<size_t>(got);
        }
        return true;
    }
    uint32_t LastError() const override { return Error_; }

private:
    Fd File_;
    uint64_t Size_;
    uint32_t Error_ = 0;
};

} // namespace

// One open listing of the walk, innermost last. Its folder is known by device and inode, and
// by where its name lies in the disk's path, so it can be opened again as the same folder.
struct PosixDisk::Level {
    size_t End = 0;        // Path_'s length with this folder and its '/'
    size_t NameBegin = 0;  // where its name starts in Path_; a folder given to the scan: 0
    struct stat Stat {};
    bool ThroughLink = false;
    DIR* Dir = nullptr;           // while it is read as it goes
    Fd Reopened;                  // once parked: a plain descriptor, when one is needed
    std::vector<DirEntry> Ahead;  // once parked: the entries not yet handed out
    size_t Next = 0;
    bool Parked = false;
    DirEntry First;  // read when it is opened: a listing that yields not even "." is none
    bool HaveFirst = false;

    ~Level()
    {
        if (Dir) ::closedir(Dir);
    }
    int Descriptor() const { return Dir ? ::dirfd(Dir) : Reopened.Get(); }
    std::string Name(const std::string& Path) const { return Path.substr(NameBegin, End - 1 - NameBegin); }
};

// A handle on one level of the disk; the disk does the work, since a level's folder may have
// to be reached again through the others.
class PosixListing : public IDirListing {
public:
    PosixListing(PosixDisk& Disk, size_t Index) : Disk_(Disk), Index_(Index) {}
    ~PosixListing() override { Disk_.Pop(Index_); }
    PosixListing(const PosixListing&) = delete;
    PosixListing& operator=(const PosixListing&) = delete;

    bool Next(DirEntry& Entry) override
    {
        PosixDisk::Level& level = *Disk_.Levels_[Index_];
        if (level.HaveFirst) {
            level.HaveFirst = false;
            Entry = std::move(level.First);
            return true;
        }
        if (level.Parked) {
            if (level.Next >= level.Ahead.size()) return false;
            Entry = std::move(level.Ahead[level.Next++]);
            return true;
        }
        while (const dirent* found = ::readdir(level.Dir))
            if (Disk_.Describe(::dirfd(level.Dir), *found, Entry)) return true;
        return false;
    }
    // What the name is now, never through a link; 0 once it is no regular file.
    uint64_t SizeOf(const DirEntry& Entry) override
    {
        struct stat st;
        const int folder = Disk_.Descriptor(Index_);
        if (folder < 0 || ::fstatat(folder, Entry.Name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode))
            return 0;
        return static_cast<uint64_t>(st.st_size);
    }
    bool ReachedThroughLink() const override { return Disk_.Levels_[Index_]->ThroughLink; }

private:
    PosixDisk& Disk_;
    const size_t Index_;
};

PosixDisk::PosixDisk(bool FollowLinks) : FollowLinks_(FollowLinks) {}

PosixDisk::~PosixDisk() = default;

// Fills Entry for one name of an open folder; false for what is not listed. The type the
// folder gives is enough for folders, files and links: a file's size is asked for only by
// SizeOf. A name of no given type is looked at, and nothing is ever opened.
bool PosixDisk::Describe(int Folder, const dirent& Found, DirEntry& Entry) const
{
    Entry.Name = Found.d_name;
    Entry.IsFolder = Found.d_type == DT_DIR;
    Entry.IsLink = false;
    Entry.Size = 0;  // see SizeOf
    unsigned char type = Found.d_type;
    struct stat st;
    if (type == DT_UNKNOWN) {
        if (::fstatat(Folder, Found.d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
        type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISREG(st.st_mode) ? DT_REG : S_ISLNK(st.st_mode) ? DT_LNK : DT_UNKNOWN;
        Entry.IsFolder = type == DT_DIR;
    }
    if (type == DT_DIR || type == DT_REG) return true;
    if (type != DT_LNK) return false;  // a device, socket or FIFO
    Entry.IsLink = true;
    Entry.IsFolder = FollowLinks_ && ::fstatat(Folder, Found.d_name, &st, 0) == 0 && S_ISDIR(st.st_mode);
    return true;
}

bool PosixDisk::IsFolder(const std::string& Path)
{
    struct stat st;
    if (Path.empty() || ::stat(Path.c_str(), &st) != 0) return Failed(), false;
    if (S_ISDIR(st.st_mode)) return true;
    LastError_ = 267;  // there, but no folder
    return false;
}

bool PosixDisk::IsChildOfInnermost(const std::string& Folder) const
{
    if (Levels_.empty() || Folder.size() < Path_.size() + 2 || Folder.back() != '/') return false;
    if (Folder.compare(0, Path_.size(), Path_) != 0) return false;
    return Folder.find('/', Path_.size()) == Folder.size() - 1;
}

PosixDisk::Opened PosixDisk::OpenChild(int Parent, const std::string& Name, bool MayFollow) const
{
    Opened opened;
    opened.Folder = Fd(::openat(Parent, Name.c_str(), FolderFlags | O_NOFOLLOW));
    struct stat st;
    // With O_DIRECTORY a link fails as ENOTDIR, not ELOOP.
    if (!opened.Folder && MayFollow && (errno == ELOOP || errno == ENOTDIR) &&
        ::fstatat(Parent, Name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode)) {
        opened.Folder = Fd(::openat(Parent, Name.c_str(), FolderFlags));
        opened.ThroughLink = true;
    }
    if (opened.Folder && ::fstat(opened.Folder.Get(), &opened.Stat) != 0) opened.Folder.Reset();
    return opened;
}

// A sub-folder of the innermost listing's folder by its name, or a folder given to the scan
// by its path; anything else is not the walk's.
PosixDisk::Opened PosixDisk::Open(const std::string& Folder)
{
    if (!PendingPath_.empty() && PendingPath_ == Folder) {
        PendingPath_.clear();
        return std::move(Pending_);
    }
    if (IsChildOfInnermost(Folder)) {
        const int parent = Descriptor(Levels_.size() - 1);
        if (parent < 0) return {};
        return OpenChild(parent, Folder.substr(Path_.size(), Folder.size() - 1 - Path_.size()), FollowLinks_);
    }
    Opened opened;
    if (!Levels_.empty() || Folder.empty()) return opened;
    opened.Folder = Fd(::open(Folder.c_str(), FolderFlags));
    if (opened.Folder && ::fstat(opened.Folder.Get(), &opened.Stat) != 0) opened.Folder.Reset();
    return opened;
}

bool PosixDisk::FolderIdentity(const std::string& Folder, FolderId& Id)
{
    PendingPath_.clear();
    Opened opened = Open(Folder);
    if (!opened.Folder) return false;
    Id = {static_cast<uint64_t>(opened.Stat.st_dev), static_cast<uint64_t>(opened.Stat.st_ino)};
    Pending_ = std::move(opened);
    PendingPath_ = Folder;
    return true;
}

std::unique_ptr<IDirListing> PosixDisk::List(const std::string& Folder)
{
    errno = 0;
    Opened opened = Open(Folder);
    PendingPath_.clear();
    if (!opened.Folder) return Failed(), nullptr;
    DIR* dir = ::fdopendir(opened.Folder.Get());
    if (!dir) return Failed(), nullptr;
    opened.Folder.Release();

    auto level = std::make_unique<Level>();
    level->Dir = dir;
    level->Stat = opened.Stat;
    level->ThroughLink = opened.ThroughLink;
    level->NameBegin = Levels_.empty() ? 0 : Path_.size();
    if (Levels_.empty()) Path_.clear();
    Path_.resize(level->NameBegin);
    Path_ += Folder.substr(level->NameBegin);
    level->End = Path_.size();
    Levels_.push_back(std::move(level));
    auto listing = std::make_unique<PosixListing>(*this, Levels_.size() - 1);
    Level& added = *Levels_.back();
    if (!listing->Next(added.First)) return nullptr;
    added.HaveFirst = true;

    size_t open = 0;
    for (const auto& each : Levels_) open += each->Descriptor() >= 0;
    if (open > MaxOpenFolders) ParkOne();
    return listing;
}

// The outermost folder still open gives up its descriptor: what is left of its listing is
// read now, and the folder is opened again only when the walk comes back to it.
void PosixDisk::ParkOne()
{
    // Neither the folder given to the scan, reached by its path, nor the innermost one.
    for (size_t i = 1; i + 1 < Levels_.size(); ++i) {
        Level& level = *Levels_[i];
        if (level.Reopened) {
            level.Reopened.Reset();
            return;
        }
        if (!level.Dir) continue;
        if (level.HaveFirst) level.Ahead.push_back(std::move(level.First));
        level.HaveFirst = false;
        for (DirEntry entry; const dirent* found = ::readdir(level.Dir);)
            if (Describe(::dirfd(level.Dir), *found, entry)) level.Ahead.push_back(std::move(entry));
        ::closedir(level.Dir);
        level.Dir = nullptr;
        level.Parked = true;
        return;
    }
}

int PosixDisk::Descriptor(size_t Index)
{
    Level& level = *Levels_[Index];
    if (level.Descriptor() < 0) Reopen(Index);
    return level.Descriptor();
}

// Opens a parked folder again from the nearest open folder above it, name by name without
// following a link that was not followed the first time, and checks each one it passes is
// the folder it was: a folder renamed or swapped since is not this walk's any more.
bool PosixDisk::Reopen(size_t Index)
{
    size_t from = Index;
    while (from > 0 && Levels_[from - 1]->Descriptor() < 0) --from;
    Fd current;
    int parent = -1;
    if (from == 0) {
        const Level& outer = *Levels_[0];
        current = Fd(::open(Path_.substr(0, outer.End).c_str(), FolderFlags));
        struct stat st;
        if (!current || ::fstat(current.Get(), &st) != 0 || !SameFile(st, outer.Stat)) return false;
        if (Index == 0) {
            Levels_[0]->Reopened = std::move(current);
            return true;
        }
        from = 1;
    }
    parent = current ? current.Get() : Levels_[from - 1]->Descriptor();
    for (size_t i = from; i <= Index; ++i) {
        const Level& level = *Levels_[i];
        Opened next = OpenChild(parent, level.Name(Path_), level.ThroughLink);
        if (!next.Folder || next.ThroughLink != level.ThroughLink || !SameFile(next.Stat, level.Stat)) return false;
        current = std::move(next.Folder);
        parent = current.Get();
    }
    Levels_[Index]->Reopened = std::move(current);
    return true;
}

void PosixDisk::Pop(size_t Index)
{
    if (Index + 1 != Levels_.size()) return;  // listings end innermost first
    Level& level = *Levels_[Index];
    if (Index > 0) {
        Level& parent = *Levels_[Index - 1];
        // Coming back to a parked folder: its ".." is it, unless it was renamed or swapped.
        if (parent.Descriptor() < 0 && level.Descriptor() >= 0 && !level.ThroughLink) {
            Fd up(::openat(level.Descriptor(), "..", FolderFlags | O_NOFOLLOW));
            struct stat st;
            if (up && ::fstat(up.Get(), &st) == 0 && SameFile(st, parent.Stat)) parent.Reopened = std::move(up);
        }
        if (parent.Descriptor() < 0) Reopen(Index - 1);
    }
    const size_t parentEnd = level.NameBegin;
    Levels_.pop_back();
    Path_.resize(parentEnd);
}

int PosixDisk::FolderDescriptor(const std::string& Folder)
{
    if (Levels_.empty() || Folder != Path_) return -1;
    return Descriptor(Levels_.size() - 1);
}

int PosixDisk::FolderOf(const std::string& Path, Fd& Own, std::string& Name)
{
    const size_t cut = Path.rfind('/');
    Name = cut == std::string::npos ? Path : Path.substr(cut + 1);
    if (Name.empty() || Name == "." || Name == "..") return -1;
    if (!Levels_.empty() && cut + 1 == Path_.size() && Path.compare(0, Path_.size(), Path_) == 0)
        return Descriptor(Levels_.size() - 1);
    Own = Fd(::open(cut == std::string::npos ? "." : Path.substr(0, cut + 1).c_str(), FolderFlags));
    return Own.Get();
}

bool PosixDisk::ClearAttributes(const std::string&) { return true; }

bool PosixDisk::RemoveFile(const std::string& Path)
{
    Fd own;
    std::string name;
    const int folder = FolderOf(Path, own, name);
    if (folder < 0) return Failed(), false;
    if (::unlinkat(folder, name.c_str(), 0) == 0) return true;
    Failed();
    if (errno != EACCES) return false;
    struct stat st;
    constexpr mode_t needed = S_IWUSR | S_IXUSR;
    if (::fstat(folder, &st) != 0 || st.st_uid != ::geteuid() || (st.st_mode & needed) == needed) return false;
    const mode_t mode = st.st_mode & 07777;
    HeldSignals held;
    if (::fchmod(folder, mode | needed) != 0) return false;
    const bool removed = ::unlinkat(folder, name.c_str(), 0) == 0;
    ::fchmod(folder, mode);
    return removed;
}

bool PosixDisk::Exists(const std::string& Path)
{
    Fd own;
    std::string name;
    const int folder = FolderOf(Path, own, name);
    struct stat st;
    if (folder < 0 && name.empty()) return true;
    if (folder >= 0 && ::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) return true;
    // One we may not look at is still there.
    return errno != ENOENT && errno != ENOTDIR;
}

std::unique_ptr<IFileBytes> PosixDisk::OpenBytes(const std::string& Path)
{
    Fd own;
    std::string name;
    const int folder = FolderOf(Path, own, name);
    if (folder < 0) return Failed(), nullptr;
    Fd file(::openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat st;
    if (!file || ::fstat(file.Get(), &st) != 0) return Failed(), nullptr;
    if (!S_ISREG(st.st_mode)) {
        LastError_ = InOutCode(EINVAL);
        return nullptr;
    }
    return std::make_unique<PosixFileBytes>(std::move(file), static_cast<uint64_t>(st.st_size));
}

std::string PosixDisk::DecodeLegacyName(const std::string& Bytes)
{
    if (rar::IsValidUtf8(Bytes)) return Bytes;
    std::string out;
    iconv_t convert = ::iconv_open("UTF-8", "CP936");
    if (convert != reinterpret_cast<iconv_t>(-1)) {
        std::string in = Bytes;
        out.resize(Bytes.size() * 4 + 4);
        char* from = &in[0];
        char* to = &out[0];
        size_t fromLeft = in.size(), toLeft = out.size();
        const bool ok = ::iconv(convert, &from, &fromLeft, &to, &toLeft) != static_cast<size_t>(-1) && fromLeft == 0;
        ::iconv_close(convert);
        if (ok) {
            out.resize(out.size() - toLeft);
            return out;
        }
    }
    // As the archiver's fallback: each byte above 0x7F a '?'.
    out.clear();
    for (char c : Bytes) out += static_cast<unsigned char>(c) < 0x80 ? c : '?';
    return out;
}

std::unique_ptr<IListingFile> PosixDisk::OpenListingFile(const std::string& Name)
{
    Fd file(::open(Name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!file) throw EInOutError(InOutCode(errno));
    return std::make_unique<PosixListingFile>(std::move(file));
}

} // namespace quenrel
