#pragma once
// Drives quenrel.exe from outside, as a user would: starts it, finds its window and controls,
// works the folder tree and the drop-down list, presses Start, reads the log and the display.
// Everything goes through window messages to the other process; where a message carries a
// pointer, the data lives in memory allocated inside that process.
#include <windows.h>
#include <commctrl.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tests/window/LogCapture.h"
#include "tests/support/win/TestSupport.h"

namespace quenrel::test {

std::wstring ClassOf(HWND Wnd);
// A visible top-level window of Class belonging to process Pid (any process for 0); null when none.
HWND FindVisibleWindow(DWORD Pid, const std::wstring& Class);
std::wstring TextOf(HWND Wnd);
// The window's rectangle in its parent's client coordinates.
RECT BoundsInParent(HWND Wnd);
// The screen's DPI as this program sees it. The window lays itself out for it; a program that
// reads its rectangles must be DPI aware too (window_tests embeds the window's manifest), or
// Windows gives it 96 and rectangles scaled to that (Wine 8 scales nothing for anyone).
int ScreenDpi();
// A length of the design (at 96 DPI) on this screen, unrounded.
double AtScreenDpi(int Design);
// The log's lines: its text split at CR LF, without the empty piece after the last break.
std::vector<std::wstring> SplitLines(const std::wstring& Text);

// Memory inside another process, for messages whose parameters are pointers.
class RemoteMemory {
public:
    RemoteMemory(HANDLE Process, size_t Size);
    ~RemoteMemory();
    RemoteMemory(const RemoteMemory&) = delete;
    RemoteMemory& operator=(const RemoteMemory&) = delete;

    void* Address() const { return Address_; }
    LPARAM Param(size_t Offset = 0) const { return reinterpret_cast<LPARAM>(static_cast<char*>(Address_) + Offset); }
    void Write(const void* Data, size_t Size, size_t Offset = 0);
    void Read(void* Data, size_t Size, size_t Offset = 0) const;
    template <class T>
    T ReadAs(size_t Offset = 0) const
    {
        T V;
        Read(&V, sizeof V, Offset);
        return V;
    }

private:
    HANDLE Process_;
    void* Address_;
};

struct ComboEntry {
    std::wstring Text;
    int Indent = 0;
};

// One running quenrel.exe, started from the folder beside this test program, in WorkFolder
// (its current folder, where the archive listing file goes). Ends it when destroyed.
class QuenrelProcess {
public:
    // Starts Exe (the built quenrel.exe when empty) with WorkFolder as its current folder.
    explicit QuenrelProcess(const std::string& WorkFolder, const std::string& Exe = {});
    // A quenrel.exe already running (any process with the main window); left running when
    // the object goes. Null when none shows up in time.
    static std::unique_ptr<QuenrelProcess> Attach(DWORD TimeoutMs = 60000);
    ~QuenrelProcess();
    QuenrelProcess(const QuenrelProcess&) = delete;
    QuenrelProcess& operator=(const QuenrelProcess&) = delete;

    DWORD Id() const { return Info_.dwProcessId; }
    DWORD ThreadId() const { return GetWindowThreadProcessId(Form, nullptr); }
    bool Running() const { return WaitForSingleObject(Info_.hProcess, 0) == WAIT_TIMEOUT; }
    // Waits for the process to end, handling this thread's messages meanwhile (a hook in the
    // other process may send to a window of ours); false on timeout.
    bool WaitForExit(DWORD TimeoutMs = 60000);
    DWORD ExitCode() const;

    // The controls, found by class and place as a user sees them.
    HWND Form = nullptr;     // main window, class TForm1
    HWND Owner = nullptr;    // the application window owning it
    HWND Log = nullptr;      // mmo1
    HWND Start = nullptr;    // btn1
    HWND Combo = nullptr;    // cbb1
    HWND Tree = nullptr;     // ShellTreeView1
    HWND Display = nullptr;  // lbl3
    // The child of the form of Class at (X, Y) in its client area; null when none.
    HWND ChildAt(const wchar_t* Class, int X, int Y) const;
    // The child of Class whose top-left corner is nearest (X, Y), at most Slack pixels off
    // either way; null when none.
    HWND ChildNear(const wchar_t* Class, double X, double Y, int Slack) const;

