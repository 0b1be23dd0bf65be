// schtasks.exe for the tests of deploy/windows/schedule.cmd, found first on its PATH: appends
// one line to the file %QUENREL_TEST_SCHTASKS_LOG%, its arguments as the C runtime splits them
// (as schtasks takes them), tab-separated, UTF-8; then exits with 0.
#include <windows.h>

#include <string>

int wmain(int argc, wchar_t** argv)
{
    wchar_t path[1024];
    const DWORD length = GetEnvironmentVariableW(L"QUENREL_TEST_SCHTASKS_LOG", path, 1024);
    if (length == 0 || length >= 1024) return 2;
    std::wstring line;
    for (int i = 1; i < argc; ++i) line += (i > 1 ? L"\t" : L"") + std::wstring(argv[i]);
    line += L"\r\n";
    std::string bytes(line.size() * 3, '\0');
    const int n = WideCharToMultiByte(CP_UTF8, 0, line.data(), static_cast<int>(line.size()), &bytes[0],
                                      static_cast<int>(bytes.size()), nullptr, nullptr);
    const HANDLE log =
        CreateFileW(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS, 0, nullptr);
    if (log == INVALID_HANDLE_VALUE) return 3;
    DWORD wrote = 0;
    const BOOL ok = WriteFile(log, bytes.data(), n > 0 ? static_cast<DWORD>(n) : 0, &wrote, nullptr);
    CloseHandle(log);
    return ok ? 0 : 3;
}
