// The real log pane under Wine, fed at a scan's pace: each round is the scan's message
// processing for its next file, a few lines appended, then about 50 ms of other work (an
// archive's listing by a child process), during which the pane is left alone. The pane's
// share of a scan's time and its cost per line are measured with 100, 10,000 and 100,000 lines
// already in the pane; afterwards every line is read back from the control.
//   bench_logpane [LINES]   LINES: the largest size (100000; the sizes are 100, 10,000 and
//                           LINES, as many of them as are not above it)
// 200 rounds (about 10 s) with 100 lines in the pane, adding 600; the larger sizes get two and
// three times as many, since the pane's pauses grow with what it holds.
#include <windows.h>
#include <commctrl.h>
#include <ole2.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/Figures.h"
#include "app/Forms.h"
#include "app/Unit1.h"
#include "win32/Unicode.h"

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

std::string Thousands(unsigned N)
{
    std::string digits = std::to_string(N);
    for (int at = static_cast<int>(digits.size()) - 3; at > 0; at -= 3) digits.insert(static_cast<size_t>(at), ",");
    return digits;
}

struct Phase {
    unsigned Size = 0;   // lines in the pane when the phase starts
    double Pane = 0;     // seconds inside the pane: appends and message processing
    double Other = 0;    // seconds of the scan's other work
    unsigned Lines = 0;  // appended during the phase
    unsigned Insertions = 0;
};

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    const unsigned most = argc > 1 ? static_cast<unsigned>(_wtoi(argv[1])) : 100000;
    const unsigned rounds = 200;
    std::vector<unsigned> sizes;
    for (unsigned size : {100u, 10000u})
        if (size < most) sizes.push_back(size);
    sizes.push_back(std::max(most, 100u));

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

    unsigned next = 0;  // the next line's index
    std::vector<Phase> phases;
    for (unsigned s = 0; s < sizes.size(); ++s) {
        const unsigned size = sizes[s];
        // Up to the size, untimed: nearly all in one go, then the last two lines alone, so that
        // the pace the pane takes from its last insertion is a scan's and not that of the bulk.
        while (next < size - 2) form.AppendLog(LineText(next++));
        form.ShowPending();
        while (next < size) form.AppendLog(LineText(next++));
        form.ShowPending();
        Application.ProcessMessages();

        Phase phase;
        phase.Size = size;
        LRESULT length = GetWindowTextLengthW(pane);
        for (unsigned round = 0; round < rounds * (s + 1); ++round) {
            // A clean archive logs two lines, one with a planted copy inside four.
            const unsigned lines = round % 2 ? 4 : 2;
            phase.Pane += Seconds([&] {
                form.ProcessMessages();
                for (unsigned i = 0; i < lines; ++i) form.AppendLog(LineText(next++));
            });
            phase.Lines += lines;
            phase.Other += Seconds([] { Sleep(50); });
            const LRESULT now = GetWindowTextLengthW(pane);
            phase.Insertions += now != length;
            length = now;
        }
        phases.push_back(phase);
        std::fprintf(stderr, "log pane: %u lines: %.3f s in the pane, %.3f s other, %u lines, %u insertions\n", size,
                     phase.Pane, phase.Other, phase.Lines, phase.Insertions);
    }
    form.ShowPending();  // as the Start command does when it returns

    const auto perLine = [](const Phase& p) { return p.Pane / p.Lines * 1000; };
    const auto share = [](const Phase& p) { return 100 * p.Pane / (p.Pane + p.Other); };
    char figure[240];
    const Phase& small = phases.front();
    const Phase& large = phases.back();
    std::snprintf(figure, sizeof figure, "%.2f (%.3f ms at %s lines, %.3f ms at %s)", perLine(large) / perLine(small),
                  perLine(small), Thousands(small.Size).c_str(), perLine(large), Thousands(large.Size).c_str());
    Row("log pane: cost per line at " + Thousands(large.Size) + " lines / at 100 (Wine, a scan's pace)", figure,
        "<= 1.5");
    std::string shares;
    for (const Phase& p : phases) {
        std::snprintf(figure, sizeof figure, "%s%.1f %% at %s lines (an insertion every %.0f ms)",
                      shares.empty() ? "" : "; ", share(p), Thousands(p.Size).c_str(),
                      1000 * (p.Pane + p.Other) / p.Insertions);
        shares += figure;
    }
    Row("log pane: its share of a scan's time (Wine)", shares, "< 5 % each");

    const std::vector<std::string> lines = PaneLines(pane);
    unsigned intact = 0;
    for (unsigned i = 0; i < next && i < lines.size(); ++i) intact += lines[i] == LineText(i);
    std::snprintf(figure, sizeof figure, "%u of %u intact, %u in the pane", intact, next,
                  static_cast<unsigned>(lines.size()));
    Row("log pane: every line still there", figure, "all");
    DestroyWindow(form.Handle());
    Application.Finalize();
    return intact == next && lines.size() == next ? 0 : 1;
}
