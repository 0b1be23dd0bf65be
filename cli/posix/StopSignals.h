#pragma once
// The signals that ask quenrel-scan to stop: SIGINT, SIGTERM, SIGHUP (a terminal closed) and
// SIGPIPE (a reader of standard output gone).

namespace quenrel::cli {

// From now on each asks the run to stop: the scan stops at its next safe point, the running
// archiver (in a process group of its own, so a terminal's Ctrl+C misses it) is not
// interrupted, and the listing is still removed.
void CatchStopSignals();

// While the run waits for another to end it has started nothing and holds nothing but its
// lock: from now on a stop ends it at once, from the handler itself, so that no signal can
// come between a look at the stop and the wait; a stop asked already ends it here.
void EndAtOnceOnStop();

// 0 until a signal asked the run to stop; then the exit code it ends with, 128 and the signal.
int StopCode();

}  // namespace quenrel::cli
