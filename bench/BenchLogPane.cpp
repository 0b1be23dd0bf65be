// The real log pane under Wine: 100,000 lines appended the way a scan appends them (each
// followed by the scan's message processing), the cost of the last 1,000 against the first
// 1,000, and every line read back from the control afterwards.
//   bench_logpane [LINES]
#include <windows.h>
#include <commctrl.h>
#include <ole2.h>

#include <cstdio>
#include <string>

#include "Figures.h"
#include "Forms.h"
#include "Unit1.h"
#include "Unicode.h"

using namespace quenrel;
using namespace quenrel::bench;

namespace {

std::string LineText(unsigned Index)
{
    char path[96];
    std::snprintf(path, sizeof path, "C:\\共享\\d%03u\\d%03u\\lpk.dll", Index / 1000 % 1000, Index % 1000);
    return (Index % 2 ? "发现lpk.dll:" : "删除：") + std::string(path);
}

// The pane's lines, read back through the control's text.
std::vector<std::string> PaneLines(HWND Pane)
{
    std::wstring text(static_cast<size_t>(GetWindowTextLengthW(Pane)) + 1, L'\0');
    text.resize(static_cast<size_t>(GetWindowTextW(Pane, &text[0], static_cast<int>(text.size()))));
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = text.find(L"\r\n", start)) != std::wstring::npos; start = end + 2)
        lines.push_back(Narrow(text.substr(start, end - start)));
    if (start < text.size()) lines.push_back(Narrow(text.substr(start)));
    return lines;
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    const unsigned count = argc > 1 ? static_cast<unsigned>(_wtoi(argv[1])) : 100000;
    const unsigned window = 1000;
    if (count < 2 * window) return 2;

    OleInitialize(nullptr);
    INITCOMMONCONTROLSEX controls = {sizeof controls, ICC_WIN95_CLASSES | ICC_USEREX_CLASSES | ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&controls);
    HINSTANCE instance = GetModuleHandleW(nullptr);
    if (!Application.Initialize(instance, L"Quenrel工具")) return 1;
    static TForm1 form;
    Form1 = &form;
    if (!form.Create(instance, Application.Handle())) return 1;
    Application.SetMainForm(form.Handle());
    form.Show();
    Application.ProcessMessages();
    HWND pane = FindWindowExW(form.Handle(), nullptr, L"EDIT", nullptr);
    if (!pane) return 1;

    double first = 0, last = 0;
    const Clock::time_point all = Clock::now();
    for (unsigned i = 0; i < count; ++i) {
        const std::string line = LineText(i);
        const double seconds = Seconds([&] {
            form.AppendLog(line);
            form.ProcessMessages();
        });
        if (i < window) first += seconds;
        if (i >= count - window) last += seconds;
    }
    form.FlushLog(); // as the Start command does when it returns
    const double total = SecondsSince(all);

    const std::vector<std::string> lines = PaneLines(pane);
    unsigned intact = 0;
    for (unsigned i = 0; i < count && i < lines.size(); ++i) intact += lines[i] == LineText(i);
    char figure[200];
    std::snprintf(figure, sizeof figure, "%.2f (first %.3f s, last %.3f s per 1,000; %u lines in %.1f s)",
                  last / first, first, last, count, total);
    Row("log pane: last 1,000 appends / first 1,000 (Wine)", figure, "<= 1.5");
    std::snprintf(figure, sizeof figure, "%u of %u intact, %u in the pane", intact, count,
                  static_cast<unsigned>(lines.size()));
    Row("log pane: every line still there", figure, "all");
    DestroyWindow(form.Handle());
    Application.Finalize();
    return intact == count && lines.size() == count ? 0 : 1;
}
