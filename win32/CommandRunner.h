#pragma once
#include <cstdint>
#include <string>

#include "scan/Ports.h"

namespace quenrel {

// Longest command line the window's runner takes; a longer one is refused, never cut short,
// since a shortened command could name another file.
constexpr size_t MaxCommandLine = 512;
// The longest CreateProcessW takes, its terminating null aside: the console programs' limit.
constexpr size_t MaxSystemCommandLine = 32766;

// Starts CommandLine as a child with a new console of its own, shown per ShowState, and waits
// for it to end. The child's standard input is the null device, so a child that asks a question
// reads end-of-file instead of waiting forever in its hidden console. Returns the exit code as
// a signed value, or -1 when the child cannot be started.
int32_t RunCommandWait(const std::string& CommandLine, uint16_t ShowState);

// The same with the child's standard output in OutputFile, created or truncated before the
// child starts; when it cannot be, OutputError gets the system's error code and no child runs.
int32_t RunCommandWaitToFile(const std::string& CommandLine, uint16_t ShowState, const std::string& OutputFile,
                             uint32_t& OutputError);

// The command line for a program and its arguments, as the archiver's callers have always
// written it: "rar.exe vb "A"", "rar.exe d -sm30000 -sl48000 -@ -- "A" "E"". Names go in double
// quotes as they are, and so does a switch with a blank in it; empty when an argument cannot be
// carried intact (a quote or a control character), since the child would then read other arguments.
std::string CommandLineFor(const Command& Cmd);

// The core's runner: every child hidden, each command line built by CommandLineFor and refused
// when longer than MaxLine characters.
class CommandRunner : public ICommandRunner {
public:
    explicit CommandRunner(size_t MaxLine = MaxCommandLine) : MaxLine_(MaxLine) {}
    int32_t Run(const Command& Cmd) override;
    int32_t RunToFile(const Command& Cmd, const std::string& OutputFile, uint32_t& OutputError) override;
    bool CanPass(const Command& Cmd) const override;

private:
    size_t MaxLine_;
};

}  // namespace quenrel
