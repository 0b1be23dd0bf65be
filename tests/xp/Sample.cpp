// Programs for the XP import checker's own test, one a define: each breaks one of XP SP3's
// rules, but XP_SAMPLE_PLAIN, which keeps them all. They are read, never run.
#include <windows.h>
#include <winver.h>

#if defined(XP_SAMPLE_ORDINALS_DELAYED)
// Bound through the test's own import libraries (comctl32-ordinals.def, shlwapi-delayed.def).
extern "C" __declspec(dllimport) void WINAPI InitCommonControls(void);
extern "C" __declspec(dllimport) HRESULT WINAPI TaskDialogIndirect(const void*, int*, int*, BOOL*);
extern "C" __declspec(dllimport) BOOL WINAPI PathFileExistsW(LPCWSTR);
extern "C" __declspec(dllimport) HRESULT WINAPI PathMatchSpecExW(LPCWSTR, LPCWSTR, DWORD);
#endif

int main(int argc, char** argv)
{
    // Each call depends on the arguments, so none is left out.
    DWORD result = GetTickCount() + static_cast<DWORD>(argc);
    (void)argv;
#if defined(XP_SAMPLE_VISTA_CALL)
    result += static_cast<DWORD>(GetTickCount64());
#elif defined(XP_SAMPLE_UNLISTED_DLL)
    result += GetFileVersionInfoSizeA(argv[0], nullptr);
#elif defined(XP_SAMPLE_ORDINALS_DELAYED)
    if (argc > 1) {
        InitCommonControls();
        result += static_cast<DWORD>(TaskDialogIndirect(argv[1], nullptr, nullptr, nullptr));
        result += static_cast<DWORD>(PathFileExistsW(L"x"));
        result += static_cast<DWORD>(PathMatchSpecExW(L"x", L"*", 0));
    }
#endif
    return static_cast<int>(result);
}
