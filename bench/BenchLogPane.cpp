// The real log pane under Wine, fed at a scan's pace: each round is the scan's message
// processing for its next file, a few lines appended, then about 50 ms of other work (an
// archive's listing by a child process), during which the pane is left alone. The pane's
// share of a scan's time and its cost per line are measured with 100, 10,000 and 100,000 lines
// already in the pane; afterwards every line is read back from the control.
//   bench_logpane [LINES [ROUNDS]]   LINES: the largest size (100000; the sizes are 100, 10,000
//                                    and LINES, as many of them as are not above it); ROUNDS
//                                    (600) of each
//   bench_logpane pane PARENT SIZE ROUNDS INDEX COUNT RESULT
//                                    (a child of the first form, process PARENT) pane INDEX of
//                                    COUNT, its figures written to the file RESULT
// The sizes take turns round by round, so that a slow stretch of the machine weighs on all of
// them alike: each pane is the window of a process of its own (the window registers its class
// once a process), the windows side by side on the screen so that none hides another's
// repaint, and a ring of events passes the turn from one to the next. Each turn is one round's
// pane work and a 50 / COUNT ms share of the other work, so every pane meets its next round
// about 50 ms after its last, the others' turns counted as its other work.
#include <windows.h>
#include <commctrl.h>
#include <ole2.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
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
    double Other = 0;    // seconds of the scan's other work, the other panes' turns among it
    unsigned Lines = 0;  // appended during the phase
    unsigned Insertions = 0;
    unsigned Intact = 0, Appended = 0, InPane = 0;  // read back at the end
};

std::wstring EventName(DWORD Parent, const wchar_t* What, unsigned Index)
{
    return L"quenrel-bench-logpane-" + std::to_wstring(Parent) + L"-" + What + L"-" + std::to_wstring(Index);
}

// Long enough for a pane to fill with 100,000 lines or a ring of turns to go round; a child
// that is gone ends the benchmark instead of stalling it.
const DWORD Patience = 600000;

