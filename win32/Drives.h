#pragma once
// The drives a scan of the whole computer walks.
#include <cstdint>
#include <string>
#include <vector>

namespace quenrel {

// What the system says of its drives, one question a call; a root is "C:\".
class IDriveQueries {
public:
    virtual ~IDriveQueries() = default;
    virtual uint32_t Letters() = 0;                       // bit 0 for A:, as GetLogicalDrives
    virtual unsigned Type(const std::wstring& Root) = 0;  // a DRIVE_ value, as GetDriveTypeW
    virtual bool Ready(const std::wstring& Root) = 0;     // it has a medium and answers
};

// The root ("C:\") of every drive that is a fixed disk, a removable disk or a mapped network
// drive and is ready, in drive-letter order. CD and DVD drives are left out: nothing on a
// pressed disc can be deleted. No "insert a disk" box comes up while drives are looked at.
// Without network drives when Network is false: many computers at once would each walk the
// same share.
std::vector<std::string> ScannableDriveRoots(bool Network = true);
// The same, from the answers Drives gives.
std::vector<std::string> ScannableDriveRoots(IDriveQueries& Drives, bool Network = true);

}  // namespace quenrel
