// Helper for the fault tests: another process that holds a file open.
//   fault_holder hold FILE SHARE READY GO   opens FILE for writing with share mode SHARE
//                                           (0 none, 1 read, 2 read and write), signals event
//                                           READY, waits for GO
//   fault_holder print TEXT                 writes TEXT to standard output
#include <windows.h>

#include <cwchar>

int wmain(int argc, wchar_t** argv)
{
    if (argc == 6 && !wcscmp(argv[1], L"hold")) {
        const DWORD share = !wcscmp(argv[3], L"1")   ? FILE_SHARE_READ
                            : !wcscmp(argv[3], L"2") ? FILE_SHARE_READ | FILE_SHARE_WRITE
                                                     : 0;
        HANDLE file = CreateFileW(argv[2], GENERIC_WRITE, share, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        HANDLE ready = OpenEventW(EVENT_MODIFY_STATE, FALSE, argv[4]);
        HANDLE go = OpenEventW(SYNCHRONIZE, FALSE, argv[5]);
        if (file == INVALID_HANDLE_VALUE || !ready || !go) return 3;
        SetEvent(ready);
        WaitForSingleObject(go, INFINITE);
        CloseHandle(file);
        return 0;
    }
    if (argc == 3 && !wcscmp(argv[1], L"print")) {
        char text[1024];
        const int n = WideCharToMultiByte(CP_ACP, 0, argv[2], -1, text, sizeof text, nullptr, nullptr);
        DWORD written = 0;
        WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), text, n > 0 ? n - 1 : 0, &written, nullptr);
        return 0;
    }
    return 2;
}
