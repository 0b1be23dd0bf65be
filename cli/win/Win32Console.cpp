/*
 * Sends log lines to standard output and an optional log file, and errors and progress to standard
 * error. Write picks the route from the encoding and from whether the handle is a console: UTF-16
 * through WriteWide, or bytes through WriteBytes, both of which loop until the text is out or a
 * call fails. The log file bypasses that choice. OpenLogFile prepares its handle, and AppendTo
 * passes it to the console object, whose destructor closes it.
 */
#include "cli/win/Win32Console.h"

#include <algorithm>

#include "cli/win/ConsoleEvents.h"
#include "scan/Target.h"
#include "win32/Unicode.h"

namespace quenrel::cli {

namespace {

bool IsConsole(HANDLE Handle)
{
    DWORD mode = 0;
    // GetConsoleMode succeeds only for console handles, so files, pipes and the NUL device all
    // give false.
    return Handle && Handle != INVALID_HANDLE_VALUE && GetConsoleMode(Handle, &mode);
}

}  // namespace

HANDLE OpenLogFile(const std::string& Path, DWORD& Error)
{
    const HANDLE file =
        CreateFileW(Widen(Path).c_str(), FILE_APPEND_DATA | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                    FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    // Read at once and on success too: OPEN_ALWAYS reports ERROR_ALREADY_EXISTS for a file that
    // was there, which is how a new one is told apart below.
    Error = GetLastError();
    if (file == INVALID_HANDLE_VALUE) return nullptr;
    LARGE_INTEGER size{};
    const bool created = Error != ERROR_ALREADY_EXISTS;
    // A file of 0 bytes gets the mark and one of 12 bytes does not, so it never lands in the
    // middle of a log. Pipes and devices get none.
    if (GetFileType(file) == FILE_TYPE_DISK && (created || (GetFileSizeEx(file, &size) && size.QuadPart == 0))) {
        DWORD wrote = 0;
        if (!WriteFile(file, "\xEF\xBB\xBF", 3, &wrote, nullptr)) {
            Error = GetLastError();
            CloseHandle(file);
            return nullptr;
        }
    }
    // Clears the ERROR_ALREADY_EXISTS that a successful open may have left.
    Error = 0;
    return file;
}

// Members are initialised in the order the class declares them: Out_ and Err_ must stay declared
// before OutConsole_ and ErrConsole_, which are worked out from them.
Win32Console::Win32Console(cli::Encoding Encoding)
    : Out_(GetStdHandle(STD_OUTPUT_HANDLE)), Err_(GetStdHandle(STD_ERROR_HANDLE)), Encoding_(Encoding),
      OutConsole_(IsConsole(Out_)), ErrConsole_(IsConsole(Err_)), LastTick_(GetTickCount())
{
    // Without a console of its own the OEM code page is the one a console would have.
    const UINT console = GetConsoleOutputCP();
    CodePage_ = console ? console : GetOEMCP();
}

Win32Console::~Win32Console()
{
    if (Log_) CloseHandle(Log_);
}

void Win32Console::WriteLine(const std::string& Line)
{
    Write(Out_, OutConsole_, Encoding_, Line + "\r\n");
    if (!Log_) return;
    // UTF-8 whatever standard output is in: one file for every console's code page.
    const std::string text = Line + "\r\n";
    DWORD wrote = 0;
    // A short write counts as a failure. The write stands before LogFailed_ in the condition, so
    // later lines are still tried after a failure and only the message is held back.
    if ((WriteFile(Log_, text.data(), static_cast<DWORD>(text.size()), &wrote, nullptr) && wrote == text.size()) ||
        LogFailed_)
        return;
    LogFailed_ = true;
    const DWORD error = GetLastError();
    WriteError("无法写入日志文件 " + LogPath_ + "：" + ErrorText(error ? error : ERROR_DISK_FULL));
}

void Win32Console::AppendTo(HANDLE File, const std::string& Path)
{
    Log_ = File;
    LogPath_ = Path;
}

void Win32Console::WriteError(const std::string& Line)
{
    Write(Err_, ErrConsole_, Encoding::Auto, "quenrel-cli: " + Line + "\r\n");
}

size_t Win32Console::ProgressColumns()
{
    CONSOLE_SCREEN_BUFFER_INFO info;
    // 80 stands in when standard error is not a console or reports no width.
    return GetConsoleScreenBufferInfo(Err_, &info) && info.dwSize.X > 0 ? static_cast<size_t>(info.dwSize.X) : 80;
}

void Win32Console::WriteProgress(const std::string& Text) { WriteWide(Err_, Widen(Text)); }

int Win32Console::StopCode() { return cli::StopCode(); }

uint64_t Win32Console::NowMs()
{
    // GetTickCount wraps after 49 days; the differences do not.
    const DWORD now = GetTickCount();
    // Unsigned subtraction carries over the wrap: from 4294967290 to 5 gives 11. This holds as
    // long as calls are less than 49 days apart.
    Elapsed_ += static_cast<DWORD>(now - LastTick_);
    LastTick_ = now;
    return Elapsed_;
}

void Win32Console::Write(HANDLE Handle, bool Console, cli::Encoding Encoding, const std::string& Text)
{
    // Only Auto on a console takes the wide route. Auto elsewhere, like an encoding other than
    // ConsoleCodePage, sends the text's bytes unchanged.
    if (Console && Encoding == cli::Encoding::Auto) return WriteWide(Handle, Widen(Text));
    if (Encoding != cli::Encoding::ConsoleCodePage) return WriteBytes(Handle, Text);
    const std::wstring wide = Widen(Text);
    // This first call only measures. Empty text or a failed conversion gives no size, and nothing
    // is written.
    const int size =
        WideCharToMultiByte(CodePage_, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
    std::string bytes(static_cast<size_t>(size > 0 ? size : 0), '\0');
    if (size > 0)
        WideCharToMultiByte(CodePage_, 0, wide.data(), static_cast<int>(wide.size()), &bytes[0], size, nullptr,
                            nullptr);
    WriteBytes(Handle, bytes);
}

void Win32Console::WriteWide(HANDLE Handle, const std::wstring& Text)
{
    // In pieces: older consoles refuse one write of more than about 64 KiB.
    for (size_t done = 0; done < Text.size();) {
        DWORD wrote = 0;
        // 20000 UTF-16 units go out as 8192, 8192 and 3616 when each write takes its whole piece.
        const DWORD piece = static_cast<DWORD>(std::min<size_t>(Text.size() - done, 8192));
        if (!WriteConsoleW(Handle, Text.data() + done, piece, &wrote, nullptr) || wrote == 0) return;
        done += wrote;
    }
}

void Win32Console::WriteBytes(HANDLE Handle, const std::string& Bytes)
{
    for (size_t done = 0; done < Bytes.size();) {
        DWORD wrote = 0;
        const DWORD piece = static_cast<DWORD>(std::min<size_t>(Bytes.size() - done, 1u << 20));
        // A write that succeeds but takes nothing also ends the loop, which would otherwise never
        // finish. The rest is dropped without a report.
        if (!WriteFile(Handle, Bytes.data() + done, piece, &wrote, nullptr) || wrote == 0) return;
        done += wrote;
    }
}

}  // namespace quenrel::cli
