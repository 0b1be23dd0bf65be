#pragma once
// What the native tests share: a folder of a test's own and waiting (SharedSupport.h), and
// programs run as its children with their output and exit code.
#include <sys/types.h>

#include <string>
#include <vector>

#include "tests/support/SharedSupport.h"

namespace quenrel::test {

struct RunOptions {
    std::string Cwd = ".";
    std::vector<std::string> Environment;  // "NAME=value", replacing this process's own of that name
    bool AsUnprivileged = false;           // as UnprivilegedUser() when that differs from this process's user
    bool AsUser = false;                   // as Uid and Gid alone, no supplementary groups
    uid_t Uid = 0;
    gid_t Gid = 0;
    bool StderrOnTerminal = false, StdoutOnTerminal = false;
    int TimeoutSeconds = 120;         // killed then; 0: waited for as long as it takes
    unsigned long OpenFileLimit = 0;  // as `ulimit -n` (soft and hard) in the child when not 0
};

struct RunResult {
    int Exit = -1;          // 128 + the signal when one ended it
    bool TimedOut = false;  // killed at the timeout
    std::string Out, Err;
    std::string Terminal;  // what reached the terminal, when one was asked for
};

// Runs Argv[0] (a path, or a name looked up in PATH) and waits for it to end or for the
// timeout. Standard input is a pipe that stays open and empty while it runs: a program that
// reads it would never end.
RunResult RunProgram(const std::vector<std::string>& Argv, const RunOptions& Options = {});

// A program left running while the test acts, its standard error read as it comes. Standard
// output goes to OutFd when given (the child gets its own copy), else to a file read at the
// end; standard input as RunProgram gives it. The options' terminals and timeout do not apply.
class Child {
public:
    Child(const std::vector<std::string>& Argv, const RunOptions& Options, int OutFd = -1);
    ~Child();  // kills it if it still runs
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    pid_t Pid() const { return Pid_; }
    // Until its standard error holds Text; false when it ended or the time ran out first.
    bool WaitForErr(const std::string& Text, int TimeoutSeconds);
    // Until it ends; killed, and TimedOut, after TimeoutSeconds (at once when negative).
    RunResult Wait(int TimeoutSeconds);

private:
    bool ReadErr(int TimeoutMs);
    pid_t Pid_ = -1;
    int OutFd_ = -1, ErrRead_ = -1, InWrite_ = -1, Life_ = -1;
    std::string Err_;
    bool Ended_ = false;
};

// This process's environment with Environment's variables ("NAME=value") in place of its own
// of those names: what the children are given.
std::vector<std::string> MergedEnvironment(const std::vector<std::string>& Environment);

// Root cannot be stopped by permissions: as root, children that must meet them run as nobody
// (65534). Otherwise this process's own user.
uid_t UnprivilegedUser();

}  // namespace quenrel::test
