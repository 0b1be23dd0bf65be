#include "app/CurrentFileLabel.h"

#include "app/Clock.h"
#include "win32/Unicode.h"

namespace quenrel {

namespace {

// Faster than anyone reads, and each change is a repaint: under Wine one per matching file
// made up a good part of a scan's time.
constexpr double MinInterval = 50;  // ms

}  // namespace

HWND TCurrentFileLabel::Create(HWND Parent, int Id, const Place& At, HFONT Font)
{
    Wnd_ = CreateControl(Parent, Id, L"STATIC", L"", SS_LEFTNOWORDWRAP, 0, At, Font);
    return Wnd_;
}

void TCurrentFileLabel::Show(const std::string& Path)
{
    if (NowMs() - LastChange_ >= MinInterval) {
        Put(Path);
        return;
    }
    Pending_ = Path;
    HasPending_ = true;
}

void TCurrentFileLabel::Flush()
{
    if (HasPending_) Put(Pending_);
}

void TCurrentFileLabel::Put(const std::string& Path)
{
    SetWindowTextW(Wnd_, Widen(Path).c_str());
    HasPending_ = false;
    LastChange_ = NowMs();
}

}  // namespace quenrel
