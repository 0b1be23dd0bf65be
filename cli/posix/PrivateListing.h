#pragma once
// The archiver's listing file of one run of quenrel-scan.
#include <string>

namespace quenrel::cli {

// The archiver's listing, private to this run: two scans at once never share one. Removed
// when the run ends, however it ends short of being killed.
class PrivateListing {
public:
    PrivateListing();
    ~PrivateListing();
    PrivateListing(const PrivateListing&) = delete;
    PrivateListing& operator=(const PrivateListing&) = delete;
    // Empty when it could not be made, in Folder, for Error.
    const std::string& Path() const { return Path_; }
    const std::string& Folder() const { return Folder_; }
    int Error() const { return Error_; }

private:
    std::string Folder_;
    std::string Path_;
    int Error_ = 0;
};

}  // namespace quenrel::cli
