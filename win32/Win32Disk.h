#pragma once
#include "Ports.h"

namespace quenrel {

// The disk as the wide Win32 functions see it, through the literal path forms (\\?\, \\?\UNC\),
// held to the system's path limit of MAX_PATH characters with the terminating zero on the path
// as shown: longer paths fail like missing ones, whatever the platform underneath would allow.
// Relative paths fail too: nothing is looked up against the current folder but the listing file.
class Win32Disk : public IDisk {
public:
    bool GetAttributes(const std::string& Path, uint32_t& Attr) override;
    std::unique_ptr<IDirListing> FindFirst(const std::string& Pattern, DirEntry& First) override;
    bool SetAttributes(const std::string& Path, uint32_t Attr) override;
    bool RemoveFile(const std::string& Path) override;
    bool Exists(const std::string& Path) override;
    std::string PathForChild(const std::string& Path) override;
    std::unique_ptr<IListingFile> OpenListingFile(const std::string& Name) override;
};

} // namespace quenrel
