// Loaded into quenrel.exe by a window hook of the tests, it answers from inside the process
// what cannot be read from outside:
// - when the log pane is destroyed it sends the log's last text to the tests' sink window:
//   after a scan that ends the program, the only moment left at which the log can be read;
// - asked, it sends a control's font, and the times at which a control's text was set.
#include <windows.h>

#include <map>
#include <string>
#include <vector>

#include "tests/window/LogCapture.h"

using namespace quenrel::test;

namespace {

bool ClassIs(HWND Wnd, const wchar_t* Name)
{
    wchar_t Class[64] = {};
    GetClassNameW(Wnd, Class, 64);
    return lstrcmpiW(Class, Name) == 0;
}

bool IsFormChild(HWND Wnd, const wchar_t* Class) { return ClassIs(Wnd, Class) && ClassIs(GetParent(Wnd), L"TForm1"); }

double NowMs()
{
    LARGE_INTEGER Frequency, Now;
    QueryPerformanceFrequency(&Frequency);
    QueryPerformanceCounter(&Now);
    return 1000.0 * static_cast<double>(Now.QuadPart) / static_cast<double>(Frequency.QuadPart);
}

void Send(HWND To, ULONG_PTR Tag, const void* Data, size_t Size, DWORD TimeoutMs)
{
    COPYDATASTRUCT Copy = {};
    Copy.dwData = Tag;
    Copy.cbData = static_cast<DWORD>(Size);
    Copy.lpData = const_cast<void*>(Data);
    DWORD_PTR Ignored = 0;
    SendMessageTimeoutW(To, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&Copy), SMTO_NORMAL, TimeoutMs, &Ignored);
}

void SendLog(HWND Log)
{
    HWND Sink = FindWindowExW(HWND_MESSAGE, nullptr, SinkClassName, nullptr);
    if (!Sink) return;
    int Length = GetWindowTextLengthW(Log);
    std::wstring Text(static_cast<size_t>(Length) + 1, L'\0');
    Text.resize(static_cast<size_t>(GetWindowTextW(Log, &Text[0], Length + 1)));
    Send(Sink, LogCaptureTag, Text.data(), Text.size() * sizeof(wchar_t), 30000);
}

void SendFont(UINT Tag, HWND Control, HWND Asker)
{
    HFONT Font = reinterpret_cast<HFONT>(SendMessageW(Control, WM_GETFONT, 0, 0));
    LOGFONTW Lf = {};
    if (Font && GetObjectW(Font, sizeof Lf, &Lf)) Send(Asker, Tag, &Lf, sizeof Lf, 5000);
}

// Every control's text changes since the DLL went in; the window's thread is the only one.
std::map<HWND, std::vector<double>> TextChanges;

void SendTextChanges(UINT Tag, HWND Control, HWND Asker)
{
    const std::vector<double>& Times = TextChanges[Control];
    Send(Asker, Tag, Times.data(), Times.size() * sizeof(double), 5000);
}

}  // namespace

extern "C" LRESULT CALLBACK CaptureCallWndProc(int Code, WPARAM W, LPARAM L)
{
    static const UINT DescribeFont = RegisterWindowMessageW(DescribeFontMessageName);
    static const UINT AskTextChanges = RegisterWindowMessageW(TextChangesMessageName);
    if (Code == HC_ACTION) {
        const auto* Call = reinterpret_cast<const CWPSTRUCT*>(L);
        const HWND Control = reinterpret_cast<HWND>(Call->wParam), Asker = reinterpret_cast<HWND>(Call->lParam);
        if (Call->message == WM_DESTROY && IsFormChild(Call->hwnd, L"Edit")) SendLog(Call->hwnd);
        else if (Call->message == WM_SETTEXT && IsFormChild(Call->hwnd, L"Static"))
            TextChanges[Call->hwnd].push_back(NowMs());
        else if (Call->message == DescribeFont && IsWindow(Control) && IsWindow(Asker))
            SendFont(DescribeFont, Control, Asker);
        else if (Call->message == AskTextChanges && IsWindow(Asker)) SendTextChanges(AskTextChanges, Control, Asker);
    }
    return CallNextHookEx(nullptr, Code, W, L);
}
