#include "posix/PosixDisk.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

#include "scan/Errors.h"
#include "posix/GbkNames.h"
#include "tools/rar/match/NameText.h"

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

}  // namespace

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

namespace {

// The folder a full path ends in (its last name apart), opened without following a link at any
// name on the way: from the root, one name at a time. -1 with errno set when it cannot be.
int OpenFolderNoLinks(const std::string& Path, std::string& Name)
{
    const size_t cut = Path.rfind('/');
    if (Path.empty() || Path[0] != '/' || cut == std::string::npos) {
        errno = ENOENT;
        return -1;
    }
    Name = Path.substr(cut + 1);
    Fd folder(::open("/", FolderFlags));
    for (size_t at = 1; folder && at < cut;) {
        size_t end = Path.find('/', at);
        if (end == std::string::npos || end > cut) end = cut;
        const std::string part = Path.substr(at, end - at);
        at = end + 1;
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            errno = ENOENT;
            return -1;
        }
        folder = Fd(::openat(folder.Get(), part.c_str(), FolderFlags | O_NOFOLLOW));
    }
    return folder.Release();
}

// A new name for an existing file in the same folder, never over another file.
bool RenameNoReplace(int FromFolder, const std::string& From, int ToFolder, const std::string& To)
{
    if (::renameat2(FromFolder, From.c_str(), ToFolder, To.c_str(), RENAME_NOREPLACE) == 0) return true;
    if (errno != EINVAL && errno != ENOSYS) return false;
    // A file system without it: a second name, then the first one goes.
    if (::linkat(FromFolder, From.c_str(), ToFolder, To.c_str(), 0) != 0) return false;
    return ::unlinkat(FromFolder, From.c_str(), 0) == 0;
}

bool ReadFully(int File, uint64_t Offset, uint8_t* Buffer, size_t Count)
{
    while (Count > 0) {
        const ssize_t got = ::pread(File, Buffer, Count, static_cast<off_t>(Offset));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
            if (got == 0) errno = EIO;
            return false;
        }
        Buffer += got;
        Offset += static_cast<uint64_t>(got);
        Count -= static_cast<size_t>(got);
    }
    return true;
}

bool WriteFully(int File, const uint8_t* Data, size_t Count)
{
    while (Count > 0) {
        const ssize_t wrote = ::write(File, Data, Count);
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0) {
            if (wrote == 0) errno = ENOSPC;
            return false;
        }
        Data += wrote;
        Count -= static_cast<size_t>(wrote);
    }
    return true;
}

