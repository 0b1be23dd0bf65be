// quenrel-report: the --json results of many hosts as one table, on Linux.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "posix/Fd.h"
#include "report/Report.h"

namespace {

using namespace quenrel;

// A write may take only part of the text, so it goes on from what was taken, and again after a
// signal. A write of 0 bytes counts as a failure, or the loop might never end. Empty text succeeds
// without a write.
bool WriteAll(int Fd, const std::string& Text)
{
    for (size_t done = 0; done < Text.size();) {
        const ssize_t wrote = ::write(Fd, Text.data() + done, Text.size() - done);
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0) return false;
        done += static_cast<size_t>(wrote);
    }
    return true;
}

class PosixConsole : public report::IReportConsole {
public:
    bool WriteOut(const std::string& Text) override { return WriteAll(STDOUT_FILENO, Text); }
    // The result is dropped: when standard error fails there is nowhere left to say so.
    void WriteError(const std::string& Line) override { WriteAll(STDERR_FILENO, "quenrel-report: " + Line + "\n"); }
};

// The results folder is written by every host: what is at a name is looked at before it is
// opened, and opened without blocking, so a FIFO planted there holds nothing up and a device
// is never read.
class PosixFiles : public report::IResultFiles {
public:
    Kind KindOf(const std::string& Path, uint32_t& Error) override
    {
        struct stat st {};
        // Links are followed, so a link to a folder is a folder. Any failure is Missing, a denied
        // access too; Error tells them apart.
        if (::stat(Path.c_str(), &st) != 0) {
            Error = InOutCode(errno);
            return Kind::Missing;
        }
        return S_ISDIR(st.st_mode) ? Kind::Folder : S_ISREG(st.st_mode) ? Kind::File : Kind::NotAFile;
    }
    bool ListFolder(const std::string& Folder, std::vector<std::string>& Files, uint32_t& Error) override
    {
        Fd folder(::open(Folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        // On success the listing owns the descriptor, hence the Release below: closing it twice
        // could hit a descriptor opened since.
        DIR* listing = folder ? ::fdopendir(folder.Get()) : nullptr;
        if (!listing) {
            Error = InOutCode(errno);
            return false;
        }
        const int fd = folder.Release();  // the listing closes it
        const std::string prefix = Folder.empty() || Folder.back() == '/' ? Folder : Folder + "/";
        // readdir returns null both at the end and on an error, and only errno tells which, so it
        // is cleared before each call.
        errno = 0;
        while (const dirent* entry = ::readdir(listing)) {
            struct stat st {};
            // Looked up from the open folder, with links followed. An entry that has vanished or
            // is no regular file is passed over without an error.
            if (::fstatat(fd, entry->d_name, &st, 0) == 0 && S_ISREG(st.st_mode))
                Files.push_back(prefix + entry->d_name);
            // A failed fstatat, on a dangling link for one, leaves its code in errno, which would
            // turn the end of the listing into an error.
            errno = 0;
        }
        // Saved first, since closedir may change errno. Names found before an error stay in Files.
        const int error = errno;
        ::closedir(listing);
        Error = InOutCode(error);
        return error == 0;
    }
    ReadResult Read(const std::string& Path, const std::function<void(const char*, size_t)>& Take,
                    uint32_t& Error) override
    {
        Fd file(::open(Path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
        struct stat st {};
        // Asks the open descriptor, not the path: what was at the name may have been replaced
        // since KindOf looked.
        if (!file || ::fstat(file.Get(), &st) != 0) {
            Error = InOutCode(errno);
            return ReadResult::Failed;
        }
        if (!S_ISREG(st.st_mode)) return ReadResult::NotAFile;
        std::vector<char> buffer(1 << 16);
        for (;;) {
            const ssize_t got = ::read(file.Get(), buffer.data(), buffer.size());
            if (got < 0 && errno == EINTR) continue;
            if (got < 0) {
                Error = InOutCode(errno);
                return ReadResult::Failed;
            }
            if (got == 0) return ReadResult::Read;
            // The buffer is used again for the next piece, so Take must be done with the bytes
            // when it returns. A read that fails later does not take back the pieces already
            // given.
            Take(buffer.data(), static_cast<size_t>(got));
        }
    }
};

}  // namespace

int main(int argc, char** argv)
{
    // A reader of standard output gone is a table not written: exit code 2, not a signal.
    ::signal(SIGPIPE, SIG_IGN);
    PosixConsole console;
    const report::ReportArguments arguments =
        report::ParseReportArguments(std::vector<std::string>(argv + 1, argv + argc), cli::Style::Posix);
    if (!arguments.Error.empty()) {
        console.WriteError(arguments.Error + "（--help 显示用法）");
        return report::WrongCommandLine;
    }
    if (arguments.Help || arguments.Version) {
        const std::string text =
            arguments.Help ? report::ReportHelpText(cli::Style::Posix) : cli::ProgramVersionText("quenrel-report");
        // Help that could not be written ends with 2, as a table does.
        return console.WriteOut(text) ? report::AllClean : report::InputUnreadable;
    }
    PosixFiles files;
    return report::RunReport(arguments, {cli::Style::Posix, "\n", false}, files, console);
}
