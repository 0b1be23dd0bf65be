#include "Support.h"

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

Bytes ReadBytes(const std::string& Path) {
    std::ifstream In(Path, std::ios::binary);
    if (!In) throw std::runtime_error("cannot read " + Path);
    return Bytes(std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>());
}

void WriteBytes(const std::string& Path, const Bytes& Data) {
    std::ofstream Out(Path, std::ios::binary | std::ios::trunc);
    Out.write(reinterpret_cast<const char*>(Data.data()), static_cast<std::streamsize>(Data.size()));
    if (!Out) throw std::runtime_error("cannot write " + Path);
}

bool Exists(const std::string& Path) {
    std::error_code Ec;
    return fs::exists(fs::symlink_status(Path, Ec));
}

TempDir::TempDir() {
    std::string Template = (fs::temp_directory_path() / "rar-test-XXXXXX").string();
    if (!::mkdtemp(&Template[0])) throw std::runtime_error("mkdtemp failed");
    Path_ = Template;
}

TempDir::~TempDir() {
    std::error_code Ec;
    fs::remove_all(Path_, Ec);
}

void TempDir::Put(const std::string& Name, const Bytes& Data) const {
    const fs::path P = fs::path(Path_) / Name;
    fs::create_directories(P.parent_path());
    WriteBytes(P.string(), Data);
}

std::vector<std::string> TempDir::Names() const {
    std::vector<std::string> Out;
    for (const auto& E : fs::directory_iterator(Path_)) Out.push_back(E.path().filename().string());
    std::sort(Out.begin(), Out.end());
    return Out;
}

namespace {

std::string Slurp(int Fd) {
    std::string S;
    char Buf[65536];
    ::lseek(Fd, 0, SEEK_SET);
    for (ssize_t N; (N = ::read(Fd, Buf, sizeof Buf)) > 0;) S.append(Buf, static_cast<size_t>(N));
    return S;
}

int TempFd() {
    char Name[] = "/tmp/rar-test-out-XXXXXX";
    const int Fd = ::mkstemp(Name);
    ::unlink(Name);
    return Fd;
}

} // namespace

RunResult Run(const std::vector<std::string>& Argv, const std::string& Cwd) {
    RunOptions Options;
    Options.Cwd = Cwd;
    return Run(Argv, Options);
}

namespace {

// In the child, after fork: the descriptors in place, the user and the environment set, then exec.
[[noreturn]] void Exec(const std::vector<std::string>& Argv, const RunOptions& Options, int In, int Out, int Err,
                       int Life) {
    ::dup2(In, 0);
    ::dup2(Out, 1);
    ::dup2(Err, 2);
    ::fcntl(Life, F_SETFD, 0);
    if (Options.AsUser &&
        (::setgroups(0, nullptr) != 0 || ::setgid(Options.Gid) != 0 || ::setuid(Options.Uid) != 0))
        ::_exit(126);
    if (::chdir(Options.Cwd.c_str()) != 0) ::_exit(127);
    for (const auto& E : Options.Env) ::setenv(E.first.c_str(), E.second.c_str(), 1);
    std::vector<char*> Args;
    for (const auto& A : Argv) Args.push_back(const_cast<char*>(A.c_str()));
    Args.push_back(nullptr);
    ::execvp(Args[0], Args.data());
    ::_exit(127);
}

int ExitOf(int Status) { return WIFEXITED(Status) ? WEXITSTATUS(Status) : 128 + WTERMSIG(Status); }

} // namespace