// One pane: filled to Size untimed, then Rounds + 1 turns when the ring hands them over, the
// first one untimed (no turn before it to measure the other work from).
int PaneChild(DWORD Parent, unsigned Size, unsigned Rounds, unsigned Index, unsigned Count, const std::wstring& Result)
{
    if (Count == 0 || Index >= Count || Size < 2) return 2;
    HANDLE mine = OpenEventW(EVENT_MODIFY_STATE | SYNCHRONIZE, FALSE, EventName(Parent, L"turn", Index).c_str());
    HANDLE following =
        OpenEventW(EVENT_MODIFY_STATE | SYNCHRONIZE, FALSE, EventName(Parent, L"turn", (Index + 1) % Count).c_str());
    HANDLE ready = OpenEventW(EVENT_MODIFY_STATE, FALSE, EventName(Parent, L"ready", Index).c_str());
    if (!mine || !following || !ready) return 1;

    OleInitialize(nullptr);
    INITCOMMONCONTROLSEX controls = {sizeof controls, ICC_WIN95_CLASSES | ICC_USEREX_CLASSES | ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&controls);
    HINSTANCE instance = GetModuleHandleW(nullptr);
    if (!Application.Initialize(instance, L"Quenrel工具")) return 1;
    static TForm1 form;
    Form1 = &form;
    if (!form.Create(instance, Application.Handle())) return 1;
    // A quarter of the screen each, from the top left.
    const int x = static_cast<int>(Index % 2) * GetSystemMetrics(SM_CXSCREEN) / 2;
    const int y = static_cast<int>(Index / 2) * GetSystemMetrics(SM_CYSCREEN) / 2;
    SetWindowPos(form.Handle(), nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    RECT frame;
    GetWindowRect(form.Handle(), &frame);
    if (frame.right - frame.left > GetSystemMetrics(SM_CXSCREEN) / 2 ||
        frame.bottom - frame.top > GetSystemMetrics(SM_CYSCREEN) / 2)
        std::fprintf(stderr, "bench_logpane: the windows overlap on this screen\n");
    Application.SetMainForm(form.Handle());
    form.Show();
    HWND pane = FindWindowExW(form.Handle(), nullptr, L"EDIT", nullptr);
    HWND start = FindWindowExW(form.Handle(), nullptr, L"BUTTON", nullptr);
    if (!pane || !start) return 1;
    // Where a scan leaves the focus: on Start, just pressed. No pane shows a caret.
    SetFocus(start);
    Application.ProcessMessages();

    unsigned next = 0;  // the next line's index
    // Up to the size, untimed: nearly all in one go, then the last two lines alone, so that the
    // pace the pane takes from its last insertion is a scan's and not that of the bulk.
    while (next < Size - 2) form.AppendLog(LineText(next++));
    form.ShowPending();
    while (next < Size) form.AppendLog(LineText(next++));
    form.ShowPending();
    Application.ProcessMessages();
    SetEvent(ready);

    Phase phase;
    phase.Size = Size;
    const DWORD share = (50 + Count / 2) / Count;
    LRESULT length = GetWindowTextLengthW(pane);
    Clock::time_point lastEnd{};
    for (unsigned round = 0; round <= Rounds; ++round) {
        if (WaitForSingleObject(mine, Patience) != WAIT_OBJECT_0) {
            std::fprintf(stderr, "bench_logpane: pane %u got no turn\n", Index);
            return 1;
        }
        const Clock::time_point begin = Clock::now();
        // A clean archive logs two lines, one with a planted copy inside four.
        const unsigned lines = round % 2 ? 4 : 2;
        form.ProcessMessages();
        for (unsigned i = 0; i < lines; ++i) form.AppendLog(LineText(next++));
        const Clock::time_point end = Clock::now();
        if (round > 0) {
            phase.Pane += std::chrono::duration<double>(end - begin).count();
            phase.Other += std::chrono::duration<double>(begin - lastEnd).count();
            phase.Lines += lines;
        }
        lastEnd = end;
        const LRESULT now = GetWindowTextLengthW(pane);
        phase.Insertions += round > 0 && now != length;
        length = now;
        Sleep(share);
        SetEvent(following);
    }
    form.ShowPending();  // as the Start command does when it returns

    const std::vector<std::string> lines = PaneLines(pane);
    for (unsigned i = 0; i < next && i < lines.size(); ++i) phase.Intact += lines[i] == LineText(i);
    phase.Appended = next;
    phase.InPane = static_cast<unsigned>(lines.size());
    DestroyWindow(form.Handle());
    Application.Finalize();
    FILE* out = _wfopen(Result.c_str(), L"w");
    if (!out) return 1;
    std::fprintf(out, "%u %.9f %.9f %u %u %u %u %u\n", phase.Size, phase.Pane, phase.Other, phase.Lines,
                 phase.Insertions, phase.Intact, phase.Appended, phase.InPane);
    std::fclose(out);
    return 0;
}

bool ReadPhase(const std::wstring& Result, Phase& P)
{
    FILE* in = _wfopen(Result.c_str(), L"r");
    if (!in) return false;
    const int got = std::fscanf(in, "%u %lf %lf %u %u %u %u %u", &P.Size, &P.Pane, &P.Other, &P.Lines, &P.Insertions,
                                &P.Intact, &P.Appended, &P.InPane);
    std::fclose(in);
    return got == 8;
}

std::wstring Self()
{
    wchar_t path[MAX_PATH];
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    return path;
}

// The panes, one child each, started, filled, then handed the first turn; their phases.
bool RunPanes(const std::vector<unsigned>& Sizes, unsigned Rounds, std::vector<Phase>& Phases)
{
    const DWORD self = GetCurrentProcessId();
    const unsigned count = static_cast<unsigned>(Sizes.size());
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    std::vector<HANDLE> turns, readies, children;
    std::vector<std::wstring> results;
    bool ok = true;
    for (unsigned i = 0; i < count; ++i) {
        turns.push_back(CreateEventW(nullptr, FALSE, FALSE, EventName(self, L"turn", i).c_str()));
        readies.push_back(CreateEventW(nullptr, TRUE, FALSE, EventName(self, L"ready", i).c_str()));
        results.push_back(std::wstring(temp) + L"quenrel-logpane-" + std::to_wstring(self) + L"-" + std::to_wstring(i) +
                          L".txt");
        DeleteFileW(results.back().c_str());
    }
    for (unsigned i = 0; i < count && ok; ++i) {
        std::wstring command = L"\"" + Self() + L"\" pane " + std::to_wstring(self) + L" " + std::to_wstring(Sizes[i]) +
                               L" " + std::to_wstring(Rounds) + L" " + std::to_wstring(i) + L" " +
                               std::to_wstring(count) + L" \"" + results[i] + L"\"";
        STARTUPINFOW startup = {};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION process = {};
        ok = CreateProcessW(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process);
        if (ok) {
            CloseHandle(process.hThread);
            children.push_back(process.hProcess);
        }
    }
    const DWORD n = static_cast<DWORD>(children.size());
    ok = ok && WaitForMultipleObjects(n, readies.data(), TRUE, Patience) < WAIT_OBJECT_0 + n;
    if (ok) SetEvent(turns[0]);
    // Every child waits for its turns with patience of its own, so each ends.
    WaitForMultipleObjects(n, children.data(), TRUE, INFINITE);
    for (unsigned i = 0; i < n; ++i) {
        DWORD code = 1;
        GetExitCodeProcess(children[i], &code);
        Phase phase;
        if (code != 0 || !ReadPhase(results[i], phase)) ok = false;
        Phases.push_back(phase);
        CloseHandle(children[i]);
        DeleteFileW(results[i].c_str());
    }
    for (HANDLE h : turns) CloseHandle(h);
    for (HANDLE h : readies) CloseHandle(h);
    return ok && Phases.size() == count;
}

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc == 8 && std::wstring(argv[1]) == L"pane")
        return PaneChild(static_cast<DWORD>(_wtoi(argv[2])), static_cast<unsigned>(_wtoi(argv[3])),
                         static_cast<unsigned>(_wtoi(argv[4])), static_cast<unsigned>(_wtoi(argv[5])),
                         static_cast<unsigned>(_wtoi(argv[6])), argv[7]);
    const unsigned most = argc > 1 ? static_cast<unsigned>(_wtoi(argv[1])) : 100000;
    const unsigned rounds = argc > 2 ? static_cast<unsigned>(_wtoi(argv[2])) : 600;
    if (argc > 3 || rounds == 0) {
        std::fprintf(stderr, "usage: bench_logpane [LINES [ROUNDS]]\n");
        return 2;
    }
    std::vector<unsigned> sizes;
    for (unsigned size : {100u, 10000u})
        if (size < most) sizes.push_back(size);
    sizes.push_back(std::max(most, 100u));

    std::vector<Phase> phases;
    if (!RunPanes(sizes, rounds, phases)) {
        std::fprintf(stderr, "bench_logpane: a pane failed\n");
        return 1;
    }
    for (const Phase& phase : phases)
        std::fprintf(stderr, "log pane: %u lines: %.3f s in the pane, %.3f s other, %u lines, %u insertions\n",
                     phase.Size, phase.Pane, phase.Other, phase.Lines, phase.Insertions);

    const auto perLine = [](const Phase& p) { return p.Pane / p.Lines * 1000; };
    const auto share = [](const Phase& p) { return 100 * p.Pane / (p.Pane + p.Other); };
    char figure[240];
    const Phase& small = phases.front();
    const Phase& large = phases.back();
    std::snprintf(figure, sizeof figure, "%.2f (%.3f ms at %s lines, %.3f ms at %s; %u rounds each, taking turns)",
                  perLine(large) / perLine(small), perLine(small), Thousands(small.Size).c_str(), perLine(large),
                  Thousands(large.Size).c_str(), rounds);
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

    unsigned intact = 0, appended = 0, inPanes = 0;
    for (const Phase& p : phases) {
        intact += p.Intact;
        appended += p.Appended;
        inPanes += p.InPane;
    }
    std::snprintf(figure, sizeof figure, "%u of %u intact, %u in the panes", intact, appended, inPanes);
    Row("log pane: every line still there", figure, "all");
    return intact == appended && inPanes == appended ? 0 : 1;
}
