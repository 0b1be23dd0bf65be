#pragma once
// Ctrl+C, Ctrl+Break and the console closing: each asks the run to stop at its next safe point;
// a running archiver, in a console of its own, is not interrupted.
#include <windows.h>

namespace quenrel::cli {

// Starts taking the console's events; before it, they end the process.
void CatchConsoleEvents();

// 0 until an event asked the run to stop; then the exit code it ends with.
int StopCode();

// Set once an event asked the run to stop, for a wait for another run; null when it could
// not be made.
HANDLE StopEvent();

// The scan has stopped and its listing is removed: a console closing may end the process now.
void RunHasEnded();

}  // namespace quenrel::cli