RunResult Run(const std::vector<std::string>& Argv, const RunOptions& Options) {
    const int OutFd = TempFd(), ErrFd = TempFd();
    // The child holds Life's write end until it ends, which is what the timeout waits for.
    int In[2], Life[2];
    if (OutFd < 0 || ErrFd < 0 || ::pipe(In) != 0 || ::pipe2(Life, O_CLOEXEC) != 0)
        throw std::runtime_error("cannot set up a child");
    const pid_t Pid = ::fork();
    if (Pid == 0) {
        ::close(In[1]);
        Exec(Argv, Options, In[0], OutFd, ErrFd, Life[1]);
    }
    ::close(In[0]);
    ::close(Life[1]);
    RunResult R;
    if (Options.TimeoutSeconds > 0) {
        pollfd Wait{Life[0], POLLIN, 0};
        int Ready;
        while ((Ready = ::poll(&Wait, 1, Options.TimeoutSeconds * 1000)) < 0 && errno == EINTR) {
        }
        if (Ready == 0) {
            R.TimedOut = true;
            ::kill(Pid, SIGKILL);
        }
    }
    int Status = 0;
    ::waitpid(Pid, &Status, 0);
    ::close(In[1]);
    ::close(Life[0]);
    R.Exit = ExitOf(Status);
    R.Out = Slurp(OutFd);
    R.Err = Slurp(ErrFd);
    ::close(OutFd);
    ::close(ErrFd);
    return R;
}

Child::Child(const std::vector<std::string>& Argv, const RunOptions& Options, int OutFd) {
    OutFd_ = OutFd >= 0 ? -1 : TempFd();
    int In[2], Err[2], Life[2];
    if ((OutFd < 0 && OutFd_ < 0) || ::pipe(In) != 0 || ::pipe2(Err, O_CLOEXEC) != 0 || ::pipe2(Life, O_CLOEXEC) != 0)
        throw std::runtime_error("cannot set up a child");
    Pid_ = ::fork();
    if (Pid_ == 0) {
        ::close(In[1]);
        Exec(Argv, Options, In[0], OutFd >= 0 ? OutFd : OutFd_, Err[1], Life[1]);
    }
    ::close(In[0]);
    ::close(Err[1]);
    ::close(Life[1]);
    InWrite_ = In[1];
    ErrRead_ = Err[0];
    Life_ = Life[0];
}

Child::~Child() {
    if (!Ended_) Wait(-1);
    for (int Fd : {OutFd_, ErrRead_, InWrite_, Life_})
        if (Fd >= 0) ::close(Fd);
}

// Reads what standard error has, waiting up to TimeoutMs for some; false at its end.
bool Child::ReadErr(int TimeoutMs) {
    pollfd P{ErrRead_, POLLIN, 0};
    if (::poll(&P, 1, TimeoutMs) <= 0) return true;
    char Buf[4096];
    const ssize_t N = ::read(ErrRead_, Buf, sizeof Buf);
    if (N <= 0) return false;
    Err_.append(Buf, static_cast<size_t>(N));
    return true;
}

bool Child::WaitForErr(const std::string& Text, int TimeoutSeconds) {
    const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(TimeoutSeconds);
    while (Err_.find(Text) == std::string::npos) {
        const auto Left = std::chrono::duration_cast<std::chrono::milliseconds>(Deadline - std::chrono::steady_clock::now());
        if (Left.count() <= 0 || !ReadErr(static_cast<int>(Left.count()))) return Err_.find(Text) != std::string::npos;
    }
    return true;
}

// TimeoutSeconds < 0: killed at once.
RunResult Child::Wait(int TimeoutSeconds) {
    RunResult R;
    const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(TimeoutSeconds < 0 ? 0 : TimeoutSeconds);
    // Standard error is drained meanwhile, so that the child never waits on it.
    for (bool Open = true;;) {
        const auto Left = std::chrono::duration_cast<std::chrono::milliseconds>(Deadline - std::chrono::steady_clock::now());
        if (TimeoutSeconds < 0 || Left.count() <= 0) {
            R.TimedOut = TimeoutSeconds >= 0;
            ::kill(Pid_, SIGKILL);
            break;
        }
        pollfd P[2] = {{Life_, POLLIN, 0}, {Open ? ErrRead_ : -1, POLLIN, 0}};
        if (::poll(P, 2, static_cast<int>(Left.count())) < 0 && errno != EINTR) break;
        if (P[0].revents) break;
        if (P[1].revents) Open = ReadErr(0);
    }
    int Status = 0;
    ::waitpid(Pid_, &Status, 0);
    Ended_ = true;
    while (ReadErr(0)) {
        pollfd P{ErrRead_, POLLIN, 0};
        if (::poll(&P, 1, 0) <= 0) break;
    }
    R.Exit = ExitOf(Status);
    if (OutFd_ >= 0) R.Out = Slurp(OutFd_);
    R.Err = Err_;
    return R;
}

