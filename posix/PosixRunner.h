#pragma once
#include <string>

#include "scan/Ports.h"

namespace quenrel {

class PosixDisk;

// Children started with posix_spawn, never through a shell: argv is the program, the words and
// the names, each passed as it is. Standard input and error are /dev/null, so a child that asks
// a question reads end-of-file; standard output is /dev/null or the output file. A command with
// a Folder runs in that folder, entered by the descriptor the disk walks it by.
class PosixRunner : public ICommandRunner {
public:
    // A program is looked for beside this one first (the archiver built with it), then in the
    // folders of PATH that are full paths: a child may run in a folder of the share, and a
    // relative entry ("." or an empty one) would take a program planted there.
    explicit PosixRunner(PosixDisk* Disk = nullptr);
    int32_t Run(const Command& Cmd) override;
    int32_t RunToFile(const Command& Cmd, const std::string& OutputFile, uint32_t& OutputError) override;
    // Within the system's limit on a new program's arguments and environment together, with
    // room to spare, and no argument longer than Linux takes one to be.
    bool CanPass(const Command& Cmd) const override;
    // Where Program is found, as a full path; empty when it is nowhere it is looked for.
    std::string ProgramPath(const std::string& Program) const;
    const std::string& OwnFolder() const { return OwnFolder_; }

private:
    int32_t Spawn(const Command& Cmd, int Output);
    PosixDisk* Disk_;
    std::string OwnFolder_;  // ends in '/', empty when unknown
};

}  // namespace quenrel
