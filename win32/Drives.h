#pragma once
// The drives a scan of the whole computer covers.
#include <string>
#include <vector>

namespace quenrel {

// The root ("C:\") of every drive that is a fixed disk, a removable disk or a mapped network
// drive and is ready, in drive-letter order. CD and DVD drives are left out: nothing on them
// can be deleted. Looking asks no one to insert a disk.
std::vector<std::string> ScannableDriveRoots();

} // namespace quenrel
