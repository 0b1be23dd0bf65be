#pragma once
// The drives a scan of the whole computer walks.
#include <string>
#include <vector>

namespace quenrel {

// The root ("C:\") of every drive that is a fixed disk, a removable disk or a mapped network
// drive and is ready, in drive-letter order. CD and DVD drives are left out: nothing on a
// pressed disc can be deleted. No "insert a disk" box comes up while drives are looked at.
// Without network drives when Network is false: many computers at once would each walk the
// same share.
std::vector<std::string> ScannableDriveRoots(bool Network = true);

} // namespace quenrel
