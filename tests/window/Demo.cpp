// window_demo: works a running quenrel.exe as a user would, for the run script's second
// screenshot: opens the tree down to the folder given, selects it and presses Start.
//   window_demo FOLDER [DESKTOP]   DESKTOP: the Wine desktop the window runs in (explorer /desktop=NAME)
#include <cstdio>

#include "win32/Unicode.h"
#include "tests/window/WindowDriver.h"

int wmain(int Argc, wchar_t** Argv)
{
    using namespace quenrel::test;
    if (Argc != 2 && Argc != 3) {
        fprintf(stderr, "usage: window_demo FOLDER [DESKTOP]\n");
        return 2;
    }
    // Windows are found only on the thread's own desktop; join the window's first.
    if (Argc == 3) {
        HDESK Desk = OpenDesktopW(Argv[2], 0, FALSE, GENERIC_ALL);
        if (!Desk || !SetThreadDesktop(Desk)) {
            fprintf(stderr, "window_demo: cannot join that desktop\n");
            return 1;
        }
    }
    std::unique_ptr<QuenrelProcess> App = QuenrelProcess::Attach();
    if (!App) {
        fprintf(stderr, "window_demo: no quenrel window\n");
        return 1;
    }
    if (!App->TreeSelectPath(quenrel::Narrow(Argv[1]))) {
        fprintf(stderr, "window_demo: the tree has no way to that folder\n");
        return 1;
    }
    SendMessageW(App->Tree, TVM_ENSUREVISIBLE, 0, reinterpret_cast<LPARAM>(App->TreeSelection()));
    if (!App->ClickStart()) return 1;
    std::vector<std::wstring> Lines = App->LogLines();
    printf("window_demo: %u log lines, the last: %s\n", static_cast<unsigned>(Lines.size()),
           Lines.empty() ? "" : quenrel::Narrow(Lines.back()).c_str());
    return 0;
}
