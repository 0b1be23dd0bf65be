#pragma once
// The quarantine folder of quenrel-cli and the manifest in it.
#include <string>

#include "cli/Quarantine.h"

namespace quenrel::cli {

// The UTC time now, for records.
UtcTime UtcNow();

// The quarantine folder (a full path ending in '\'): made when it is not there (Create), and
// never a junction or a link to a folder elsewhere. Empty when it can be used, else why not.
std::string PrepareQuarantine(const std::string& Folder, bool Create);

// The manifest in the quarantine folder, each record flushed to the disk before the run goes on.
class Win32QuarantineFiles : public IQuarantineFiles {
public:
    explicit Win32QuarantineFiles(const std::string& Folder);
    bool AppendManifest(const std::string& Line) override;
    bool ReadManifest(std::string& Text, bool& Missing) override;
    UtcTime Now() override { return UtcNow(); }

private:
    std::wstring Path_;
};

}  // namespace quenrel::cli
