#include "cli/posix/StopSignals.h"

#include <signal.h>
#include <unistd.h>

#include <initializer_list>

namespace quenrel::cli {

namespace {

// The signal that asked the run to stop, 0 before: a handler has no argument to reach the run by.
volatile sig_atomic_t StopSignal = 0;

extern "C" void AskToStop(int Signal)
{
    if (StopSignal == 0) StopSignal = Signal;
}

constexpr char StoppedWaiting[] = "quenrel-scan: 等待另一次查杀时被中止，未查杀\n";

extern "C" void StopWaiting(int Signal)
{
    (void)!::write(STDERR_FILENO, StoppedWaiting, sizeof StoppedWaiting - 1);
    ::_exit(128 + Signal);
}

void Catch(void (*Handler)(int))
{
    struct sigaction action {};
    action.sa_handler = Handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) ::sigaction(signal, &action, nullptr);
}

}  // namespace

void CatchStopSignals() { Catch(AskToStop); }

void EndAtOnceOnStop()
{
    Catch(StopWaiting);
    if (StopSignal != 0) StopWaiting(StopSignal);
}

int StopCode() { return StopSignal == 0 ? 0 : 128 + StopSignal; }

}  // namespace quenrel::cli
