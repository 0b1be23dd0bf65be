/*
 * Carries log lines to standard output and, once a file is attached, to that file as well, while
 * errors and progress text go to standard error. The constructor settles once which streams are
 * terminals. OpenLogFile opens and checks the log separately, and AppendTo takes over its
 * descriptor. Writing ends in WriteAll, which carries on after partial writes, and a failing log
 * is reported once without stopping standard output.
 */
#include "cli/posix/PosixConsole.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

#include "scan/Events.h"
#include "cli/posix/StopSignals.h"
#include "scan/CoreText.h"

namespace quenrel::cli {

bool WriteAll(int Fd, const std::string& Text)
{
    // A write may take only part of the text: if 4 of 10 bytes are taken, the next round offers
    // the 6 from offset 4. Empty text makes no call and counts as written.
    for (size_t done = 0; done < Text.size();) {
        const ssize_t wrote = ::write(Fd, Text.data() + done, Text.size() - done);
        if (wrote < 0 && errno == EINTR) continue;
        // A write of 0 sets no errno, and callers build their message from it.
        if (wrote == 0) errno = ENOSPC;
        if (wrote <= 0) return false;
        done += static_cast<size_t>(wrote);
    }
    return true;
}

Fd OpenLogFile(const std::string& Path, std::string& Why)
{
    // Non-blocking: a FIFO put at the name would hold the run until someone read it.
    Fd file(::open(Path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0600));
    // The checks below ask the open descriptor, not the name, so a change at the name cannot alter
    // what they judge.
    struct stat st {};
    if (!file) {
        Why = errno == ELOOP                      ? "是符号链接"
              : errno == ENXIO || errno == EISDIR ? "不是普通文件"
                                                  : ErrorText(InOutCode(errno));
    } else if (::fstat(file.Get(), &st) != 0) {
        Why = ErrorText(InOutCode(errno));
    } else if (!S_ISREG(st.st_mode)) {
        Why = "不是普通文件";
    } else if (st.st_nlink != 1) {
        Why = "另有别的名字（硬链接）";
    } else if (st.st_uid != ::geteuid() && st.st_uid != 0) {
        Why = "属于别的用户";
    } else if (::fcntl(file.Get(), F_SETFL, O_APPEND) != 0) {
        // F_SETFL replaces the status flags: O_NONBLOCK is dropped so that later writes block, and
        // O_APPEND must be named again to stay set.
        Why = ErrorText(InOutCode(errno));
    }
    // Why doubles as the verdict, so it must come in empty: text left in it would close a good
    // file.
    if (!Why.empty()) file.Reset();
    return file;
}

PosixConsole::PosixConsole()
{
    struct stat out, err;
    ErrTerminal_ = ::isatty(STDERR_FILENO) == 1;
    Shared_ = ErrTerminal_ && ::isatty(STDOUT_FILENO) == 1 && ::fstat(STDOUT_FILENO, &out) == 0 &&
              ::fstat(STDERR_FILENO, &err) == 0 && out.st_rdev == err.st_rdev;
}

void PosixConsole::WriteLine(const std::string& Line)
{
    const std::string text = Line + "\n";
    WriteAll(STDOUT_FILENO, text);
    if (Log_ && !WriteAll(Log_.Get(), text) && !LogFailed_) {
        // Taken before the message is built, whose calls may change errno. LogFailed_ holds back
        // only the message: later lines are still tried.
        const int error = errno;
        LogFailed_ = true;
        WriteError("无法写入日志文件 " + ShowLogLine(LogPath_) + "：" + ErrorText(InOutCode(error)));
    }
}

void PosixConsole::AppendTo(Fd File, const std::string& Path)
{
    Log_ = std::move(File);
    LogPath_ = Path;
}

void PosixConsole::WriteError(const std::string& Line) { WriteAll(STDERR_FILENO, "quenrel-scan: " + Line + "\n"); }

size_t PosixConsole::ProgressColumns()
{
    winsize size{};
    return ::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 ? size.ws_col : 80;
}

void PosixConsole::WriteProgress(const std::string& Text) { WriteAll(STDERR_FILENO, Text); }

int PosixConsole::StopCode() { return cli::StopCode(); }

uint64_t PosixConsole::NowMs()
{
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    // 12 s and 345678901 ns give 12345; the part below a millisecond is cut off.
    return static_cast<uint64_t>(now.tv_sec) * 1000 + static_cast<uint64_t>(now.tv_nsec) / 1000000;
}

}  // namespace quenrel::cli
