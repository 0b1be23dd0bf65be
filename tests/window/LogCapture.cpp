// Loaded into quenrel.exe by a window hook of the tests: when the log pane is destroyed it
// sends the log's last text to the tests' sink window. After a scan that ends the program
// this is the only moment left at which the log can be read from outside.
#include <windows.h>

#include <string>

namespace {

bool ClassIs(HWND Wnd, const wchar_t* Name)
{
    wchar_t Class[64] = {};
    GetClassNameW(Wnd, Class, 64);
    return lstrcmpiW(Class, Name) == 0;
}

void SendLog(HWND Log)
{
    HWND Sink = FindWindowExW(HWND_MESSAGE, nullptr, L"QuenrelTestSink", nullptr);
    if (!Sink) return;
    int Length = GetWindowTextLengthW(Log);
    std::wstring Text(static_cast<size_t>(Length) + 1, L'\0');
    Text.resize(static_cast<size_t>(GetWindowTextW(Log, &Text[0], Length + 1)));
    COPYDATASTRUCT Data = {};
    Data.dwData = 0x4C4F4721;  // LogCaptureTag
    Data.cbData = static_cast<DWORD>(Text.size() * sizeof(wchar_t));
    Data.lpData = &Text[0];
    DWORD_PTR Ignored = 0;
    SendMessageTimeoutW(Sink, WM_COPYDATA, reinterpret_cast<WPARAM>(Log), reinterpret_cast<LPARAM>(&Data),
                        SMTO_NORMAL, 30000, &Ignored);
}

} // namespace

extern "C" LRESULT CALLBACK CaptureCallWndProc(int Code, WPARAM W, LPARAM L)
{
    if (Code == HC_ACTION) {
        const auto* Call = reinterpret_cast<const CWPSTRUCT*>(L);
        if (Call->message == WM_DESTROY && ClassIs(Call->hwnd, L"Edit") && ClassIs(GetParent(Call->hwnd), L"TForm1"))
            SendLog(Call->hwnd);
    }
    return CallNextHookEx(nullptr, Code, W, L);
}
