#pragma once
#include "Ports.h"

namespace quenrel {

// The disk as the wide Win32 functions see it, through the literal path forms (\\?\, \\?\UNC\),
// so a path is walked, checked and removed at any length the system takes (32,767 characters),
// not only below MAX_PATH. Relative paths fail: nothing is looked up against the current folder
// but the listing file.
class Win32Disk : public IDisk {
public:
    char Separator() const override { return '\\'; }
    bool IsFolder(const std::string& Path) override;
    bool FolderIdentity(const std::string& Folder, FolderId& Id) override;
    std::unique_ptr<IDirListing> List(const std::string& Folder) override;
    bool ClearAttributes(const std::string& Path) override;
    bool RemoveFile(const std::string& Path) override;
    bool Exists(const std::string& Path) override;
    std::string PathForChild(const std::string& Path) override;
    std::unique_ptr<IListingFile> OpenListingFile(const std::string& Name) override;
    // The thread's last error, which the calls above leave as their failure set it.
    uint32_t LastError() override;
};

} // namespace quenrel
