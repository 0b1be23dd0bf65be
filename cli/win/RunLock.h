#pragma once
// One run of quenrel-cli at a time on this computer.
#include <windows.h>

#include <string>

#include "cli/ConsoleScan.h"

namespace quenrel::cli {

// One run at a time on this computer, whoever starts it: a named mutex, owned for the whole
// run. The system lets it go however the run ends; a mutex left by a run that ended without
// letting go (WAIT_ABANDONED) is owned all the same. Global\ reaches across sessions (a
// scheduled task's and a logged-on user's), Local\ where Global\ cannot be made.
// QUENREL_SCAN_LOCK names another, for runs that must not wait for those of the usual one.
class RunLock {
public:
    RunLock() = default;
    RunLock(const RunLock&) = delete;
    RunLock& operator=(const RunLock&) = delete;
    ~RunLock();
    // 0 once this run owns the lock; otherwise the exit code, its message written. A wait
    // ends when the console's events ask the run to stop.
    int Take(bool Wait, IConsole& Console);

private:
    // Every user may wait on it: a run of a standard user's must see a scheduled task's, and the
    // other way round. Only the system and administrators get more.
    static HANDLE Open(const std::wstring& Name);
    int Own();

    HANDLE Mutex_ = nullptr;
    bool Owned_ = false;
};

}  // namespace quenrel::cli
