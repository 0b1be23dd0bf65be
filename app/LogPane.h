#pragma once
// The log pane (mmo1): a multi-line edit control the user may type into too. The scan's lines
// go in below whatever is there, one per line, and every one stays.
#include <windows.h>

#include <string>

#include "app/Controls.h"

namespace quenrel {

class TLogPane {
public:
    HWND Create(HWND Parent, int Id, const Place& At, HFONT Font);
    HWND Handle() const { return Wnd_; }

    // Queues Line for the next insertion.
    void Append(const std::string& Line);
    // At the scan's message processing: inserts what is queued once the pause after the last
    // insertion has passed.
    void FlushIfDue();
    // Inserts what is queued now.
    void Flush();

    // EN_CHANGE from the control.
    void OnChange();

private:
    bool EndsWithBreak() const;

    HWND Wnd_ = nullptr;
    std::wstring Pending_;    // appended, not yet in the control
    bool Inserting_ = false;  // the control's changes are Flush's own
    bool Edited_ = false;     // the user changed the text since the last insertion
    LRESULT LengthAfterInsert_ = 0;
    double LastInsertEnd_ = 0;  // ms, NowMs()
    double Pause_ = 0;          // ms before the next insertion may start
};

}  // namespace quenrel