// From's bytes into a new file To in ToFolder, synced, read back and compared with From, given
// From's owner (where this user may) and mode; removed again when any of it fails.
bool CopyAcross(int From, const struct stat& Was, int ToFolder, const std::string& To)
{
    Fd copy(::openat(ToFolder, To.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!copy) return false;
    std::vector<uint8_t> chunk(1u << 16), again(1u << 16);
    const uint64_t size = static_cast<uint64_t>(Was.st_size);
    bool ok = true;
    for (uint64_t at = 0; ok && at < size;) {
        const size_t step = static_cast<size_t>(std::min<uint64_t>(chunk.size(), size - at));
        ok = ReadFully(From, at, chunk.data(), step) && WriteFully(copy.Get(), chunk.data(), step);
        at += step;
    }
    if (ok) (void)!::fchown(copy.Get(), Was.st_uid, Was.st_gid);
    ok = ok && ::fchmod(copy.Get(), Was.st_mode & 0777) == 0 && ::fsync(copy.Get()) == 0;
    Fd check(ok ? ::openat(ToFolder, To.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC) : -1);
    struct stat st;
    ok = ok && check && ::fstat(check.Get(), &st) == 0 && static_cast<uint64_t>(st.st_size) == size;
    for (uint64_t at = 0; ok && at < size;) {
        const size_t step = static_cast<size_t>(std::min<uint64_t>(chunk.size(), size - at));
        ok = ReadFully(From, at, chunk.data(), step) && ReadFully(check.Get(), at, again.data(), step) &&
             std::equal(chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(step), again.begin());
        if (!ok && errno == 0) errno = EIO;
        at += step;
    }
    if (ok) {
        Fd sync(::openat(ToFolder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (sync) ::fsync(sync.Get());
        return true;
    }
    const int error = errno;
    ::unlinkat(ToFolder, To.c_str(), 0);
    errno = error;
    return false;
}

}  // namespace

// Either way the moved name is a regular file's (never a link's), and the new name one that
// was not there.
bool PosixDisk::Move(int FromFolder, const std::string& FromName, int ToFolder, const std::string& ToName)
{
    struct stat st;
    if (::fstatat(FromFolder, FromName.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return Failed(), false;
    if (!S_ISREG(st.st_mode)) {
        LastError_ = InOutCode(EINVAL);
        return false;
    }
    const auto moved = [&] {
        if (RenameNoReplace(FromFolder, FromName, ToFolder, ToName)) return true;
        if (errno != EXDEV) return false;
        Fd from(::openat(FromFolder, FromName.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
        struct stat opened;
        if (!from || ::fstat(from.Get(), &opened) != 0) return false;
        if (!SameFile(opened, st) || !S_ISREG(opened.st_mode)) {
            errno = EAGAIN;
            return false;
        }
        if (!CopyAcross(from.Get(), opened, ToFolder, ToName)) return false;
        // The name goes only while it is still the file that was copied.
        struct stat now;
        if (::fstatat(FromFolder, FromName.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 && SameFile(now, opened) &&
            ::unlinkat(FromFolder, FromName.c_str(), 0) == 0)
            return true;
        const int error = errno;
        ::unlinkat(ToFolder, ToName.c_str(), 0);
        errno = error;
        return false;
    };
    if (moved()) return true;
    Failed();
    if (errno != EACCES) return false;
    // Only the folder's permissions in the way, and the folder ours: as RemoveFile does.
    struct stat folder;
    constexpr mode_t needed = S_IWUSR | S_IXUSR;
    if (::fstat(FromFolder, &folder) != 0 || folder.st_uid != ::geteuid() || (folder.st_mode & needed) == needed)
        return false;
    const mode_t mode = folder.st_mode & 07777;
    HeldSignals held;
    if (::fchmod(FromFolder, mode | needed) != 0) return false;
    const bool done = moved();
    if (!done) Failed();
    ::fchmod(FromFolder, mode);
    return done;
}

bool PosixDisk::MoveToQuarantine(const std::string& Path, const std::string& Target)
{
    Fd own;
    std::string name;
    const int folder = FolderOf(Path, own, name);
    if (folder < 0) return Failed(), false;
    const size_t cut = Target.rfind('/');
    if (cut == std::string::npos || cut == 0) {
        LastError_ = InOutCode(ENOENT);
        return false;
    }
    Fd into(::open(Target.substr(0, cut).c_str(), FolderFlags | O_NOFOLLOW));
    if (!into) return Failed(), false;
    return Move(folder, name, into.Get(), Target.substr(cut + 1));
}

bool PosixDisk::RestoreFromQuarantine(const std::string& Quarantined, const std::string& Original)
{
    const size_t cut = Quarantined.rfind('/');
    if (cut == std::string::npos || cut == 0) {
        LastError_ = InOutCode(ENOENT);
        return false;
    }
    Fd from(::open(Quarantined.substr(0, cut).c_str(), FolderFlags | O_NOFOLLOW));
    if (!from) return Failed(), false;
    std::string name;
    Fd to(OpenFolderNoLinks(Original, name));
    if (!to) return Failed(), false;
    if (name.empty() || name == "." || name == "..") {
        LastError_ = InOutCode(ENOENT);
        return false;
    }
    if (Move(from.Get(), Quarantined.substr(cut + 1), to.Get(), name)) return true;
    if (LastError_ == InOutCode(EEXIST)) LastError_ = 80;  // as the system says a file is there
    return false;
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

std::string PosixDisk::DecodeLegacyName(const std::string& Bytes) { return DecodeGbkName(Bytes); }

std::unique_ptr<IListingFile> PosixDisk::OpenListingFile(const std::string& Name)
{
    Fd file(::open(Name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!file) throw EInOutError(InOutCode(errno));
    return std::make_unique<PosixListingFile>(std::move(file));
}

}  // namespace quenrel
