#pragma once
// One run of quenrel-scan at a time.
#include "cli/ConsoleScan.h"
#include "posix/Fd.h"

namespace quenrel::cli {

// One run at a time: root's runs on this machine, anyone else's for that user. A lock file held
// with flock for the whole run (the system lets it go however the run ends), never followed
// through a link, truncated or removed. QUENREL_SCAN_LOCK names another, for runs that must
// not wait for those of the usual one (tests beside other tests).
// 0 once this run holds the lock, kept in Lock; otherwise the exit code, its message written.
int TakeRunLock(bool Wait, IConsole& Console, Fd& Lock);

}  // namespace quenrel::cli
