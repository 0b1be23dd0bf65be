// Exchanges two names again and again until told to stop (SIGTERM): what a user of a share
// does to turn a folder the scan is in, or a file it has listed, into something else.
// Usage: swapper A B. Prints "ready" once the first exchange is done; exits 0 when stopped.
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>  // renameat2
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

volatile sig_atomic_t Stop = 0;

void OnTerm(int) { Stop = 1; }

bool Exchange(const char* A, const char* B)
{
    while (::renameat2(AT_FDCWD, A, AT_FDCWD, B, RENAME_EXCHANGE) != 0)
        if (errno != EINTR) return false;
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: swapper A B\n");
        return 2;
    }
    struct sigaction action {};
    action.sa_handler = OnTerm;
    ::sigaction(SIGTERM, &action, nullptr);
    if (!Exchange(argv[1], argv[2])) {
        std::fprintf(stderr, "swapper: %s\n", std::strerror(errno));
        return 1;
    }
    std::printf("ready\n");
    std::fflush(stdout);
    // A name the scan has removed is no error: the scan did its job, and the other stays.
    while (!Stop) {
        if (!Exchange(argv[1], argv[2]) && errno != ENOENT) {
            std::fprintf(stderr, "swapper: %s\n", std::strerror(errno));
            return 1;
        }
    }
    return 0;
}
