// Runs a program on a console of its own and writes what that console then shows:
//   console_host OUTPUT SCREEN COMMANDLINE
// COMMANDLINE (one argument: the program and its arguments, quoted as they need) is started;
// its standard output is the console, or the file OUTPUT unless OUTPUT is "-"; its
// standard error and input are the console. Once it has ended, each line of the screen buffer
// (blanks at its end dropped) goes into the file SCREEN as UTF-8, LF after each. Exits with the
// program's exit code; 90 and up when something of its own failed.
#include <windows.h>

#include <string>
#include <vector>

#include "tests/support/win/TestSupport.h"

namespace {

std::string Utf8(const std::wstring& Text)
{
    const int n =
        WideCharToMultiByte(CP_UTF8, 0, Text.data(), static_cast<int>(Text.size()), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(n > 0 ? n : 0), '\0');
    if (n > 0)
        WideCharToMultiByte(CP_UTF8, 0, Text.data(), static_cast<int>(Text.size()), &out[0], n, nullptr, nullptr);
    return out;
}

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc != 4) return 90;
    // A console of this process's own, which the program shares.
    FreeConsole();
    if (!AllocConsole()) return 91;
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    const HANDLE screen = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                      &inherit, OPEN_EXISTING, 0, nullptr);
    const HANDLE input = CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                     &inherit, OPEN_EXISTING, 0, nullptr);
    if (screen == INVALID_HANDLE_VALUE || input == INVALID_HANDLE_VALUE) return 92;
    // Wide and deep enough that no line of the run wraps or scrolls away.
    const COORD size = {200, 300};
    SetConsoleScreenBufferSize(screen, size);

    HANDLE output = screen;
    if (std::wstring(argv[1]) != L"-") {
        output = CreateFileW(argv[1], GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS, 0, nullptr);
        if (output == INVALID_HANDLE_VALUE) return 93;
    }
    std::wstring line = argv[3];
    STARTUPINFOW startup = quenrel::test::Startup<STARTUPINFOW>(STARTF_USESTDHANDLES, input, output, screen);
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(nullptr, &line[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process)) return 94;
    CloseHandle(process.hThread);
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 95;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hProcess);
    if (output != screen) CloseHandle(output);

    CONSOLE_SCREEN_BUFFER_INFO info;
    if (!GetConsoleScreenBufferInfo(screen, &info)) return 96;
    std::string text;
    std::vector<wchar_t> row(static_cast<size_t>(info.dwSize.X));
    for (SHORT y = 0; y < info.dwSize.Y; ++y) {
        DWORD read = 0;
        if (!ReadConsoleOutputCharacterW(screen, row.data(), info.dwSize.X, COORD{0, y}, &read)) return 97;
        std::wstring shown(row.data(), read);
        while (!shown.empty() && (shown.back() == L' ' || shown.back() == 0)) shown.pop_back();
        text += Utf8(shown) + "\n";
    }
    while (text.size() >= 2 && text.compare(text.size() - 2, 2, "\n\n") == 0) text.pop_back();
    const HANDLE file = CreateFileW(argv[2], GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD wrote = 0;
    if (file == INVALID_HANDLE_VALUE || !WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &wrote, nullptr))
        return 98;
    CloseHandle(file);
    return static_cast<int>(code);
}