    std::wstring LogText() const { return TextOf(Log); }
    std::vector<std::wstring> LogLines() const { return SplitLines(LogText()); }
    std::wstring DisplayText() const { return TextOf(Display); }
    // Presses Start and returns once the Start command has returned (false on timeout).
    bool ClickStart(DWORD TimeoutMs = 300000);
    // Presses Start without waiting for the command to end.
    void PressStart();
    // Waits until the log has at least Count lines.
    bool WaitForLines(size_t Count, DWORD TimeoutMs = 60000) const;

    // The font a control draws with, as the tests' DLL inside the process reads it.
    LOGFONTW FontOf(HWND Control) const;
    // The times (ms) at which Control's text was set since a LogCaptureHook went in.
    std::vector<double> TextChanges(HWND Control) const;

    // Tree.
    HTREEITEM TreeRoot() const;
    HTREEITEM TreeSelection() const;
    std::vector<HTREEITEM> TreeChildren(HTREEITEM Item) const;
    std::wstring TreeText(HTREEITEM Item) const;
    UINT TreeState(HTREEITEM Item) const;
    // Expands Item as a user does, with the right-arrow key on the selected item.
    void TreeExpand(HTREEITEM Item);
    void TreeSelect(HTREEITEM Item);
    HTREEITEM TreeFind(HTREEITEM Parent, const std::wstring& Text) const;
    // Opens My Computer > drive > folder > ... down to Path (a full file-system path) and
    // selects it, as a user clicks through the tree; null when some step is missing.
    HTREEITEM TreeSelectPath(const std::string& Path);
    RECT TreeItemRect(HTREEITEM Item) const;

    // Drop-down list.
    int ComboCount() const;
    int ComboSelection() const;
    ComboEntry ComboItem(int Index) const;
    std::vector<ComboEntry> ComboItems() const;
    std::wstring ComboEditText() const;
    HWND ComboEdit() const;
    // Chooses an entry with the arrow keys in the closed list, as a user does.
    void ComboChoose(int Index);
    // Types Text into the list's field as a user does: a click into it, all it holds selected
    // and replaced key by key. False when the field does not have the focus and Text in time.
    bool ComboType(const std::wstring& Text);
    // Presses Enter in the field as the keyboard does: through the window's message loop, so
    // that a press of Start posted after it (PressStart) comes after it.
    void ComboEnter();
    // Enter given straight to the field's edit control, past the message loop: the control
    // reports it itself, as where nothing before the control takes the key.
    void ComboEnterToTheControl();

    // The window with the keyboard focus in the program's window thread.
    HWND FocusedWindow() const;

private:
    QuenrelProcess() = default;
    // Finds the main window of the process (or of any process when Pid is 0) and its controls.
    bool FindWindows(DWORD Pid, DWORD TimeoutMs);

    PROCESS_INFORMATION Info_ = {};
    bool Owned_ = true;
};

// The drive's entry text in the tree for a path's drive letter, e.g. "(C:)"; Wine and Windows
// both show the letter in parentheses.
bool IsDriveEntry(const std::wstring& Text, wchar_t Letter);

// Receives what the tests' DLL inside the other process sends with WM_COPYDATA: its answers,
// and the log captured when the log pane is destroyed.
class CopyDataSink {
public:
    CopyDataSink();
    ~CopyDataSink();
    CopyDataSink(const CopyDataSink&) = delete;
    CopyDataSink& operator=(const CopyDataSink&) = delete;
    HWND Handle() const { return Wnd_; }
    // The last block received with this tag.
    bool Has(ULONG_PTR Tag) const;
    std::vector<uint8_t> Get(ULONG_PTR Tag) const;
    void Clear();

private:
    HWND Wnd_ = nullptr;
};

// Hooks the other process's window thread with tests/window's DLL (LogCapture), which from
// then on answers the driver's questions and records text changes, and sends the log's last
// text to a sink when the window is destroyed: the only moment after a scan that ends the
// program at which the log can still be read.
class LogCaptureHook {
public:
    explicit LogCaptureHook(DWORD ThreadId);
    ~LogCaptureHook();
    LogCaptureHook(const LogCaptureHook&) = delete;
    LogCaptureHook& operator=(const LogCaptureHook&) = delete;
    bool Installed() const { return Hook_ != nullptr; }

private:
    HMODULE Module_ = nullptr;
    HHOOK Hook_ = nullptr;
};

}  // namespace quenrel::test
