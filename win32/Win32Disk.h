#pragma once
#include <map>
#include <string>

#include "scan/Ports.h"

namespace quenrel {

// The disk as the wide Win32 functions see it, through the literal path forms (\\?\, \\?\UNC\),
// so a path is walked, checked and removed at any length the system takes (32,767 characters),
// not only below MAX_PATH. Relative paths fail: nothing is looked up against the current folder
// but the listing file.
class Win32Disk : public IDisk {
public:
    // What a file system may answer instead of what the local disks do, for tests to have
    // it: file ids of no use (0, all ones), no 128-bit ids, a listing class refused, entries
    // whose data is not on the disk.
    struct Answers {
        bool ReplaceIds = false;
        uint64_t FileId = 0;           // for every id the listing and the handles give
        bool NoLongIds = false;        // as on XP: no FileIdInfo
        bool RefuseIdListing = false;  // as a file system that has no FileIdBothDirectoryInformation
        uint32_t MoreAttributes = 0;   // added to every entry's (files kept online only)
    };
    Win32Disk() = default;
    explicit Win32Disk(const Answers& Given) : Given_(Given) {}

    char Separator() const override { return '\\'; }
    bool IsFolder(const std::string& Path) override;
    bool FolderIdentity(const std::string& Folder, FolderId& Id) override;
    std::unique_ptr<IDirListing> List(const std::string& Folder) override;
    bool ClearAttributes(const std::string& Path) override;
    bool RemoveFile(const std::string& Path) override;
    // A rename on the same volume (MoveFileExW, never over a file there); to another volume a
    // copy (CopyFileW, failing when the name is taken), flushed and compared with the original
    // byte for byte before the original is deleted. A reparse point is never moved.
    bool MoveToQuarantine(const std::string& Path, const std::string& Target) override;
    bool RestoreFromQuarantine(const std::string& Quarantined, const std::string& Original) override;
    bool Exists(const std::string& Path) override;
    std::string PathForChild(const std::string& Path) override;
    std::unique_ptr<IListingFile> OpenListingFile(const std::string& Name) override;
    // Shared with readers and with a deletion or rename (the archiver replaces an archive by
    // renaming over it); a reparse point is opened as itself and refused, and a file kept
    // online is never recalled.
    std::unique_ptr<IFileBytes> OpenBytes(const std::string& Path) override;
    // In the OEM code page, as the archiver decodes a RAR 4 name without its Unicode field.
    std::string DecodeLegacyName(const std::string& Bytes) override;
    // The thread's last error, which the calls above leave as their failure set it.
    uint32_t LastError() override;

private:
    uint64_t VolumePart(const std::wstring& Folder, uint32_t Serial);

    Answers Given_;
    std::map<std::wstring, uint64_t> Volumes_;  // a volume root's part of the identity, once asked
};

}  // namespace quenrel
