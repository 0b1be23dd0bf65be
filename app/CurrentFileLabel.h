#pragma once
// The current-file display (lbl3): one line, cut off at the right edge, showing the file the
// scan is checking.
#include <windows.h>

#include <string>

#include "app/Controls.h"

namespace quenrel {

class TCurrentFileLabel {
public:
    HWND Create(HWND Parent, int Id, const Place& At, HFONT Font);
    HWND Handle() const { return Wnd_; }

    // Shows Path now, or, when the display changed less than 50 ms ago, keeps it for Flush
    // (the next path given replaces it).
    void Show(const std::string& Path);
    // Shows the last path given, if it is not showing yet: when a scan ends or stops.
    void Flush();

private:
    void Put(const std::string& Path);

    HWND Wnd_ = nullptr;
    std::string Pending_;
    bool HasPending_ = false;
    double LastChange_ = 0;  // ms, NowMs()
};

}  // namespace quenrel
