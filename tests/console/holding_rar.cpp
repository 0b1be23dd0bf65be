// rar.exe for quenrel-cli's one-run-at-a-time tests, put beside a copy of the program:
//   rar vb ARCHIVE                   lists one planted entry, lpk.dll
//   rar d SWITCHES... ARCHIVE ENTRY  appends %QUENREL_TEST_RUN% and CR LF to the file
//                                    %QUENREL_TEST_DELETIONS%; when %QUENREL_TEST_HOLD% is set,
//                                    sets the event NAME-started and waits for NAME-release;
//                                    then says it removed ENTRY, as the stand-in says it
#include <windows.h>

#include <string>

namespace {

std::wstring Variable(const wchar_t* Name)
{
    wchar_t value[512];
    const DWORD length = GetEnvironmentVariableW(Name, value, 512);
    return length > 0 && length < 512 ? value : L"";
}

void Write(HANDLE Handle, const std::wstring& Text)
{
    char bytes[2048];
    const int n = WideCharToMultiByte(CP_UTF8, 0, Text.data(), static_cast<int>(Text.size()), bytes, sizeof bytes,
                                      nullptr, nullptr);
    DWORD wrote = 0;
    WriteFile(Handle, bytes, n > 0 ? static_cast<DWORD>(n) : 0, &wrote, nullptr);
}

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    if (argc == 3 && std::wstring(argv[1]) == L"vb") {
        Write(out, L"lpk.dll\r\n");
        return 0;
    }
    if (argc != 8 || std::wstring(argv[1]) != L"d") return 2;
    const HANDLE deletions = CreateFileW(Variable(L"QUENREL_TEST_DELETIONS").c_str(), FILE_APPEND_DATA,
                                         FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS, 0, nullptr);
    if (deletions == INVALID_HANDLE_VALUE) return 3;
    Write(deletions, Variable(L"QUENREL_TEST_RUN") + L"\r\n");
    CloseHandle(deletions);
    const std::wstring hold = Variable(L"QUENREL_TEST_HOLD");
    if (!hold.empty()) {
        const HANDLE started = OpenEventW(EVENT_MODIFY_STATE, FALSE, (hold + L"-started").c_str());
        const HANDLE release = OpenEventW(SYNCHRONIZE, FALSE, (hold + L"-release").c_str());
        if (!started || !release) return 4;
        SetEvent(started);
        WaitForSingleObject(release, INFINITE);
    }
    Write(out, L"Deleting from " + std::wstring(argv[6]) + L"\r\n\r\nDeleting " + argv[7] + L"\r\n");
    return 0;
}
