#pragma once
#include <cstdint>
#include <string>

#include "Ports.h"

namespace quenrel {

// Longest command line the runner takes; a longer one is refused, never cut short, since a
// shortened command could name another file.
constexpr size_t MaxCommandLine = 512;

// Starts CommandLine as a child with a new console of its own, shown per ShowState, and waits
// for it to end. The child's standard input is the null device, so a child that asks a question
// reads end-of-file instead of waiting forever in its hidden console. Returns the exit code as
// a signed value, or -1 when the child cannot be started.
int32_t RunCommandWait(const std::string& CommandLine, uint16_t ShowState);

// The same with the child's standard output in OutputFile, created or truncated before the
// child starts; when it cannot be, OutputError gets the system's error code and no child runs.
int32_t RunCommandWaitToFile(const std::string& CommandLine, uint16_t ShowState, const std::string& OutputFile,
                             uint32_t& OutputError);

class CommandRunner : public ICommandRunner {
public:
    int32_t RunCommandWait(const std::string& CommandLine, uint16_t ShowState) override
    {
        return quenrel::RunCommandWait(CommandLine, ShowState);
    }
    int32_t RunCommandWaitToFile(const std::string& CommandLine, uint16_t ShowState, const std::string& OutputFile,
                                 uint32_t& OutputError) override
    {
        return quenrel::RunCommandWaitToFile(CommandLine, ShowState, OutputFile, OutputError);
    }
};

} // namespace quenrel
