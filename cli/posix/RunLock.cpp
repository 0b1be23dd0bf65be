/*
 * Keeps runs apart with an exclusive flock on the file LockPath picks, which TakeRunLock opens and
 * checks first. The lock is tried without blocking; only when another run holds it and Wait is set
 * does the call block, with the stop signals switched to a handler that ends the process. The
 * caller must keep Lock open for the whole run, since closing it lets the lock go.
 */
#include "cli/posix/RunLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "scan/Events.h"
#include "cli/posix/StopSignals.h"
#include "scan/CoreText.h"

namespace quenrel::cli {

namespace {

std::string LockPath()
{
    const char* given = std::getenv("QUENREL_SCAN_LOCK");
    if (given && *given) return given;
    struct stat st {};
    // Only root writes /run: /run/lock is everyone's on many systems, and a user who made the
    // lock there first could hold every scan of root's off.
    if (::geteuid() == 0 && ::stat("/run", &st) == 0 && S_ISDIR(st.st_mode)) return "/run/quenrel-scan.lock";
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    // A relative path is passed over: it would name a different file in each working directory,
    // and runs would not meet.
    if (runtime && runtime[0] == '/') return std::string(runtime) + "/quenrel-scan.lock";
    return "/tmp/quenrel-scan-" + std::to_string(::geteuid()) + ".lock";
}

}  // namespace

int TakeRunLock(bool Wait, IConsole& Console, Fd& Lock)
{
    const std::string path = LockPath();
    const std::string shown = ShowLogLine(path);
    Lock = Fd(::open(path.c_str(), O_RDONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0644));
    struct stat st {};
    std::string why;
    if (!Lock) why = errno == ELOOP ? "是符号链接" : ErrorText(InOutCode(errno));
    else if (::fstat(Lock.Get(), &st) != 0) why = ErrorText(InOutCode(errno));
    else if (!S_ISREG(st.st_mode)) why = "不是普通文件";
    else if (st.st_uid != ::geteuid() && st.st_uid != 0) why = "属于别的用户";  // whose holder could keep every run off
    if (!why.empty()) {
        Console.WriteError("无法使用锁文件 " + shown + "：" + why + "，未查杀");
        return Failed;
    }
    if (::flock(Lock.Get(), LOCK_EX | LOCK_NB) == 0) return 0;
    // EWOULDBLOCK alone means that another holder has the lock; other errors end the run even with
    // Wait.
    if (errno != EWOULDBLOCK) {
        Console.WriteError("无法锁定锁文件 " + shown + "：" + ErrorText(InOutCode(errno)) + "，未查杀");
        return Failed;
    }
    if (!Wait) {
        Console.WriteError("另一次查杀正在进行（锁文件 " + shown + "），本次未查杀；加 --wait 可等它结束再查杀");
        return Failed;
    }
    // Must come before the blocking flock: the usual handler only notes the signal and SA_RESTART
    // resumes the call, so a stop would go unheeded until the other run ended.
    EndAtOnceOnStop();
    Console.WriteError("另一次查杀正在进行（锁文件 " + shown + "），等它结束后开始");
    const int locked = ::flock(Lock.Get(), LOCK_EX);
    // Saved before the handlers are put back, as those calls may change errno. They are put back
    // whether or not the lock was gained.
    const int error = errno;
    CatchStopSignals();
    if (locked != 0) {
        Console.WriteError("无法锁定锁文件 " + shown + "：" + ErrorText(InOutCode(error)) + "，未查杀");
        return Failed;
    }
    return 0;
}

}  // namespace quenrel::cli
