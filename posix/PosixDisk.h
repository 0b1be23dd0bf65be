#pragma once
#include <dirent.h>
#include <sys/stat.h>

#include <memory>
#include <vector>

#include "posix/Fd.h"
#include "scan/Ports.h"

namespace quenrel {

// The disk as POSIX sees it: paths as bytes, '/' between names, as the server has them.
//
// The walk goes by open folders, never by path: each folder is opened relative to the one
// above it with O_NOFOLLOW, and every look at a name, every removal, and the archiver's
// working folder go through the descriptor of the folder that holds it. So no folder swapped
// for a link while the scan runs can lead it out of the tree, and neither the descriptor limit
// nor PATH_MAX ends a descent: at most MaxOpenFolders folders stay open, the rest are reopened
// from a neighbour and known again by their device and inode.
//
// Only folders, regular files and links are listed: devices, sockets and FIFOs are never
// opened, so none can block the walk or the archiver. A symbolic link is listed as a link and
// never looked through, unless FollowLinks: then one that leads to a folder is a folder,
// entered to look only (its listing is ReachedThroughLink). The folders given to the scan are
// opened by their paths, links on the way followed, as the one who gave them meant.
class PosixDisk : public IDisk {
public:
    static constexpr size_t MaxOpenFolders = 32;

    explicit PosixDisk(bool FollowLinks = false);
    ~PosixDisk() override;
    PosixDisk(const PosixDisk&) = delete;
    PosixDisk& operator=(const PosixDisk&) = delete;

    char Separator() const override { return '/'; }
    bool IsFolder(const std::string& Path) override;
    // Device and inode of the folder as it is opened for its listing, which follows at once.
    // Asked of each folder rather than taken from the listing: readdir's inode numbers need
    // not be stat's (overlay file systems), and a folder taken for another would go unscanned.
    bool FolderIdentity(const std::string& Folder, FolderId& Id) override;
    // Folder must be a sub-folder of the innermost open listing's folder, or, when none is
    // open, a folder given to the scan.
    std::unique_ptr<IDirListing> List(const std::string& Folder) override;
    // Nothing stands for the Windows attributes: a file's mode is never changed, since a hard
    // link shares it with names elsewhere, and removing a name needs nothing of the file.
    bool ClearAttributes(const std::string& Path) override;
    // Removes the name from its folder, never what a link leads to. When only the folder's
    // permissions stand in the way, and the folder is ours to change, it is made writable for
    // this one removal and given its exact mode back, with the signals that could stop the
    // scan held off until then.
    bool RemoveFile(const std::string& Path) override;
    // A rename from the walk's folder descriptor into the quarantine folder (opened without
    // following a link at its name), never over a file there; across file systems a copy by
    // descriptor, synced, compared with the original byte for byte and given its owner and
    // mode, and only then the original's name removed. Only a regular file is moved.
    bool MoveToQuarantine(const std::string& Path, const std::string& Target) override;
    // The same the other way, into Original's folder reached from the root one name at a time
    // without following a link: a folder swapped for a link since is not its folder.
    bool RestoreFromQuarantine(const std::string& Quarantined, const std::string& Original) override;
    bool Exists(const std::string& Path) override;
    std::string PathForChild(const std::string& Path) override { return Path; }
    bool ChildRunsInFolder() const override { return true; }
    // Never through a symbolic link: a private file named by the front end.
    std::unique_ptr<IListingFile> OpenListingFile(const std::string& Name) override;
    // Through the descriptor of the folder the walk holds, never through a link; a FIFO or a
    // device is never opened to be read (O_NONBLOCK: opening one does not wait).
    std::unique_ptr<IFileBytes> OpenBytes(const std::string& Path) override;
    // Names in GBK, the code page the tool's users have, as the archiver here decodes them.
    std::string DecodeLegacyName(const std::string& Bytes) override;
    uint32_t LastError() override { return LastError_; }

    // The open descriptor of Folder (ending in '/'), the folder of the innermost open listing;
    // -1 for any other, or when it cannot be reached as the same folder again. The disk keeps it.
    int FolderDescriptor(const std::string& Folder);

private:
    friend class PosixListing;
    struct Level;
    struct Opened {
        Fd Folder;
        struct stat Stat {};
        bool ThroughLink = false;
    };

    // A descriptor for Path's folder and Name its last name: the innermost listing's folder,
    // or, for a path outside the walk, its parent opened by path (into Own).
    int FolderOf(const std::string& Path, Fd& Own, std::string& Name);
    bool IsChildOfInnermost(const std::string& Folder) const;
    Opened Open(const std::string& Folder);
    Opened OpenChild(int Parent, const std::string& Name, bool MayFollow) const;
    int Descriptor(size_t Index);
    bool Reopen(size_t Index);
    void ParkOne();
    void Pop(size_t Index);
    bool Describe(int Folder, const dirent& Found, DirEntry& Entry) const;

    bool Move(int FromFolder, const std::string& FromName, int ToFolder, const std::string& ToName);
    void Failed() { LastError_ = InOutCode(errno); }
    const bool FollowLinks_;
    uint32_t LastError_ = 0;
    std::string Path_;  // the innermost listing's folder, ending in '/'
    std::vector<std::unique_ptr<Level>> Levels_;
    std::string PendingPath_;  // a folder opened for its identity, listed next
    Opened Pending_;
};

}  // namespace quenrel
