#include "PosixDisk.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Errors.h"
#include "Fd.h"

namespace quenrel {

namespace {

// Fills Entry for one name of an open folder; false for what is not listed. The type the
// folder gives is enough for folders and regular files: a file's size is asked for only by
// SizeOf. Only a link, or a name of no given type, is looked at, and nothing is ever opened.
bool Describe(int Folder, const dirent& Found, DirEntry& Entry)
{
    Entry.Name = Found.d_name;
    Entry.IsFolder = Found.d_type == DT_DIR;
    Entry.IsLink = false;
    Entry.Size = 0;  // see SizeOf
    if (Found.d_type == DT_DIR || Found.d_type == DT_REG) return true;
    bool link = Found.d_type == DT_LNK;
    if (!link && Found.d_type != DT_UNKNOWN) return false;  // a device, socket or FIFO
    struct stat st;
    if (!link) {
        if (::fstatat(Folder, Found.d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
        link = S_ISLNK(st.st_mode);
    }
    if (link && ::fstatat(Folder, Found.d_name, &st, 0) != 0) return false;
    if (S_ISDIR(st.st_mode)) {
        Entry.IsFolder = true;
        Entry.IsLink = link;
        return true;
    }
    return S_ISREG(st.st_mode);
}

// The first entry is read when the folder is opened, as a listing that yields none is none.
class PosixListing : public IDirListing {
public:
    explicit PosixListing(DIR* Dir) : Dir_(Dir) {}
    ~PosixListing() override { ::closedir(Dir_); }
    PosixListing(const PosixListing&) = delete;
    PosixListing& operator=(const PosixListing&) = delete;

    bool ReadFirst() { return HaveFirst_ = Read(First_); }
    // What it is now, through a link too; 0 once it is no regular file.
    uint64_t SizeOf(const DirEntry& Entry) override
    {
        struct stat st;
        if (::fstatat(::dirfd(Dir_), Entry.Name.c_str(), &st, 0) != 0 || !S_ISREG(st.st_mode)) return 0;
        return static_cast<uint64_t>(st.st_size);
    }
    bool Next(DirEntry& Entry) override
    {
        if (!HaveFirst_) return Read(Entry);
        HaveFirst_ = false;
        Entry = std::move(First_);
        return true;
    }

private:
    bool Read(DirEntry& Entry)
    {
        while (const dirent* found = ::readdir(Dir_))
            if (Describe(::dirfd(Dir_), *found, Entry)) return true;
        return false;
    }

    DIR* Dir_;
    DirEntry First_;
    bool HaveFirst_ = false;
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

} // namespace

bool PosixDisk::IsFolder(const std::string& Path)
{
    struct stat st;
    return !Path.empty() && ::stat(Path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool PosixDisk::FolderIdentity(const std::string& Folder, FolderId& Id)
{
    struct stat st;
    if (Folder.empty() || ::stat(Folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
    Id = {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
    return true;
}

std::unique_ptr<IDirListing> PosixDisk::List(const std::string& Folder)
{
    // opendir over open and fdopendir: two calls per folder fewer, in the walk's inner loop.
    DIR* dir = ::opendir(Folder.c_str());
    if (!dir) return nullptr;
    auto listing = std::make_unique<PosixListing>(dir);
    if (!listing->ReadFirst()) return nullptr;
    return listing;
}

bool PosixDisk::ClearAttributes(const std::string& Path)
{
    struct stat st;
    if (::fstatat(AT_FDCWD, Path.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) return false;
    if (st.st_mode & S_IWUSR) return true;
    return ::fchmodat(AT_FDCWD, Path.c_str(), (st.st_mode & 07777) | S_IWUSR, AT_SYMLINK_NOFOLLOW) == 0;
}

bool PosixDisk::RemoveFile(const std::string& Path)
{
    if (::unlink(Path.c_str()) == 0) return true;
    if (errno != EACCES) return false;
    const size_t cut = Path.rfind('/');
    const std::string parent = cut == std::string::npos ? "." : Path.substr(0, cut + 1);
    const std::string name = cut == std::string::npos ? Path : Path.substr(cut + 1);
    Fd folder(::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    struct stat st;
    if (!folder || ::fstat(folder.Get(), &st) != 0 || st.st_uid != ::geteuid() || (st.st_mode & S_IWUSR)) return false;
    const mode_t mode = st.st_mode & 07777;
    if (::fchmod(folder.Get(), mode | S_IWUSR) != 0) return false;
    const bool removed = ::unlinkat(folder.Get(), name.c_str(), 0) == 0;
    ::fchmod(folder.Get(), mode);
    return removed;
}

bool PosixDisk::Exists(const std::string& Path)
{
    struct stat st;
    if (::lstat(Path.c_str(), &st) == 0) return true;
    // One we may not look at is still there.
    return errno != ENOENT && errno != ENOTDIR;
}

std::unique_ptr<IListingFile> PosixDisk::OpenListingFile(const std::string& Name)
{
    Fd file(::open(Name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!file) throw EInOutError(InOutCode(errno));
    return std::make_unique<PosixListingFile>(std::move(file));
}

} // namespace quenrel