std::unique_ptr<Child> StartRar(const std::vector<std::string>& Args, const RunOptions& Options, int OutFd) {
    std::vector<std::string> Argv{RAR_BINARY};
    Argv.insert(Argv.end(), Args.begin(), Args.end());
    return std::unique_ptr<Child>(new Child(Argv, Options, OutFd));
}

RunResult Rar(const std::vector<std::string>& Args, const std::string& Cwd) {
    RunOptions Options;
    Options.Cwd = Cwd;
    return Rar(Args, Options);
}

RunResult Rar(const std::vector<std::string>& Args, const RunOptions& Options) {
    std::vector<std::string> Argv{RAR_BINARY};
    Argv.insert(Argv.end(), Args.begin(), Args.end());
    return Run(Argv, Options);
}

std::vector<std::string> Lines(const std::string& Text) {
    std::vector<std::string> Out;
    std::istringstream In(Text);
    for (std::string L; std::getline(In, L);) {
        if (!L.empty() && L.back() == '\r') L.pop_back();
        Out.push_back(L);
    }
    return Out;
}

std::vector<std::string> BsdtarList(const std::string& Archive) {
    return Lines(Run({"bsdtar", "-tf", Archive}).Out);
}

std::map<std::string, std::string> BsdtarExtract(const std::string& Archive) {
    TempDir Dir;
    Run({"bsdtar", "-xf", fs::absolute(Archive).string(), "-C", Dir.Path()});
    std::map<std::string, std::string> Out;
    for (const auto& E : fs::recursive_directory_iterator(Dir.Path())) {
        const std::string Rel = fs::relative(E.path(), Dir.Path()).string();
        if (E.is_symlink()) Out[Rel] = "-> " + fs::read_symlink(E.path()).string();
        else if (E.is_regular_file()) {
            const Bytes B = ReadBytes(E.path().string());
            Out[Rel] = std::string(B.begin(), B.end());
        }
    }
    return Out;
}

std::string Slashes(std::string Name) {
    for (char& C : Name)
        if (C == '\\') C = '/';
    return Name;
}

const std::string& ManifestRow::operator[](const std::string& Key) const {
    static const std::string None;
    const auto It = Fields.find(Key);
    return It == Fields.end() ? None : It->second;
}

namespace {

std::vector<std::vector<std::string>> Tsv(const std::string& Path) {
    std::vector<std::vector<std::string>> Rows;
    const Bytes B = ReadBytes(Path);
    for (const std::string& Line : Lines(std::string(B.begin(), B.end()))) {
        std::vector<std::string> Cells;
        size_t Start = 0;
        for (size_t Tab; (Tab = Line.find('\t', Start)) != std::string::npos; Start = Tab + 1)
            Cells.push_back(Line.substr(Start, Tab - Start));
        Cells.push_back(Line.substr(Start));
        Rows.push_back(Cells);
    }
    return Rows;
}

std::string Unescape(const std::string& S) {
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

} // namespace

std::vector<ManifestRow> Manifest() {
    const auto Rows = Tsv(FixturePath("MANIFEST.tsv"));
    std::vector<ManifestRow> Out;
    for (size_t R = 1; R < Rows.size(); ++R) {
        ManifestRow Row;
        for (size_t C = 0; C < Rows[0].size() && C < Rows[R].size(); ++C) Row.Fields[Rows[0][C]] = Rows[R][C];
        Out.push_back(Row);
    }
    return Out;
}

std::map<std::string, std::vector<std::string>> EntryNames() {
    const auto Rows = Tsv(FixturePath("ENTRIES.tsv"));
    std::map<std::string, std::vector<std::string>> Out;
    for (size_t R = 1; R < Rows.size(); ++R)
        if (Rows[R].size() > 2) Out[Rows[R][0]].push_back(Unescape(Rows[R][2]));
    return Out;
}

} // namespace rartest
