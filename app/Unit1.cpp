#include "app/Unit1.h"

#include "app/FlagScope.h"
#include "app/Forms.h"
#include "app/ScanTargets.h"
#include "win32/CommandRunner.h"
#include "scan/Scanner.h"
#include "win32/Unicode.h"
#include "win32/Win32Disk.h"

namespace quenrel {

TForm1* Form1 = nullptr;
int32_t CleanedCount = 0;

namespace {

const wchar_t FormClassName[] = L"TForm1";
const int ClientWidth = 518, ClientHeight = 430;  // at 96 DPI
const DWORD FormStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_CLIPCHILDREN;
const DWORD FormExStyle = 0;

enum ControlId {
    IdLbl1 = 101,
    IdLbl2,
    IdLbl3,
    IdMmo1,
    IdBtn1,
    IdCbb1,
    IdTree
};

// The logical fonts of the design, Height already scaled to the screen.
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

}  // namespace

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

    // Read once: the window is laid out for the DPI the system had when it started.
    Scale_ = DesignScale::OfScreen();
    FormFont_ = Font(MakeFont(Scale_(-16), GB2312_CHARSET, L"新宋体"));
    lbl3Font_ = Font(MakeFont(Scale_(-12), ANSI_CHARSET, L"Times New Roman"));
    mmo1Font_ = Font(MakeFont(Scale_(-12), GB2312_CHARSET, L"新宋体"));

    RECT Frame = {0, 0, Scale_(ClientWidth), Scale_(ClientHeight)};
    AdjustWindowRectEx(&Frame, FormStyle, FALSE, FormExStyle);
    int Width = Frame.right - Frame.left, Height = Frame.bottom - Frame.top;
    // Centred on the whole desktop, not on the work area.
    int X = (GetSystemMetrics(SM_CXSCREEN) - Width) / 2;
    int Y = (GetSystemMetrics(SM_CYSCREEN) - Height) / 2;

    Wnd_ = CreateWindowExW(FormExStyle, FormClassName, L"Quenrel", FormStyle, X, Y, Width, Height, Owner, nullptr,
                           Instance, this);
    if (!Wnd_) return false;
    CreateControls();
    return true;
}

void TForm1::CreateControls()
{
    // Creation order is the tab order: mmo1, btn1, cbb1, ShellTreeView1; the labels take no focus.
    // Places and the tree's indent are the design's at 96 DPI, scaled to the screen.
    mmo1.Create(Wnd_, IdMmo1, Scale_({8, 176, 497, 217}), mmo1Font_.Get());
    btn1 = CreateControl(Wnd_, IdBtn1, L"BUTTON", L"开始", WS_TABSTOP | BS_PUSHBUTTON, 0, Scale_({8, 400, 75, 25}),
                         FormFont_.Get());
    cbb1.Create(Wnd_, IdCbb1, Scale_({80, 32, 425, 25}), FormFont_.Get(), 8);
    ShellTreeView1.Create(Wnd_, IdTree, Scale_({8, 64, 497, 105}), FormFont_.Get(), Scale_(19));
    lbl1 = CreateControl(Wnd_, IdLbl1, L"STATIC", L"查杀目录：", SS_LEFT, 0, Scale_({0, 40, 80, 16}), FormFont_.Get());
    lbl2 = CreateControl(Wnd_, IdLbl2, L"STATIC", L"正在检查：", SS_LEFT, 0, Scale_({0, 8, 80, 16}), FormFont_.Get());
    lbl3.Create(Wnd_, IdLbl3, Scale_({88, 8, 417, 15}), lbl3Font_.Get());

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
    SetFocus(mmo1.Handle());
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
    if (!ShellTreeView1.SelectPath(Folder)) ShellTreeView1.ClearSelection();
}

void TForm1::OnComboEnter()
{
    // A text that names no folder stays shown, and chooses nothing: Start then scans nothing.
    std::wstring Typed;
    cbb1.TakeTyped(Typed);
}

void TForm1::btn1Click()
{
    // A press while a scan runs arrives through that scan's message processing: ignored,
    // so the running scan resumes with its count intact.
    if (Scanning_) return;
    FlagScope Running(Scanning_);
    // Whatever ends the command, an error included, the window shows all the scan wrote first.
    struct ShowAtEnd {
        TForm1& Form;
        ~ShowAtEnd() { Form.ShowPending(); }
    } Show{*this};

    Win32Disk Disk;
    CommandRunner Runner;
    const ScanServices Scan{Disk, *this, Runner};
    ScanState State{CleanedCount};
    // What the field shows is what is scanned: a text typed into it and not entered is taken
    // first, as Enter takes it.
    std::wstring Typed;
    if (!cbb1.TakeTyped(Typed)) {
        AppendLogLine(Scan, NotAFolderText + Narrow(Typed));
        RunScan(Scan, State, {});
        return;
    }
    const ScanTargets Targets =
        TargetsFor(cbb1.SelectedParsingName(), shell::DisplayName(shell::MyComputer().Get(), SHGDN_FORPARSING));
    if (Targets.NothingToScan) AppendLogLine(Scan, NothingToScanText);
    RunScan(Scan, State, Targets.Folders);
}

