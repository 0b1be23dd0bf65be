#pragma once
// Programs run as a test's children (RunProgram: TestSupport.h), and trees of files for them to
// scan, natively.
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/common/LogLines.h"
#include "tests/support/posix/TestSupport.h"

namespace quenrel::test {

// A program started and left running, in a process group of its own as a terminal's
// foreground job is, its standard output a pipe (Out, closed by ReadToEnd), its input /dev/null;
// its standard error a pipe too (Err) when asked for, else this process's own. Environment's
// variables replace this process's own of the same names.
struct Started {
    pid_t Pid = -1;
    int Out = -1;
    int Err = -1;
};
Started StartProgram(const Lines& Argv, const Lines& Environment = {}, bool ErrorPipe = false);
// Everything until the writer closes it; closes Fd.
std::string ReadToEnd(int& Fd);
// What comes through Fd up to and with the first line feed, or until the writer closes it.
std::string ReadLine(int Fd);

// False when this process is root and cannot run a child as another user.
bool CanRunUnprivileged();

// A folder of the test's own; when the children run as another user, it is theirs.
class Tree : public TempFolder {
public:
    void Folder(const std::string& Relative, unsigned Mode = 0755) const;
    // Size bytes of 'x' (sparse beyond 16 MiB), parent folders made as needed.
    void File(const std::string& Relative, uint64_t Size, unsigned Mode = 0644) const;
    // An archive made by the stand-in archiver, holding files of the given names and sizes.
    void Archive(const std::string& Relative, const std::vector<std::pair<std::string, uint64_t>>& Entries) const;
    // Hands everything to the user the children run as.
    void GiveAway() const;
};

std::string ReadFile(const std::string& Path);
unsigned ModeOf(const std::string& Path);        // permission bits, without following a last link
bool PathExists(const std::string& Path);        // without following a last link
Lines ArchiveNames(const std::string& Archive);  // the stand-in's bare listing

}  // namespace quenrel::test
