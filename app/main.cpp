// Start-up: the apartment the shell views need, common controls, the application window
// and the main form, then the message loop until the main form is closed.
#include <windows.h>
#include <commctrl.h>

#include "Forms.h"
#include "ShellHandles.h"
#include "Unit1.h"

int WINAPI wWinMain(HINSTANCE Instance, HINSTANCE, PWSTR, int)
{
    using namespace quenrel;
    OleApartment Apartment;

    INITCOMMONCONTROLSEX Controls = {sizeof Controls, ICC_WIN95_CLASSES | ICC_USEREX_CLASSES | ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&Controls);

    if (!Application.Initialize(Instance, L"Quenrel工具")) return 1;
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
