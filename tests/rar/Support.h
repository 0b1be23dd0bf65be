#pragma once
// Files, processes and bsdtar for the native tests.
#include <sys/types.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/posix/TestSupport.h"
#include "tests/rar/Writer.h"

namespace rartest {

using Bytes = std::vector<uint8_t>;

std::string FixturePath(const std::string& Name);
Bytes ReadBytes(const std::string& Path);
void WriteBytes(const std::string& Path, const Bytes& Data);
bool Exists(const std::string& Path);

// A folder of its own, removed with everything in it.
class TempDir : public quenrel::test::TempFolder {
public:
    // Puts a file there, creating its folders.
    void Put(const std::string& Name, const Bytes& Data) const;
    std::vector<std::string> Names() const;  // top level only
};

using quenrel::test::Child;
using quenrel::test::RunOptions;
using quenrel::test::RunResult;

// Runs a program in Cwd and waits for it to end (RunProgram).
RunResult Run(const std::vector<std::string>& Argv, const std::string& Cwd = ".");
RunResult Run(const std::vector<std::string>& Argv, const RunOptions& Options);
RunResult Rar(const std::vector<std::string>& Args, const std::string& Cwd = ".");
RunResult Rar(const std::vector<std::string>& Args, const RunOptions& Options);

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

}  // namespace rartest
