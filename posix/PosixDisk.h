#pragma once
#include "Ports.h"

namespace quenrel {

// The disk as POSIX sees it: paths as bytes, '/' between names, as the server has them.
// Only folders and regular files are listed: devices, sockets and FIFOs are never opened, so
// none can block the walk or the archiver. A symbolic link is listed as what it leads to: a
// folder (flagged as a link, and entered) or a regular file; one that leads nowhere, or to
// anything else, is left out. Sizes come from the listing's SizeOf: a folder's entries carry
// names and types, and a call per file for its size would be most of the walk.
class PosixDisk : public IDisk {
public:
    char Separator() const override { return '/'; }
    bool IsFolder(const std::string& Path) override;
    // Device and inode, through any link. Asked of each folder rather than taken from the
    // listing: readdir's inode numbers need not be stat's (overlay file systems), and a
    // folder taken for another would go unscanned.
    bool FolderIdentity(const std::string& Folder, FolderId& Id) override;
    std::unique_ptr<IDirListing> List(const std::string& Folder) override;
    // What stands for the read-only attribute: the owner's write permission on the file itself,
    // added when it is missing. A symbolic link has no mode of its own and is left as it is:
    // its target may be anywhere.
    bool ClearAttributes(const std::string& Path) override;
    // Removing a name needs write permission on its folder, not on the file. When only that
    // permission stands in the way, and the folder is ours to change, the folder is made
    // writable for this one removal and given its mode back at once.
    bool RemoveFile(const std::string& Path) override;
    bool Exists(const std::string& Path) override;
    std::string PathForChild(const std::string& Path) override { return Path; }
    // Never through a symbolic link: a private file named by the front end.
    std::unique_ptr<IListingFile> OpenListingFile(const std::string& Name) override;
};

} // namespace quenrel
