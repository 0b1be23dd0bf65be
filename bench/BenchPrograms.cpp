// The console programs as black boxes: each started as built, timed side by side with a peer
// started the same way, its exit code checked. Nothing of the scan is linked in, so the same
// figures can be taken of any build of the programs, whatever they do inside.
//   bench_programs pair NAME TARGET ROUNDS EXIT_A EXIT_B A ARGS... :vs: B ARGS...
//       A against B, started by fork and exec with standard input, output and error on
//       /dev/null; one untimed run of each first, then ROUNDS rounds, A first in even rounds and
//       B first in odd ones. Each run must end with its EXIT (a list such as "0" or "0,2"). The
//       figure is the median round's ratio A / B, with that round's two times.
//   bench_programs archivetree DIR FILES ARCHIVES PLANTED CLEAN PLANTED_RAR ENDING
//       FILES empty files in the walk's shape (bench/Tree.h), ARCHIVES of them spread evenly
//       through it as copies of CLEAN, PLANTED of those copies of PLANTED_RAR instead, every
//       archive named with ENDING (".rar", or ".rax" for the same tree with no archive to read)
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "bench/Figures.h"
#include "bench/Tree.h"

namespace fs = std::filesystem;
using namespace quenrel::bench;

namespace {

using Argv = std::vector<std::string>;

// The child's exit code, or -1 when it did not exit (killed, or could not be started: 127).
int Run(const Argv& Args)
{
    const pid_t child = ::fork();
    if (child < 0) return -1;
    if (child == 0) {
        const int null = ::open("/dev/null", O_RDWR);
        for (int fd : {0, 1, 2}) ::dup2(null, fd);
        std::vector<char*> args;
        for (const std::string& a : Args) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        ::execvp(args[0], args.data());
        ::_exit(127);
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0)
        if (errno != EINTR) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::vector<int> ExitCodes(const std::string& List)
{
    std::vector<int> codes;
    std::istringstream in(List);
    for (std::string code; std::getline(in, code, ',');) codes.push_back(std::atoi(code.c_str()));
    return codes;
}

std::string Joined(const Argv& Args)
{
    std::string text;
    for (const std::string& a : Args) text += (text.empty() ? "" : " ") + a;
    return text;
}

// A run that ends otherwise than expected did other work than the one measured: the figure
// would mean nothing, so the benchmark stops there.
bool Expect(const Argv& Args, const std::vector<int>& Codes, int Got)
{
    if (std::find(Codes.begin(), Codes.end(), Got) != Codes.end()) return true;
    std::cerr << "bench_programs: exit " << Got << " (expected one of";
    for (int code : Codes) std::cerr << ' ' << code;
    std::cerr << "): " << Joined(Args) << "\n";
    return false;
}

int Pair(const std::string& Name, const std::string& Target, int Rounds, const std::vector<int>& ExitA,
         const std::vector<int>& ExitB, const Argv& A, const Argv& B)
{
    if (Rounds < 1 || A.empty() || B.empty()) return 2;
    // Untimed: the caches warmed for both, and a wrong exit found before the rounds.
    if (!Expect(A, ExitA, Run(A)) || !Expect(B, ExitB, Run(B))) return 1;
    struct Round {
        double A = 0, B = 0;
        double Ratio() const { return A / B; }
    };
    std::vector<Round> rounds;
    for (int round = 0; round < Rounds; ++round) {
        Round times;
        int codeA = 0, codeB = 0;
        // Nothing a previous run left to write out is paid by the next.
        auto timeA = [&] {
            ::sync();
            times.A = Seconds([&] { codeA = Run(A); });
        };
        auto timeB = [&] {
            ::sync();
            times.B = Seconds([&] { codeB = Run(B); });
        };
        if (round % 2) {
            timeB();
            timeA();
        } else {
            timeA();
            timeB();
        }
        if (!Expect(A, ExitA, codeA) || !Expect(B, ExitB, codeB)) return 1;
        rounds.push_back(times);
    }
    // One round's ratio, never a mean of two, so that the times shown give the figure: with an
    // even number of rounds the upper of the two middle ones.
    std::sort(rounds.begin(), rounds.end(), [](const Round& L, const Round& R) { return L.Ratio() < R.Ratio(); });
    const Round& median = rounds[rounds.size() / 2];
    char figure[200];
    std::snprintf(figure, sizeof figure, "%.3f (median of %d; %.3f s vs %.3f s; rounds %.3f to %.3f)", median.Ratio(),
                  Rounds, median.A, median.B, rounds.front().Ratio(), rounds.back().Ratio());
    Row(Name, figure, Target);
    return 0;
}

int ArchiveTree(const fs::path& Root, unsigned Files, unsigned Archives, unsigned Planted, const fs::path& Clean,
                const fs::path& PlantedRar, const std::string& Ending)
{
    if (Archives == 0 || Archives > Files || Planted > Archives) return 2;
    const unsigned stride = Files / Archives, plantedStride = Planted ? Archives / Planted : 0;
    std::string lastFolder;
    unsigned archives = 0, planted = 0;
    ForEachPlace(TreeShape(Files), '/', [&](const std::string& Folder, unsigned Index) {
        if (Folder != lastFolder) fs::create_directories(Root / Folder);
        lastFolder = Folder;
        const unsigned archive = Index / stride;
        if (Index % stride == stride / 2 && archive < Archives) {
            char name[32];
            std::snprintf(name, sizeof name, "f%06u%s", Index, Ending.c_str());
            const bool plant = plantedStride && archive % plantedStride == plantedStride / 2 && planted < Planted;
            fs::copy_file(plant ? PlantedRar : Clean, Root / Folder / name);
            ++archives;
            planted += plant;
            return;
        }
        // The walk's own names, with no other archive among them.
        std::string name = FileName(Index);
        if (name.compare(name.size() - 4, 4, ".rar") == 0) name.replace(name.size() - 4, 4, ".txt");
        std::ofstream{Root / Folder / name};
    });
    if (archives != Archives || planted != Planted) {
        std::cerr << "bench_programs archivetree: made " << archives << " archives, " << planted << " planted\n";
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    const std::string command = argc > 1 ? argv[1] : "";
    if (command == "pair" && argc >= 10) {
        const Argv rest(argv + 7, argv + argc);
        const auto split = std::find(rest.begin(), rest.end(), ":vs:");
        if (split != rest.end())
            return Pair(argv[2], argv[3], std::atoi(argv[4]), ExitCodes(argv[5]), ExitCodes(argv[6]),
                        Argv(rest.begin(), split), Argv(split + 1, rest.end()));
    }
    if (command == "archivetree" && argc == 9)
        return ArchiveTree(argv[2], static_cast<unsigned>(std::atol(argv[3])),
                           static_cast<unsigned>(std::atol(argv[4])), static_cast<unsigned>(std::atol(argv[5])),
                           argv[6], argv[7], argv[8]);
    std::cerr << "usage: bench_programs pair NAME TARGET ROUNDS EXIT_A EXIT_B A ARGS... :vs: B ARGS...\n"
                 "       bench_programs archivetree DIR FILES ARCHIVES PLANTED CLEAN PLANTED_RAR ENDING\n";
    return 2;
}
