// quenrel-report.exe: the --json results of many PCs as one table, from a share such as
// \\server\quenrel$ or a folder copied from it.
#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include "win32/Handles.h"
#include "report/Report.h"
#include "win32/Unicode.h"

namespace {

using namespace quenrel;

bool IsConsole(HANDLE Handle)
{
    DWORD mode = 0;
    return Handle && Handle != INVALID_HANDLE_VALUE && GetConsoleMode(Handle, &mode);
}

// To a console as UTF-16 through WriteConsoleW, which shows every character its font has
// whatever its code page; elsewhere as UTF-8.
class Win32Console : public report::IReportConsole {
public:
    Win32Console()
        : Out_(GetStdHandle(STD_OUTPUT_HANDLE)), Err_(GetStdHandle(STD_ERROR_HANDLE)), OutConsole_(IsConsole(Out_)),
          ErrConsole_(IsConsole(Err_))
    {}
    bool OutIsConsole() const { return OutConsole_; }
    bool WriteOut(const std::string& Text) override { return Write(Out_, OutConsole_, Text); }
    void WriteError(const std::string& Line) override { Write(Err_, ErrConsole_, "quenrel-report: " + Line + "\r\n"); }

private:
    static bool Write(HANDLE Handle, bool Console, const std::string& Text)
    {
        if (Console) {
            const std::wstring wide = Widen(Text);
            // In pieces: older consoles refuse one write of more than about 64 KiB.
            for (size_t done = 0; done < wide.size();) {
                DWORD wrote = 0;
                const DWORD piece = static_cast<DWORD>(std::min<size_t>(wide.size() - done, 8192));
                if (!WriteConsoleW(Handle, wide.data() + done, piece, &wrote, nullptr) || wrote == 0) return false;
                done += wrote;
            }
            return true;
        }
        for (size_t done = 0; done < Text.size();) {
            DWORD wrote = 0;
            const DWORD piece = static_cast<DWORD>(std::min<size_t>(Text.size() - done, 1u << 20));
            if (!WriteFile(Handle, Text.data() + done, piece, &wrote, nullptr) || wrote == 0) return false;
            done += wrote;
        }
        return true;
    }

    HANDLE Out_, Err_;
    bool OutConsole_, ErrConsole_;
};

// Results on a share that every PC writes to: shared with those writers while read, and only
// a file on a disk is read (a name such as CON or a pipe is not).
class Win32Files : public report::IResultFiles {
public:
    Kind KindOf(const std::string& Path, uint32_t& Error) override
    {
        const DWORD attributes = GetFileAttributesW(Widen(Path).c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES) {
            Error = GetLastError();
            return Kind::Missing;
        }
        return attributes & FILE_ATTRIBUTE_DIRECTORY ? Kind::Folder : Kind::File;
    }
    bool ListFolder(const std::string& Folder, std::vector<std::string>& Files, uint32_t& Error) override
    {
        const bool separated = !Folder.empty() && (Folder.back() == '\\' || Folder.back() == '/');
        const std::string prefix = separated ? Folder : Folder + "\\";
        WIN32_FIND_DATAW found;
        FindHandle find(FindFirstFileW(Widen(prefix + "*").c_str(), &found));
        if (!find) {
            Error = GetLastError();
            return Error == ERROR_FILE_NOT_FOUND;  // nothing at all in it
        }
        do {
            if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) Files.push_back(prefix + Narrow(found.cFileName));
        } while (FindNextFileW(find.Get(), &found));
        Error = GetLastError();
        return Error == ERROR_NO_MORE_FILES;
    }
    ReadResult Read(const std::string& Path, const std::function<void(const char*, size_t)>& Take,
                    uint32_t& Error) override
    {
        FileHandle file(CreateFileW(Widen(Path).c_str(), GENERIC_READ,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
        if (!file) {
            Error = GetLastError();
            return ReadResult::Failed;
        }
        if (GetFileType(file.Get()) != FILE_TYPE_DISK) return ReadResult::NotAFile;
        std::vector<char> buffer(1 << 16);
        for (;;) {
            DWORD got = 0;
            if (!ReadFile(file.Get(), buffer.data(), static_cast<DWORD>(buffer.size()), &got, nullptr)) {
                Error = GetLastError();
                return ReadResult::Failed;
            }
            if (got == 0) return ReadResult::Read;
            Take(buffer.data(), got);
        }
    }
};

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    // A drive with no disk in it fails the call instead of asking.
    SetErrorMode(SetErrorMode(SEM_FAILCRITICALERRORS) | SEM_FAILCRITICALERRORS);
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) args.push_back(Narrow(argv[i]));
    Win32Console console;
    const report::ReportArguments arguments = report::ParseReportArguments(args, cli::Style::Windows);
    if (!arguments.Error.empty()) {
        console.WriteError(arguments.Error + "（--help 显示用法）");
        return report::WrongCommandLine;
    }
    if (arguments.Help || arguments.Version) {
        std::string text =
            arguments.Help ? report::ReportHelpText(cli::Style::Windows) : cli::ProgramVersionText("quenrel-report");
        for (size_t at = 0; (at = text.find('\n', at)) != std::string::npos; at += 2) text.insert(at, 1, '\r');
        return console.WriteOut(text) ? report::AllClean : report::InputUnreadable;
    }
    Win32Files files;
    // Excel reads a CSV file as UTF-8 only after a byte-order mark; a console shows none.
    const report::ReportStyle style{cli::Style::Windows, "\r\n", !console.OutIsConsole()};
    return report::RunReport(arguments, style, files, console);
}
