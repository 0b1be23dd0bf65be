#pragma once
// What every control of the window is made with: its place as the design gives it, and one
// creation call with the control's id and font.
#include <windows.h>

namespace quenrel {

// In the parent's client area.
struct Place {
    int X, Y, Width, Height;
};

// A visible child control; null when it cannot be made.
inline HWND CreateControl(HWND Parent, int Id, const wchar_t* Class, const wchar_t* Text, DWORD Style,
                          DWORD ExStyle, const Place& At, HFONT Font)
{
    HINSTANCE Instance = reinterpret_cast<HINSTANCE>(GetWindowLongPtrW(Parent, GWLP_HINSTANCE));
    HWND Wnd = CreateWindowExW(ExStyle, Class, Text, WS_CHILD | WS_VISIBLE | Style, At.X, At.Y, At.Width,
                               At.Height, Parent, reinterpret_cast<HMENU>(static_cast<INT_PTR>(Id)), Instance,
                               nullptr);
    if (Wnd) SendMessageW(Wnd, WM_SETFONT, reinterpret_cast<WPARAM>(Font), FALSE);
    return Wnd;
}

} // namespace quenrel
