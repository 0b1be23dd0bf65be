// The POSIX side natively: the walk against find, the archive check's cost per archive, and
// a whole program run timed once.
//   bench_posix walk DIR ROUNDS                  RunScan over PosixDisk against find on DIR
//   bench_posix archives DIR CLEAN INFECTED COUNT the archive check with the real runner and
//                                                archiver, against a fork and exec of /bin/true
//   bench_posix many DIR CLEAN INFECTED COUNT EVERY
//                                                COUNT copies of CLEAN in folders of 100 under DIR,
//                                                one in EVERY a copy of INFECTED instead
//   bench_posix once NAME ARCHIVES PROGRAM ARGS...
//                                                PROGRAM run once, its output to /dev/null: the time
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>

#include "bench/Figures.h"
#include "bench/QuietRunner.h"
#include "posix/PosixDisk.h"
#include "posix/PosixRunner.h"
#include "scan/Scanner.h"

namespace fs = std::filesystem;
using namespace quenrel;
using namespace quenrel::bench;

namespace {

class QuietOutput : public IScanOutput {
public:
    void AppendLog(const std::string& Line) override
    {
        ++Lines;
        Cleaned += Line.rfind("已清理:", 0) == 0;
    }
    void SetCurrentFile(const std::string&) override {}
    void ProcessMessages() override {}
    size_t Lines = 0, Cleaned = 0;
};

// Waits for a child started by fork and exec with its output on /dev/null; its exit code.
int ForkExec(const std::vector<std::string>& Argv)
{
    const pid_t child = ::fork();
    if (child == 0) {
        const int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, 0);
        ::dup2(null, 1);
        std::vector<char*> args;
        for (const std::string& a : Argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        ::execv(args[0], args.data());
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string Find()
{
    for (const char* path : {"/usr/bin/find", "/bin/find"})
        if (::access(path, X_OK) == 0) return path;
    return "find";
}

int Walk(const std::string& Dir, int Rounds)
{
    if (Rounds < 1) return 2;
    const std::string listing = (fs::temp_directory_path() / "quenrel-bench-listing").string();
    {
        std::ofstream(listing.c_str());
    }
    PosixDisk disk;
    QuietOutput output;
    QuietRunner runner;
    int32_t cleaned = 0;
    const ScanServices scan{disk, output, runner, listing, true, {}};
    ScanState state{cleaned};
    const std::vector<std::string> find = {Find(), Dir, "-type", "f", "-name", "*.dll", "-o", "-name", "*.rar"};
    std::vector<double> ratios, walks, finds;
    uint64_t files = 0;
    for (int round = 0; round < Rounds; ++round) {
        double walk = 0, bare = 0;
        // Alternating which goes first, so neither always meets a warmer cache.
        if (round % 2) bare = Seconds([&] { ForkExec(find); });
        walk = Seconds([&] { RunScan(scan, state, {Dir}); });
        if (!(round % 2)) bare = Seconds([&] { ForkExec(find); });
        files = state.Tally.Files;
        ratios.push_back(walk / bare);
        walks.push_back(walk);
        finds.push_back(bare);
    }
    fs::remove(listing);
    const size_t median = MedianRound(ratios);
    char figure[200];
    std::snprintf(figure, sizeof figure, "%.3f (median of %d; %.3f s vs %.3f s; %s; %llu files matched)",
                  ratios[median], Rounds, walks[median], finds[median], Spread(ratios).c_str(),
                  static_cast<unsigned long long>(files));
    Row("walk: RunScan over PosixDisk / find -type f -name '*.dll' -o -name '*.rar' (native)", figure, "<= 1.2");
    return 0;
}

int Archives(const std::string& Dir, const std::string& Clean, const std::string& Infected, unsigned Count)
{
    fs::create_directories(Dir);
    PosixDisk disk;
    QuietOutput output;
    PosixRunner runner(&disk);
    int32_t cleaned = 0;
    // The archiver runs in the archive's folder, entered by the descriptor the walk holds: the
    // folder's listing is held open here as the walk would.
    const std::unique_ptr<IDirListing> held = disk.List(Dir + "/");
    if (!held) return 1;
    const std::string listing = Dir + "/listing";
    const ScanServices scan{disk, output, runner, listing, false, {}};
    ScanState state{cleaned};
    double trueTime = 0, clean = 0, infected = 0;
    const unsigned pairs = Count / 2;
    for (unsigned i = 0; i < pairs; ++i) {
        const std::string c = Dir + "/c" + std::to_string(i) + ".rar", d = Dir + "/d" + std::to_string(i) + ".rar";
        fs::copy_file(Clean, c, fs::copy_options::overwrite_existing);
        fs::copy_file(Infected, d, fs::copy_options::overwrite_existing);
        // Interleaved, so a slow stretch of the machine weighs on every figure alike.
        trueTime += Seconds([&] { ForkExec({"/bin/true"}); });
        clean += Seconds([&] { CheckArchive(scan, state, c); });
        infected += Seconds([&] { CheckArchive(scan, state, d); });
    }
    if (output.Cleaned != pairs) {
        std::cerr << "bench_posix archives: " << output.Cleaned << " of " << pairs << " entries deleted\n";
        return 1;
    }
    const double n = pairs;
    auto ms = [](double Seconds) { return Format("%.2f ms", Seconds * 1000); };
    const std::string what = " (" + std::to_string(pairs) + " archives, native)";
    Row("archive check, no lpk.dll inside: listing child and reading" + what,
        ms(clean / n) + " = " + Format("%.1f", clean / trueTime) + " x fork and exec of /bin/true (" +
            ms(trueTime / n) + ")",
        "< 3 ms");
    Row("archive check, one lpk.dll deleted: 2 children" + what,
        ms(infected / n) + " = " + Format("%.1f", infected / trueTime) + " x /bin/true", "-");
    return 0;
}

int Many(const std::string& Dir, const std::string& Clean, const std::string& Infected, unsigned Count, unsigned Every)
{
    for (unsigned i = 0; i < Count; ++i) {
        char folder[16];
        std::snprintf(folder, sizeof folder, "/d%03u", i / 100);
        if (i % 100 == 0) fs::create_directories(Dir + folder);
        fs::copy_file(i % Every == Every / 2 ? Infected : Clean, Dir + folder + "/a" + std::to_string(i) + ".rar");
    }
    return 0;
}

int Once(const std::string& Name, unsigned Archives, const std::vector<std::string>& Argv)
{
    int exit = 0;
    ::sync();
    const double seconds = Seconds([&] { exit = ForkExec(Argv); });
    char figure[160];
    std::snprintf(figure, sizeof figure, "%.1f s (%.2f ms per archive; exit %d)", seconds, seconds * 1000 / Archives,
                  exit);
    Row(Name, figure, "-");
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    const std::string command = argc > 1 ? argv[1] : "";
    if (command == "walk" && argc == 4) return Walk(argv[2], std::atoi(argv[3]));
    if (command == "archives" && argc == 6)
        return Archives(argv[2], argv[3], argv[4], static_cast<unsigned>(std::atol(argv[5])));
    if (command == "many" && argc == 7)
        return Many(argv[2], argv[3], argv[4], static_cast<unsigned>(std::atol(argv[5])),
                    static_cast<unsigned>(std::atol(argv[6])));
    if (command == "once" && argc >= 5)
        return Once(argv[2], static_cast<unsigned>(std::atol(argv[3])),
                    std::vector<std::string>(argv + 4, argv + argc));
    std::cerr << "usage: bench_posix walk DIR ROUNDS | archives DIR CLEAN INFECTED COUNT\n"
                 "       bench_posix many DIR CLEAN INFECTED COUNT EVERY | once NAME ARCHIVES PROGRAM ARGS...\n";
    return 2;
}
