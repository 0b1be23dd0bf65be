#include "app/LogPane.h"

#include <algorithm>

#include "app/Clock.h"
#include "app/FlagScope.h"
#include "scan/CoreText.h"
#include "win32/Unicode.h"

namespace quenrel {

namespace {

// Lines go in together at the scan's message processing, the only time the pane can repaint
// anyway. An insertion and its repaint cost in proportion to what the control already holds
// (Wine's edit control walks its list of lines from the top for every line it paints), so
// after each one the pane pauses PauseFactor times what it took: however long the log grows,
// the pane takes under 1 / (PauseFactor + 1) of a scan's time, and about as much per line,
// since a longer pause gathers more lines. Never sooner than MinPause: faster than anyone reads.
// At 50 the pane's share stays near 2 %; new lines show within half a second in a log of a
// few thousand lines, within about 3 s at 100,000.
constexpr double MinPause = 50;  // ms
constexpr double PauseFactor = 50;

}  // namespace

HWND TLogPane::Create(HWND Parent, int Id, const Place& At, HFONT Font)
{
    Wnd_ = CreateControl(Parent, Id, L"EDIT", L"", WS_TABSTOP | ES_LEFT | ES_MULTILINE | ES_AUTOVSCROLL | ES_WANTRETURN,
                         WS_EX_CLIENTEDGE, At, Font);
    // The default limit would drop lines once the log grows past it.
    if (Wnd_) SendMessageW(Wnd_, EM_SETLIMITTEXT, 0x7FFFFFFE, 0);
    return Wnd_;
}

void TLogPane::Append(const std::string& Line)
{
    // A NUL would end the text where the edit control reads it, and every line after; a line
    // feed would split the line. Whoever sends a line, it goes in whole, as it was.
    Pending_ += Widen(ShowControls(Line));
    Pending_ += L"\r\n";
}

void TLogPane::FlushIfDue()
{
    if (NowMs() - LastInsertEnd_ >= Pause_) Flush();
}

bool TLogPane::EndsWithBreak() const
{
    // Known without looking while nobody else has changed the text: the line queries below
    // walk every line.
    const LRESULT Length = GetWindowTextLengthW(Wnd_);
    if (!Edited_ && Length == LengthAfterInsert_) return true;
    const LRESULT Lines = SendMessageW(Wnd_, EM_GETLINECOUNT, 0, 0);
    const LRESULT LastStart = SendMessageW(Wnd_, EM_LINEINDEX, static_cast<WPARAM>(Lines - 1), 0);
    return SendMessageW(Wnd_, EM_LINELENGTH, static_cast<WPARAM>(LastStart), 0) == 0;
}

void TLogPane::Flush()
{
    if (Pending_.empty()) return;
    const double Started = NowMs();
    // After whatever is there, typed text included: a line break first unless the text is
    // empty or already ends in one.
    const std::wstring Text = (EndsWithBreak() ? L"" : L"\r\n") + Pending_;
    Pending_.clear();
    const LRESULT End = GetWindowTextLengthW(Wnd_);
    {
        FlagScope Own(Inserting_);
        SendMessageW(Wnd_, EM_SETSEL, static_cast<WPARAM>(End), End);
        SendMessageW(Wnd_, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(Text.c_str()));
        SendMessageW(Wnd_, EM_SCROLLCARET, 0, 0);
    }
    // Painted here rather than at the next message processing, so that the pause counts it.
    UpdateWindow(Wnd_);
    Edited_ = false;
    LengthAfterInsert_ = GetWindowTextLengthW(Wnd_);
    LastInsertEnd_ = NowMs();
    Pause_ = std::max(MinPause, PauseFactor * (LastInsertEnd_ - Started));
}

void TLogPane::OnChange()
{
    if (!Inserting_) Edited_ = true;
}

}  // namespace quenrel