void TForm1::ProcessMessages()
{
    LastPumped_ = GetTickCount();
    mmo1.FlushIfDue();
    Application.ProcessMessages();
}

void TForm1::FolderListed(const std::string&)
{
    // The tick count costs next to nothing and its 10 to 16 ms steps are fine at this scale;
    // the difference survives its wrap after 49 days.
    const DWORD FolderPumpMs = 50;
    if (GetTickCount() - LastPumped_ < FolderPumpMs) return;
    ProcessMessages();
}

void TForm1::ShowPending()
{
    mmo1.Flush();
    lbl3.Flush();
}

// ---- messages -------------------------------------------------------------------------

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

LRESULT TForm1::HandleMessage(UINT Msg, WPARAM W, LPARAM L)
{
    LRESULT Result = 0;
    if (ShellTreeView1.ForwardMenuMessage(Msg, W, L, Result)) return Result;
    switch (Msg) {
    case WM_COMMAND: OnCommand(LOWORD(W), HIWORD(W)); return 0;
    case WM_NOTIFY: {
        const NMHDR& Header = *reinterpret_cast<const NMHDR*>(L);
        if (OnNotify(static_cast<int>(Header.idFrom), Header, Result)) return Result;
        break;
    }
    case WM_ACTIVATE: OnActivate(LOWORD(W), HIWORD(W) != 0); return 0;
    case WM_NEXTDLGCTL: OnNextDlgCtl(W, L); return 0;
    case TShellComboBox::EnterMessage: OnComboEnter(); return 0;
    case WM_SYSCOMMAND:
        if (OnSysCommand(static_cast<UINT>(W & 0xFFF0))) return 0;
        break;
    case WM_CLOSE: OnClose(); return 0;
    }
    return DefWindowProcW(Wnd_, Msg, W, L);
}

void TForm1::OnCommand(int Id, UINT Code)
{
    switch (Id) {
    case IDOK: {
        // Enter, as the dialog navigation passes it on when no button is the default: in the
        // folder field it takes the typed text; elsewhere it does nothing.
        HWND Focus = GetFocus();
        if (Focus && (Focus == cbb1.Handle() || IsChild(cbb1.Handle(), Focus))) OnComboEnter();
        break;
    }
    case IdBtn1:
        if (Code == BN_CLICKED) btn1Click();
        break;
    case IdMmo1:
        if (Code == EN_CHANGE) mmo1.OnChange();
        break;
    case IdCbb1: cbb1.Command(Code); break;
    }
}

bool TForm1::OnNotify(int Id, const NMHDR& Header, LRESULT& Result)
{
    if (Id == IdTree) return ShellTreeView1.Notify(Header, Result);
    if (Id == IdCbb1) return cbb1.Notify(Header, Result);
    return false;
}

void TForm1::OnActivate(UINT State, bool Minimized)
{
    // Focus returns to the control that had it, as in a dialog.
    if (State == WA_INACTIVE) {
        HWND Focus = GetFocus();
        if (Focus && IsChild(Wnd_, Focus)) LastFocus_ = Focus;
    } else if (!Minimized) {
        SetFocus(LastFocus_ && IsWindow(LastFocus_) ? LastFocus_ : mmo1.Handle());
    }
}

void TForm1::OnNextDlgCtl(WPARAM W, LPARAM L)
{
    // The log pane asks for this on Tab: it wants every other key, but not Tab.
    HWND Next = LOWORD(L) ? reinterpret_cast<HWND>(W) : GetNextDlgTabItem(Wnd_, GetFocus(), W != 0);
    if (Next) SetFocus(Next);
}

bool TForm1::OnSysCommand(UINT Command)
{
    // Minimizing goes through the application window, which owns the task-bar entry.
    if (Command != SC_MINIMIZE) return false;
    ShowWindow(Wnd_, SW_HIDE);  // not every system hides owned windows with their owner
    ShowWindow(Application.Handle(), SW_MINIMIZE);
    return true;
}

void TForm1::OnClose()
{
    // The main form ends the application; during a scan the request waits for its end.
    Application.Terminate();
}

}  // namespace quenrel
