#pragma once
// The main window: its controls as the design places them, the folder chooser's two views
// kept on the same folder, the Start command, and one handler per message.
#include <windows.h>
#include <commctrl.h>

#include "app/CurrentFileLabel.h"
#include "app/LogPane.h"
#include "app/ShellComboBox.h"
#include "app/ShellHandles.h"
#include "app/ShellTreeView.h"
#include "scan/Ports.h"

namespace quenrel {

class TForm1 : public IScanOutput {
public:
    bool Create(HINSTANCE Instance, HWND Owner);
    void Show();
    HWND Handle() const { return Wnd_; }

    void btn1Click();

    // IScanOutput: what the scan writes to.
    void AppendLog(const std::string& Line) override { mmo1.Append(Line); }
    void SetCurrentFile(const std::string& Path) override { lbl3.Show(Path); }
    void ProcessMessages() override;
    // Between matching files: messages at most every 50 ms, so a walk of folders
    // without one does not leave the window unanswered.
    void FolderListed(const std::string& Folder) override;
    // Shows at once all the scan has written; the Start command does so when it returns, however it ends.
    void ShowPending();

private:
    static LRESULT CALLBACK WndProc(HWND Wnd, UINT Msg, WPARAM W, LPARAM L);
    LRESULT HandleMessage(UINT Msg, WPARAM W, LPARAM L);
    void CreateControls();

    // One handler per message, controls' messages by control id; false leaves the message to
    // the default handling.
    void OnCommand(int Id, UINT Code);
    bool OnNotify(int Id, const NMHDR& Header, LRESULT& Result);
    void OnActivate(UINT State, bool Minimized);
    void OnNextDlgCtl(WPARAM W, LPARAM L);
    bool OnSysCommand(UINT Command);
    void OnClose();
    void OnTreeChange(PCIDLIST_ABSOLUTE Folder);
    void OnComboChange(PCIDLIST_ABSOLUTE Folder);
    void OnComboEnter();

    HWND Wnd_ = nullptr;
    HWND lbl1 = nullptr, lbl2 = nullptr;
    TCurrentFileLabel lbl3;
    TLogPane mmo1;
    HWND btn1 = nullptr;
    TShellComboBox cbb1;
    TShellTreeView ShellTreeView1;

    DesignScale Scale_{DesignScale::DesignDpi};  // the screen's, from Create on
    Font FormFont_, lbl3Font_, mmo1Font_;
    HWND LastFocus_ = nullptr;
    bool Scanning_ = false;
    DWORD LastPumped_ = 0;  // tick of the last message processing
    bool Linking_ = false;  // one view is following the other
};

extern TForm1* Form1;
// Successful deletions of the last scan, loose files and archive entries together.
extern int32_t CleanedCount;

}  // namespace quenrel
