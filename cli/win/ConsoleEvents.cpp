#include "cli/win/ConsoleEvents.h"

#include "cli/ExitCode.h"

namespace quenrel::cli {

namespace {

// Set on the handler's own thread: a handler routine has no argument to reach the run by.
volatile LONG StopAsked = 0;
HANDLE Asked = nullptr;  // set with StopAsked
HANDLE Ended = nullptr;  // set once the scan has stopped and the listing is removed

BOOL WINAPI OnConsoleEvent(DWORD Event)
{
    switch (Event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
        InterlockedCompareExchange(&StopAsked, StoppedByInterrupt, 0);
        if (Asked) SetEvent(Asked);
        return TRUE;
    case CTRL_CLOSE_EVENT:
    case CTRL_SHUTDOWN_EVENT:
        // The process ends as soon as this returns: the scan gets the few seconds the system
        // allows to finish its archiver run and remove its listing.
        InterlockedCompareExchange(&StopAsked, StoppedByInterrupt - 1, 0);
        if (Asked) SetEvent(Asked);
        if (Ended) WaitForSingleObject(Ended, 4500);
        return TRUE;
    default:
        // A logoff is any user's, not necessarily the one this run belongs to (a scheduled
        // task's): it stops nothing.
        return FALSE;
    }
}

}  // namespace

void CatchConsoleEvents()
{
    Asked = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    Ended = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

int StopCode() { return static_cast<int>(StopAsked); }

HANDLE StopEvent() { return Asked; }

void RunHasEnded()
{
    if (Ended) SetEvent(Ended);
}

}  // namespace quenrel::cli
