#pragma once
// The main window: folder chooser, log pane, current-file display and the Start command.
#include <windows.h>

#include <string>

#include "ShellHandles.h"
#include "scan/Ports.h"
#include "ShellCtrls.h"

namespace quenrel {

// Asked with the control's window as wParam and a window of the asker's as lParam, the form
// sends that window a WM_COPYDATA holding the control's LOGFONTW: fonts cannot be read from
// another process, and the end-to-end tests check them.
constexpr wchar_t DescribeFontMessageName[] = L"Quenrel.DescribeFont";

class TForm1 : public IScanOutput {
public:
    bool Create(HINSTANCE Instance, HWND Owner);
    void Show();
    HWND Handle() const { return Wnd_; }

    void btn1Click();

    // IScanOutput: what the scan writes to.
    void AppendLog(const std::string& Line) override;
    void SetCurrentFile(const std::string& Path) override;
    void ProcessMessages() override;
    // Puts the lines appended since the last flush into the log pane.
    void FlushLog();

private:
    static LRESULT CALLBACK WndProc(HWND Wnd, UINT Msg, WPARAM W, LPARAM L);
    LRESULT HandleMessage(UINT Msg, WPARAM W, LPARAM L);
    void CreateControls();
    void OnTreeChange(PCIDLIST_ABSOLUTE Folder);
    void OnComboChange(PCIDLIST_ABSOLUTE Folder);
    LRESULT DescribeFont(HWND Control, HWND Asker);
    bool LogEndsWithBreak();

    HWND Wnd_ = nullptr;
    HWND lbl1 = nullptr, lbl2 = nullptr, lbl3 = nullptr;
    HWND mmo1 = nullptr;
    HWND btn1 = nullptr;
    TShellComboBox cbb1;
    TShellTreeView ShellTreeView1;

    Font FormFont_, lbl3Font_, mmo1Font_;
    HWND LastFocus_ = nullptr;
    bool Scanning_ = false;
    bool Appending_ = false;              // the log's changes are AppendLog's own
    bool LogEdited_ = false;              // the user changed the log since the last append
    LRESULT LogLengthAfterAppend_ = 0;
    std::wstring PendingLog_;             // appended, not yet in the pane
    DWORD LastLogFlush_ = 0;
    static constexpr DWORD MinLogFlushInterval = 50; // ms
    DWORD LogFlushInterval_ = MinLogFlushInterval;
    bool Linking_ = false;   // one view is following the other
    UINT DescribeFontMessage_ = 0;
};

extern TForm1* Form1;
// Successful deletions of the last scan, loose files and archive entries together.
extern int32_t CleanedCount;

} // namespace quenrel
