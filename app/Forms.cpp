#include "app/Forms.h"

#include <stdexcept>

#include "scan/Errors.h"
#include "win32/Unicode.h"

namespace quenrel {

TApplication Application;

namespace {
const wchar_t AppClassName[] = L"TApplication";
}

bool TApplication::Initialize(HINSTANCE Instance, const std::wstring& Title)
{
    Title_ = Title;

    WNDCLASSEXW Class = {};
    Class.cbSize = sizeof Class;
    Class.lpfnWndProc = WndProc;
    Class.hInstance = Instance;
    Class.hIcon = LoadIconW(Instance, MAKEINTRESOURCEW(1));
    Class.hIconSm = static_cast<HICON>(LoadImageW(Instance, MAKEINTRESOURCEW(1), IMAGE_ICON,
                                                  GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON), 0));
    Class.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    Class.lpszClassName = AppClassName;
    if (!RegisterClassExW(&Class)) return false;

    // Centred and zero-sized: the window exists for its task-bar button and as owner.
    int X = GetSystemMetrics(SM_CXSCREEN) / 2, Y = GetSystemMetrics(SM_CYSCREEN) / 2;
    Handle_ = CreateWindowExW(0, AppClassName, Title.c_str(),
                              WS_POPUP | WS_CAPTION | WS_CLIPSIBLINGS | WS_SYSMENU | WS_MINIMIZEBOX, X, Y, 0, 0,
                              nullptr, nullptr, Instance, nullptr);
    return Handle_ != nullptr;
}

void TApplication::Finalize()
{
    if (MainForm_) DestroyWindow(MainForm_);
    MainForm_ = nullptr;
    if (Handle_) DestroyWindow(Handle_);
    Handle_ = nullptr;
}

void TApplication::Dispatch(MSG& Msg)
{
    // Tab and arrow navigation between the main form's controls, as in a dialog.
    if (MainForm_ && IsWindowEnabled(MainForm_) && IsDialogMessageW(MainForm_, &Msg)) return;
    TranslateMessage(&Msg);
    DispatchMessageW(&Msg);
}

void TApplication::Run()
{
    MSG Msg;
    while (!Terminated_) {
        BOOL Got = GetMessageW(&Msg, nullptr, 0, 0);
        if (Got == 0 || Got == -1) {
            Terminated_ = true;
            break;
        }
        Dispatch(Msg);
    }
}

void TApplication::ProcessMessages()
{
    MSG Msg;
    while (PeekMessageW(&Msg, nullptr, 0, 0, PM_REMOVE)) {
        if (Msg.message == WM_QUIT) {
            // Noted only: the running command finishes first, then Run ends.
            Terminated_ = true;
            continue;
        }
        Dispatch(Msg);
    }
}

void TApplication::ShowException(const std::exception& E)
{
    std::wstring Text = Widen(ErrorBoxText(E.what()));
    // Modal for the whole application: the main form takes no input while the box is up.
    HWND Form = MainForm_;
    HWND Focus = GetFocus();
    bool DisabledHere = Form && IsWindowEnabled(Form);
    if (DisabledHere) EnableWindow(Form, FALSE);
    MessageBoxW(Handle_, Text.c_str(), Title_.c_str(), MB_OK | MB_ICONSTOP);
    if (DisabledHere) {
        EnableWindow(Form, TRUE);
        SetActiveWindow(Form);
        if (Focus && IsWindow(Focus)) SetFocus(Focus);
    }
}

LRESULT CALLBACK TApplication::WndProc(HWND Wnd, UINT Msg, WPARAM W, LPARAM L)
{
    HWND Form = Application.MainForm_;
    switch (Msg) {
    case WM_ACTIVATE:
        // Activation through the task-bar entry goes on to the main form (or its modal box).
        if (LOWORD(W) != WA_INACTIVE && Form && IsWindowVisible(Form)) {
            HWND Popup = GetLastActivePopup(Wnd);
            SetActiveWindow(Popup && Popup != Wnd ? Popup : Form);
            return 0;
        }
        break;
    case WM_CLOSE:
        if (Form) PostMessageW(Form, WM_CLOSE, 0, 0);
        return 0;
    case WM_SYSCOMMAND:
        if ((W & 0xFFF0) == SC_RESTORE && Form) {
            // The form went hidden with the minimized entry; it comes back with it.
            LRESULT R = DefWindowProcW(Wnd, Msg, W, L);
            if (!IsWindowVisible(Form)) ShowWindow(Form, SW_SHOW);
            SetActiveWindow(Form);
            return R;
        }
        break;
    }
    return DefWindowProcW(Wnd, Msg, W, L);
}

}  // namespace quenrel
