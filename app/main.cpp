// Start-up: the apartment the shell views need, common controls, the application window
// and the main form, then the message loop until the main form is closed.
#include <windows.h>
#include <commctrl.h>

#include <cstdio>
#include <stdexcept>
#include <string>

#include "app/Forms.h"
#include "app/ShellHandles.h"
#include "app/Unit1.h"
#include "win32/Unicode.h"

namespace {

// The system's text for Code, without its closing period and line break: the error box adds its own.
std::string SystemMessage(HRESULT Code)
{
    wchar_t* Text = nullptr;
    DWORD Length =
        FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, static_cast<DWORD>(Code), 0, reinterpret_cast<wchar_t*>(&Text), 0, nullptr);
    std::wstring Message(Text ? Text : L"", Length);
    LocalFree(Text);
    while (!Message.empty() && (Message.back() == L'\r' || Message.back() == L'\n' || Message.back() == L'.'))
        Message.pop_back();
    if (!Message.empty()) return quenrel::Narrow(Message);
    char Number[32];
    snprintf(Number, sizeof Number, "OleInitialize: 0x%08lX", static_cast<unsigned long>(Code));
    return Number;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE Instance, HINSTANCE, PWSTR, int)
{
    using namespace quenrel;
    OleApartment Apartment;

    INITCOMMONCONTROLSEX Controls = {sizeof Controls, ICC_WIN95_CLASSES | ICC_USEREX_CLASSES | ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&Controls);

    if (!Application.Initialize(Instance, L"Quenrel工具")) return 1;
    // Without the apartment the shell views cannot list a folder: say so, rather than show
    // an empty chooser.
    if (!Apartment.Ok()) {
        Application.ShowException(std::runtime_error(SystemMessage(Apartment.Result())));
        return 1;
    }
    static TForm1 Form;
    Form1 = &Form;
    if (!Form.Create(Instance, Application.Handle())) return 1;
    Application.SetMainForm(Form.Handle());
    ShowWindow(Application.Handle(), SW_SHOWNOACTIVATE);
    Form.Show();
    Application.Run();
    Application.Finalize();
    return 0;
}
