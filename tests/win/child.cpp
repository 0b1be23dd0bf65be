// A small child program for the runner's tests.
//   child exit N          exits with N (decimal or 0x hex)
//   child print TEXT      writes TEXT to standard output
//   child flood N         writes N bytes ('0'..'9' repeating) to standard output
//   child stdin           exits 0 when standard input is at its end at once, 1 otherwise
//   child console         exits 0 when it has a console of its own whose window is not shown,
//                         1 without a console, 2 when the console window is visible
#include <windows.h>

#include <cstdlib>
#include <cwchar>

int wmain(int argc, wchar_t** argv)
{
    if (argc >= 3 && !wcscmp(argv[1], L"exit")) ExitProcess(static_cast<UINT>(wcstoul(argv[2], nullptr, 0)));
    if (argc >= 3 && !wcscmp(argv[1], L"print")) {
        char text[1024];
        int n = WideCharToMultiByte(CP_UTF8, 0, argv[2], -1, text, sizeof text, nullptr, nullptr);
        DWORD written = 0;
        WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), text, n > 0 ? n - 1 : 0, &written, nullptr);
        return 0;
    }
    if (argc >= 3 && !wcscmp(argv[1], L"flood")) {
        char block[4096];
        for (size_t i = 0; i < sizeof block; ++i) block[i] = static_cast<char>('0' + i % 10);
        for (unsigned long left = wcstoul(argv[2], nullptr, 0); left;) {
            DWORD n = left < sizeof block ? left : sizeof block, written = 0;
            if (!WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), block, n, &written, nullptr)) return 1;
            left -= written;
        }
        return 0;
    }
    if (argc >= 2 && !wcscmp(argv[1], L"stdin")) {
        char c;
        DWORD got = 0;
        BOOL ok = ReadFile(GetStdHandle(STD_INPUT_HANDLE), &c, 1, &got, nullptr);
        return (!ok || got == 0) ? 0 : 1;
    }
    if (argc >= 2 && !wcscmp(argv[1], L"console")) {
        wchar_t title[256];
        const bool hasConsole = GetConsoleTitleW(title, 256) != 0 || GetLastError() == ERROR_SUCCESS;
        HWND window = GetConsoleWindow();
        if (!hasConsole && !window) return 1;
        return (window && IsWindowVisible(window)) ? 2 : 0;
    }
    return 99;  // unknown mode
}
