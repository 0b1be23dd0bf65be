// A small child program for the runner's tests.
//   child exit N          exits with N (decimal or 0x hex)
//   child print TEXT      writes TEXT to standard output
//   child stdin           exits 0 when standard input is at its end at once, 1 otherwise
//   child wait START GO   signals event START, then waits for event GO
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
    if (argc >= 2 && !wcscmp(argv[1], L"stdin")) {
        char c;
        DWORD got = 0;
        BOOL ok = ReadFile(GetStdHandle(STD_INPUT_HANDLE), &c, 1, &got, nullptr);
        return (!ok || got == 0) ? 0 : 1;
    }
    if (argc >= 4 && !wcscmp(argv[1], L"wait")) {
        HANDLE start = OpenEventW(EVENT_MODIFY_STATE, FALSE, argv[2]);
        HANDLE go = OpenEventW(SYNCHRONIZE, FALSE, argv[3]);
        if (!start || !go) return 3;
        SetEvent(start);
        return WaitForSingleObject(go, INFINITE) == WAIT_OBJECT_0 ? 0 : 4;
    }
    return 2;
}
