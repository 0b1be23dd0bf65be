/*
 * Opens the quarantine folder once its owner and modes pass, then appends to and reads the
 * manifest relative to that folder's descriptor. Since the descriptor is kept, renaming or
 * replacing the folder at its path later does not redirect the manifest. The manifest itself is
 * opened and checked anew for each call, and stays open only as long as the call.
 */
#include "cli/posix/PosixQuarantineFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

#include "scan/Events.h"
#include "cli/posix/PosixConsole.h"

namespace quenrel::cli {

UtcTime UtcNow()
{
    const time_t now = ::time(nullptr);
    tm utc{};
    if (!::gmtime_r(&now, &utc)) return {};
    // tm counts years from 1900 and months from 0: 124 and 0 become 2024 and 1.
    return {utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec};
}

Fd OpenQuarantine(const std::string& Path, bool Create, std::string& Why)
{
    // With a slash at the end the system would follow a link at the name despite O_NOFOLLOW.
    // "/q//" becomes "/q", while "/" alone is kept.
    std::string trimmed = Path;
    while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
    if (Create && ::mkdir(trimmed.c_str(), 0700) != 0 && errno != EEXIST) {
        Why = ErrorText(InOutCode(errno));
        return Fd();
    }
    Fd folder(::open(trimmed.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC));
    struct stat st {};
    if (!folder) {
        // Saved before lstat, which may set errno itself. The lstat is needed because O_DIRECTORY
        // can report a link as ENOTDIR, the same as a plain file.
        const int error = errno;
        const bool link = ::lstat(trimmed.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
        Why = link ? "是符号链接" : error == ENOTDIR ? "不是文件夹" : ErrorText(InOutCode(error));
    } else if (::fstat(folder.Get(), &st) != 0) {
        Why = ErrorText(InOutCode(errno));
    } else if (st.st_uid != ::geteuid() && st.st_uid != 0) {
        Why = "属于别的用户";
    } else if (st.st_mode & (S_IWGRP | S_IWOTH)) {
        Why = "别的用户也能写入";
    } else if (::geteuid() == 0 && (st.st_mode & (S_IRWXG | S_IRWXO))) {
        Why = "别的用户也能进入";
    }
    if (!Why.empty()) folder.Reset();
    return folder;
}

bool PosixQuarantineFiles::AppendManifest(const std::string& Line)
{
    Fd file(::openat(Folder_.Get(), ManifestName,
                     O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0600));
    struct stat st {};
    if (!file || ::fstat(file.Get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1) return false;
    // True means the record has reached fsync and passed it, not just that it was written.
    return WriteAll(file.Get(), Line + "\n") && ::fsync(file.Get()) == 0;
}

bool PosixQuarantineFiles::ReadManifest(std::string& Text, bool& Missing)
{
    Fd file(::openat(Folder_.Get(), ManifestName, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    // A manifest not there yet still returns false; only Missing tells it from one that cannot be
    // read.
    Missing = !file && errno == ENOENT;
    struct stat st {};
    if (!file || ::fstat(file.Get(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    // Text keeps its old content when the checks above fail; after a read error it holds the part
    // read so far.
    Text.clear();
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(file.Get(), buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return false;
        if (got == 0) return true;
        Text.append(buffer, static_cast<size_t>(got));
    }
}

}  // namespace quenrel::cli
