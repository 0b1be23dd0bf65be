#pragma once
// Files, processes and bsdtar for the native tests.
#include <sys/types.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Writer.h"

namespace rartest {

using Bytes = std::vector<uint8_t>;

std::string FixturePath(const std::string& Name);
Bytes ReadBytes(const std::string& Path);
void WriteBytes(const std::string& Path, const Bytes& Data);
bool Exists(const std::string& Path);

// A folder of its own under the system's temporary folder, removed with everything in it.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& Path() const { return Path_; }
    std::string operator/(const std::string& Name) const { return Path_ + "/" + Name; }
    // Puts a file there, creating its folders.
    void Put(const std::string& Name, const Bytes& Data) const;
    std::vector<std::string> Names() const;  // top level only

private:
    std::string Path_;
};

struct RunResult {
    int Exit = -1;
    std::string Out, Err;
    bool TimedOut = false;  // then it was killed
};

struct RunOptions {
    std::string Cwd = ".";
    bool AsUser = false;  // run with only this user and group, no supplementary groups
    uid_t Uid = 0;
    gid_t Gid = 0;
    int TimeoutSeconds = 0;  // 0: wait as long as it takes
    std::vector<std::pair<std::string, std::string>> Env;  // set in the child's environment
};

// Runs a program in Cwd and waits for it to end. Standard input is a pipe that stays open and
// empty while the program runs, so a program that reads it would never end.
RunResult Run(const std::vector<std::string>& Argv, const std::string& Cwd = ".");
RunResult Run(const std::vector<std::string>& Argv, const RunOptions& Options);
RunResult Rar(const std::vector<std::string>& Args, const std::string& Cwd = ".");
RunResult Rar(const std::vector<std::string>& Args, const RunOptions& Options);

// A program left running while the test acts, its standard error read as it comes. Standard
// output goes to OutFd when given (the child gets its own copy), else to a file read at the end.
class Child {
public:
    Child(const std::vector<std::string>& Argv, const RunOptions& Options, int OutFd = -1);
    ~Child();  // kills it if it still runs
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    pid_t Pid() const { return Pid_; }
    // Until its standard error holds Text; false when it ended or the time ran out first.
    bool WaitForErr(const std::string& Text, int TimeoutSeconds);
    // Until it ends; killed, and TimedOut, after TimeoutSeconds.
    RunResult Wait(int TimeoutSeconds);

private:
    bool ReadErr(int TimeoutMs);
    pid_t Pid_ = -1;
    int OutFd_ = -1, ErrRead_ = -1, InWrite_ = -1, Life_ = -1;
    std::string Err_;
    bool Ended_ = false;
};
std::unique_ptr<Child> StartRar(const std::vector<std::string>& Args, const RunOptions& Options, int OutFd = -1);

std::vector<std::string> Lines(const std::string& Text);  // LF or CR LF
std::vector<std::string> BsdtarList(const std::string& Archive);
// Extracted regular files and links: path -> contents (links: "-> target").
std::map<std::string, std::string> BsdtarExtract(const std::string& Archive);
std::string Slashes(std::string Name);  // '\' -> '/'

struct ManifestRow {
    std::map<std::string, std::string> Fields;
    const std::string& operator[](const std::string& Key) const;
};
std::vector<ManifestRow> Manifest();
// ENTRIES.tsv names per archive, unescaped, in header order.
std::map<std::string, std::vector<std::string>> EntryNames();

} // namespace rartest
