#include "Unit1.h"

#include <commctrl.h>

#include <algorithm>

#include "Forms.h"
#include "ScanTargets.h"
#include "exec/CommandRunner.h"
#include "scan/Scanner.h"
#include "win32/Unicode.h"
#include "win32/Win32Disk.h"

namespace quenrel {

TForm1* Form1 = nullptr;
int32_t CleanedCount = 0;

namespace {

const wchar_t FormClassName[] = L"TForm1";
const int ClientWidth = 518, ClientHeight = 430;
const DWORD FormStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_CLIPCHILDREN;
const DWORD FormExStyle = 0;

enum ControlId { IdLbl1 = 101, IdLbl2, IdLbl3, IdMmo1, IdBtn1, IdCbb1, IdTree };

// The logical fonts of the design, at 96 DPI.
HFONT MakeFont(int Height, BYTE CharSet, const wchar_t* Face)
{
    LOGFONTW Lf = {};
    Lf.lfHeight = Height;
    Lf.lfWeight = FW_NORMAL;
    Lf.lfCharSet = CharSet;
    Lf.lfOutPrecision = OUT_DEFAULT_PRECIS;
    Lf.lfClipPrecision = CLIP_DEFAULT_PRECIS;
    Lf.lfQuality = DEFAULT_QUALITY;
    Lf.lfPitchAndFamily = DEFAULT_PITCH;
    lstrcpynW(Lf.lfFaceName, Face, LF_FACESIZE);
    return CreateFontIndirectW(&Lf);
}

// A state flag raised for one scope: a scan, one view following the other, an append.
class FlagScope {
public:
    explicit FlagScope(bool& Flag) : Flag_(Flag) { Flag_ = true; }
    FlagScope(const FlagScope&) = delete;
    FlagScope& operator=(const FlagScope&) = delete;
    ~FlagScope() { Flag_ = false; }

private:
    bool& Flag_;
};

} // namespace

bool TForm1::Create(HINSTANCE Instance, HWND Owner)
{
    WNDCLASSEXW Class = {};
    Class.cbSize = sizeof Class;
    Class.lpfnWndProc = WndProc;
    Class.hInstance = Instance;
    Class.hIcon = LoadIconW(Instance, MAKEINTRESOURCEW(1));
    Class.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    Class.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    Class.lpszClassName = FormClassName;
    if (!RegisterClassExW(&Class)) return false;

    DescribeFontMessage_ = RegisterWindowMessageW(DescribeFontMessageName);
    FormFont_ = Font(MakeFont(-16, GB2312_CHARSET, L"新宋体"));
    lbl3Font_ = Font(MakeFont(-12, ANSI_CHARSET, L"Times New Roman"));
    mmo1Font_ = Font(MakeFont(-12, GB2312_CHARSET, L"新宋体"));

    RECT Frame = {0, 0, ClientWidth, ClientHeight};
    AdjustWindowRectEx(&Frame, FormStyle, FALSE, FormExStyle);
    int Width = Frame.right - Frame.left, Height = Frame.bottom - Frame.top;
    // Centred on the whole desktop, not on the work area.
    int X = (GetSystemMetrics(SM_CXSCREEN) - Width) / 2;
    int Y = (GetSystemMetrics(SM_CYSCREEN) - Height) / 2;

    Wnd_ = CreateWindowExW(FormExStyle, FormClassName, L"Quenrel", FormStyle, X, Y, Width, Height,
                           Owner, nullptr, Instance, this);
    if (!Wnd_) return false;
    CreateControls();
    return true;
}

void TForm1::CreateControls()
{
    HINSTANCE Instance = reinterpret_cast<HINSTANCE>(GetWindowLongPtrW(Wnd_, GWLP_HINSTANCE));
    auto Child = [&](DWORD ExStyle, const wchar_t* Class, const wchar_t* Text, DWORD Style, int X,
                     int Y, int W, int H, int Id, HFONT F) {
        HWND C = CreateWindowExW(ExStyle, Class, Text, WS_CHILD | WS_VISIBLE | Style, X, Y, W, H, Wnd_,
                                 reinterpret_cast<HMENU>(static_cast<INT_PTR>(Id)), Instance, nullptr);
        SendMessageW(C, WM_SETFONT, reinterpret_cast<WPARAM>(F), FALSE);
        return C;
    };

    // Creation order is the tab order: mmo1, btn1, cbb1, ShellTreeView1; the labels take no focus.
    mmo1 = Child(WS_EX_CLIENTEDGE, L"EDIT", L"",
                 WS_TABSTOP | ES_LEFT | ES_MULTILINE | ES_AUTOVSCROLL | ES_WANTRETURN,
                 8, 176, 497, 217, IdMmo1, mmo1Font_.Get());
    // The default limit would drop lines once the log grows past it.
    SendMessageW(mmo1, EM_SETLIMITTEXT, 0x7FFFFFFE, 0);
    btn1 = Child(0, L"BUTTON", L"开始", WS_TABSTOP | BS_PUSHBUTTON, 8, 400, 75, 25, IdBtn1,
                 FormFont_.Get());

    RECT ComboBounds = {80, 32, 80 + 425, 32 + 25};
    cbb1.Create(Wnd_, IdCbb1, ComboBounds, FormFont_.Get(), 8);
    RECT TreeBounds = {8, 64, 8 + 497, 64 + 105};
    ShellTreeView1.Create(Wnd_, IdTree, TreeBounds, FormFont_.Get());

    lbl1 = Child(0, L"STATIC", L"查杀目录：", SS_LEFT, 0, 40, 80, 16, IdLbl1, FormFont_.Get());
    lbl2 = Child(0, L"STATIC", L"正在检查：", SS_LEFT, 0, 8, 80, 16, IdLbl2, FormFont_.Get());
    // One line, cut off at the right edge.
    lbl3 = Child(0, L"STATIC", L"", SS_LEFTNOWORDWRAP, 88, 8, 417, 15, IdLbl3, lbl3Font_.Get());

    ShellTreeView1.OnChange = [this](PCIDLIST_ABSOLUTE F) { OnTreeChange(F); };
    cbb1.OnChange = [this](PCIDLIST_ABSOLUTE F) { OnComboChange(F); };
    FlagScope Linking(Linking_);
    ShellTreeView1.SetRoot(shell::MyComputer());
    cbb1.SetRoot(shell::MyComputer());
}

void TForm1::Show()
{
    ShowWindow(Wnd_, SW_SHOWNORMAL);
    cbb1.FitHeight();
    UpdateWindow(Wnd_);
    SetFocus(mmo1);
}

void TForm1::OnTreeChange(PCIDLIST_ABSOLUTE Folder)
{
    if (Linking_) return;
    FlagScope Linking(Linking_);
    cbb1.SetPath(Folder);
}

void TForm1::OnComboChange(PCIDLIST_ABSOLUTE Folder)
{
    if (Linking_) return;
    FlagScope Linking(Linking_);
    ShellTreeView1.SelectPath(Folder);
}

void TForm1::btn1Click()
{
    // A press while a scan runs arrives through that scan's message processing: ignored,
    // so the running scan resumes with its count intact.
    if (Scanning_) return;
    FlagScope Running(Scanning_);
    // Whatever ends the command, an error included, the log shows every line before it returns.
    struct LogFlush {
        TForm1& Form;
        ~LogFlush() { Form.FlushLog(); }
    } Flush{*this};

    Win32Disk Disk;
    CommandRunner Runner;
    const ScanTargets Targets =
        TargetsFor(cbb1.SelectedParsingName(), shell::DisplayName(shell::MyComputer().Get(), SHGDN_FORPARSING));
    ScanContext Scan{Disk, *this, Runner, CleanedCount};
    if (Targets.NothingToScan) AppendLogLine(Scan, NothingToScanText);
    RunScan(Scan, Targets.Folders);
}

bool TForm1::LogEndsWithBreak()
{
    // Known without looking while nobody but AppendLog has changed the text: the line index
    // queries below walk every line, which would make each append dearer than the last.
    LRESULT Length = GetWindowTextLengthW(mmo1);
    if (!LogEdited_ && Length == LogLengthAfterAppend_) return true;
    LRESULT Lines = SendMessageW(mmo1, EM_GETLINECOUNT, 0, 0);
    LRESULT LastStart = SendMessageW(mmo1, EM_LINEINDEX, static_cast<WPARAM>(Lines - 1), 0);
    return SendMessageW(mmo1, EM_LINELENGTH, static_cast<WPARAM>(LastStart), 0) == 0;
}

void TForm1::AppendLog(const std::string& Line)
{
    // Lines wait for the next message processing, the only time the pane can repaint anyway,
    // and go in together: each insertion into the edit control costs in proportion to what it
    // already holds, so one insertion per line would make every append dearer than the last.
    // The pause between insertions grows with what one costs, which keeps their share of the
    // scan's time bounded however long the log grows.
    std::wstring Wide = Widen(Line);
    // A NUL would end the pending text where the edit control reads it, and every line after.
    std::replace(Wide.begin(), Wide.end(), L'\0', L'\x2400');
    PendingLog_ += Wide + L"\r\n";
}

void TForm1::FlushLog()
{
    if (PendingLog_.empty()) return;
    const DWORD Started = GetTickCount();
    // The new lines go after whatever is there, typed text included: a line break first
    // unless the text is empty or already ends in one.
    std::wstring Text = (LogEndsWithBreak() ? L"" : L"\r\n") + PendingLog_;
    PendingLog_.clear();
    LRESULT End = GetWindowTextLengthW(mmo1);
    {
        FlagScope Own(Appending_);
        SendMessageW(mmo1, EM_SETSEL, static_cast<WPARAM>(End), End);
        SendMessageW(mmo1, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(Text.c_str()));
        SendMessageW(mmo1, EM_SCROLLCARET, 0, 0);
    }
    LogEdited_ = false;
    LogLengthAfterAppend_ = GetWindowTextLengthW(mmo1);
    LastLogFlush_ = GetTickCount();
    LogFlushInterval_ = std::max<DWORD>(MinLogFlushInterval, 4 * (LastLogFlush_ - Started));
}

void TForm1::SetCurrentFile(const std::string& Path)
{
    SetWindowTextW(lbl3, Widen(Path).c_str());
}

void TForm1::ProcessMessages()
{
    if (GetTickCount() - LastLogFlush_ >= LogFlushInterval_) FlushLog();
    Application.ProcessMessages();
}

LRESULT TForm1::DescribeFont(HWND Control, HWND Asker)
{
    if (!IsWindow(Control) || !IsWindow(Asker) || (Control != Wnd_ && GetParent(Control) != Wnd_)) return 0;
    HFONT F = reinterpret_cast<HFONT>(SendMessageW(Control, WM_GETFONT, 0, 0));
    LOGFONTW Lf = {};
    if (!F || !GetObjectW(F, sizeof Lf, &Lf)) return 0;
    COPYDATASTRUCT Data = {};
    Data.dwData = DescribeFontMessage_;
    Data.cbData = sizeof Lf;
    Data.lpData = &Lf;
    DWORD_PTR Ignored = 0;
    SendMessageTimeoutW(Asker, WM_COPYDATA, reinterpret_cast<WPARAM>(Wnd_), reinterpret_cast<LPARAM>(&Data),
                        SMTO_ABORTIFHUNG, 5000, &Ignored);
    return 1;
}

LRESULT TForm1::HandleMessage(UINT Msg, WPARAM W, LPARAM L)
{
    LRESULT Result = 0;
    if (ShellTreeView1.ForwardMenuMessage(Msg, W, L, Result)) return Result;

    switch (Msg) {
    case WM_COMMAND: {
        HWND From = reinterpret_cast<HWND>(L);
        if (From == btn1 && HIWORD(W) == BN_CLICKED) {
            btn1Click();
            return 0;
        }
        if (From == mmo1 && HIWORD(W) == EN_CHANGE) {
            if (!Appending_) LogEdited_ = true;
            return 0;
        }
        if (From == cbb1.Handle()) {
            cbb1.Command(HIWORD(W));
            return 0;
        }
        break;
    }
    case WM_NOTIFY: {
        const NMHDR& Header = *reinterpret_cast<const NMHDR*>(L);
        if (Header.hwndFrom == ShellTreeView1.Handle() && ShellTreeView1.Notify(Header, Result)) return Result;
        break;
    }
    case WM_ACTIVATE:
        // Focus returns to the control that had it, as in a dialog.
        if (LOWORD(W) == WA_INACTIVE) {
            HWND Focus = GetFocus();
            if (Focus && IsChild(Wnd_, Focus)) LastFocus_ = Focus;
        } else if (!HIWORD(W)) {
            SetFocus(LastFocus_ && IsWindow(LastFocus_) ? LastFocus_ : mmo1);
        }
        return 0;
    case WM_NEXTDLGCTL: {
        // The log pane asks for this on Tab: it wants every other key, but not Tab.
        HWND Next = LOWORD(L) ? reinterpret_cast<HWND>(W)
                              : GetNextDlgTabItem(Wnd_, GetFocus(), W != 0);
        if (Next) SetFocus(Next);
        return 0;
    }
    case WM_SYSCOMMAND:
        // Minimizing goes through the application window, which owns the task-bar entry.
        if ((W & 0xFFF0) == SC_MINIMIZE) {
            ShowWindow(Wnd_, SW_HIDE);  // not every system hides owned windows with their owner
            ShowWindow(Application.Handle(), SW_MINIMIZE);
            return 0;
        }
        break;
    case WM_CLOSE:
        // The main form ends the application; during a scan the request waits for its end.
        Application.Terminate();
        return 0;
    default:
        if (Msg == DescribeFontMessage_ && DescribeFontMessage_) {
            return DescribeFont(reinterpret_cast<HWND>(W), reinterpret_cast<HWND>(L));
        }
        break;
    }
    return DefWindowProcW(Wnd_, Msg, W, L);
}

LRESULT CALLBACK TForm1::WndProc(HWND Wnd, UINT Msg, WPARAM W, LPARAM L)
{
    TForm1* Self = reinterpret_cast<TForm1*>(GetWindowLongPtrW(Wnd, GWLP_USERDATA));
    if (Msg == WM_NCCREATE) {
        Self = static_cast<TForm1*>(reinterpret_cast<CREATESTRUCTW*>(L)->lpCreateParams);
        Self->Wnd_ = Wnd;
        SetWindowLongPtrW(Wnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(Self));
    }
    if (!Self) return DefWindowProcW(Wnd, Msg, W, L);
    return GuardedCall([&] { return Self->HandleMessage(Msg, W, L); });
}

} // namespace quenrel
