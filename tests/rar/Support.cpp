/*
 * Gives the tests whole-file reads and writes, ways to start the archiver or bsdtar, and readers
 * for the tab-separated fixture tables. The Run and Rar overloads all end in RunProgram, while
 * StartRar hands its caller a Child to own. The tables pass from ReadBytes through Lines and Tsv;
 * Manifest then keys cells by column name and EntryNames groups names by archive.
 */
#include "tests/rar/Support.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace fs = std::filesystem;

namespace rartest {

std::string FixturePath(const std::string& Name) { return std::string(RAR_FIXTURES) + "/" + Name; }

Bytes ReadBytes(const std::string& Path)
{
    std::ifstream In(Path, std::ios::binary);
    if (!In) throw std::runtime_error("cannot read " + Path);
    return Bytes(std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>());
}

void WriteBytes(const std::string& Path, const Bytes& Data)
{
    std::ofstream Out(Path, std::ios::binary | std::ios::trunc);
    Out.write(reinterpret_cast<const char*>(Data.data()), static_cast<std::streamsize>(Data.size()));
    // A failed open leaves the stream failed and the write does nothing, so this check covers
    // both.
    if (!Out) throw std::runtime_error("cannot write " + Path);
}

bool Exists(const std::string& Path)
{
    std::error_code Ec;
    // symlink_status looks at the link itself, so a dangling link counts as existing.
    return fs::exists(fs::symlink_status(Path, Ec));
}

void TempDir::Put(const std::string& Name, const Bytes& Data) const
{
    const fs::path P = fs::path(Path()) / Name;
    // For "a/b.txt" folder a must exist first, as ofstream creates none. Name must be relative:
    // joining an absolute path would drop the temporary folder.
    fs::create_directories(P.parent_path());
    WriteBytes(P.string(), Data);
}

std::vector<std::string> TempDir::Names() const
{
    std::vector<std::string> Out;
    for (const auto& E : fs::directory_iterator(Path())) Out.push_back(E.path().filename().string());
    // Directory order is unspecified; sorting lets tests compare against a fixed list.
    std::sort(Out.begin(), Out.end());
    return Out;
}

RunResult Run(const std::vector<std::string>& Argv, const std::string& Cwd)
{
    RunOptions Options;
    Options.Cwd = Cwd;
    return Run(Argv, Options);
}

RunResult Run(const std::vector<std::string>& Argv, const RunOptions& Options)
{
    return quenrel::test::RunProgram(Argv, Options);
}

std::unique_ptr<Child> StartRar(const std::vector<std::string>& Args, const RunOptions& Options, int OutFd)
{
    std::vector<std::string> Argv{RAR_BINARY};
    Argv.insert(Argv.end(), Args.begin(), Args.end());
    return std::unique_ptr<Child>(new Child(Argv, Options, OutFd));
}

RunResult Rar(const std::vector<std::string>& Args, const std::string& Cwd)
{
    RunOptions Options;
    Options.Cwd = Cwd;
    return Rar(Args, Options);
}

RunResult Rar(const std::vector<std::string>& Args, const RunOptions& Options)
{
    std::vector<std::string> Argv{RAR_BINARY};
    Argv.insert(Argv.end(), Args.begin(), Args.end());
    return Run(Argv, Options);
}

std::vector<std::string> Lines(const std::string& Text)
{
    std::vector<std::string> Out;
    std::istringstream In(Text);
    for (std::string L; std::getline(In, L);) {
        // getline leaves the CR of a CR LF in place. A line end at the very end of the text adds
        // no empty line.
        if (!L.empty() && L.back() == '\r') L.pop_back();
        Out.push_back(L);
    }
    return Out;
}

std::vector<std::string> BsdtarList(const std::string& Archive) { return Lines(Run({"bsdtar", "-tf", Archive}).Out); }

std::map<std::string, std::string> BsdtarExtract(const std::string& Archive)
{
    TempDir Dir;
    Run({"bsdtar", "-xf", fs::absolute(Archive).string(), "-C", Dir.Path()});
    std::map<std::string, std::string> Out;
    for (const auto& E : fs::recursive_directory_iterator(Dir.Path())) {
        const std::string Rel = fs::relative(E.path(), Dir.Path()).string();
        // Links are tested first because is_regular_file follows them and would record the
        // target's contents. Folders match neither branch and are left out.
        if (E.is_symlink()) Out[Rel] = "-> " + fs::read_symlink(E.path()).string();
        else if (E.is_regular_file()) {
            const Bytes B = ReadBytes(E.path().string());
            Out[Rel] = std::string(B.begin(), B.end());
        }
    }
    return Out;
}

std::string Slashes(std::string Name)
{
    for (char& C : Name)
        if (C == '\\') C = '/';
    return Name;
}

const std::string& ManifestRow::operator[](const std::string& Key) const
{
    // Static, so the reference returned for a missing column outlives the call.
    static const std::string None;
    const auto It = Fields.find(Key);
    return It == Fields.end() ? None : It->second;
}

namespace {

std::vector<std::vector<std::string>> Tsv(const std::string& Path)
{
    std::vector<std::vector<std::string>> Rows;
    const Bytes B = ReadBytes(Path);
    for (const std::string& Line : Lines(std::string(B.begin(), B.end()))) {
        std::vector<std::string> Cells;
        size_t Start = 0;
        for (size_t Tab; (Tab = Line.find('\t', Start)) != std::string::npos; Start = Tab + 1)
            Cells.push_back(Line.substr(Start, Tab - Start));
        // The rest after the last tab is a cell even when empty, which keeps columns in position.
        Cells.push_back(Line.substr(Start));
        Rows.push_back(Cells);
    }
    return Rows;
}

std::string Unescape(const std::string& S)
{
    std::string Out;
    for (size_t I = 0; I < S.size(); ++I) {
        if (S[I] != '\\' || I + 1 == S.size()) {
            Out += S[I];
            continue;
        }
        const char N = S[++I];
        if (N == 't') Out += '\t';
        else if (N == 'n') Out += '\n';
        else if (N == 'x' && I + 2 < S.size()) {
            Out += static_cast<char>(std::stoi(S.substr(I + 1, 2), nullptr, 16));
            I += 2;
        } else Out += N;
    }
    return Out;
}

}  // namespace

std::vector<ManifestRow> Manifest()
{
    const auto Rows = Tsv(FixturePath("MANIFEST.tsv"));
    std::vector<ManifestRow> Out;
    for (size_t R = 1; R < Rows.size(); ++R) {
        ManifestRow Row;
        // Row 0 names the columns. A short row leaves its last columns unset, which operator[]
        // reads as empty; cells beyond the header are dropped.
        for (size_t C = 0; C < Rows[0].size() && C < Rows[R].size(); ++C) Row.Fields[Rows[0][C]] = Rows[R][C];
        Out.push_back(Row);
    }
    return Out;
}

std::map<std::string, std::vector<std::string>> EntryNames()
{
    const auto Rows = Tsv(FixturePath("ENTRIES.tsv"));
    std::map<std::string, std::vector<std::string>> Out;
    // Cell 0 is the archive and cell 2 the name, so shorter rows are skipped.
    for (size_t R = 1; R < Rows.size(); ++R)
        if (Rows[R].size() > 2) Out[Rows[R][0]].push_back(Unescape(Rows[R][2]));
    return Out;
}

}  // namespace rartest
