#pragma once
// The archiver's listing file of one run of quenrel-cli.
#include <windows.h>

#include <string>

#include "win32/Unicode.h"

namespace quenrel::cli {

// The archiver's listing for this run alone, in the current folder as the window's TEMP.TXT
// is: two runs at once never share one. Removed at the end, however the run ends short of
// being killed.
class OwnListing {
public:
    OwnListing() : Name_("TEMP." + std::to_string(GetCurrentProcessId()) + ".TXT") {}
    ~OwnListing() { DeleteFileW(Widen(Name_).c_str()); }
    OwnListing(const OwnListing&) = delete;
    OwnListing& operator=(const OwnListing&) = delete;
    const std::string& Name() const { return Name_; }

private:
    std::string Name_;
};

}  // namespace quenrel::cli
