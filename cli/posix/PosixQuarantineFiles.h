#pragma once
// The quarantine folder of quenrel-scan and the manifest in it.
#include <string>

#include "posix/Fd.h"
#include "cli/Quarantine.h"

namespace quenrel::cli {

// The UTC time now, for records.
UtcTime UtcNow();

// The quarantine folder, opened without following a link at its name: made 0700 when it is not
// there (Create), otherwise used only when it belongs to the user running or to root and no one
// else can write to it; run as root, also only when no one else can enter it, since the copies
// in it keep their modes. Not valid, with the reason, when it cannot be used.
Fd OpenQuarantine(const std::string& Path, bool Create, std::string& Why);

// The manifest in the quarantine folder, reached through the folder's descriptor and never
// through a link at its name; each record synced to the disk before the run goes on.
class PosixQuarantineFiles : public IQuarantineFiles {
public:
    explicit PosixQuarantineFiles(Fd Folder) : Folder_(std::move(Folder)) {}
    bool AppendManifest(const std::string& Line) override;
    bool ReadManifest(std::string& Text, bool& Missing) override;
    UtcTime Now() override { return UtcNow(); }

private:
    Fd Folder_;
};

}  // namespace quenrel::cli
