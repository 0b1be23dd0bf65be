#pragma once
// What every control of the window is made with: its place as the design gives it, scaled to
// the screen, and one creation call with the control's id and font.
#include <windows.h>

namespace quenrel {

// In the parent's client area.
struct Place {
    int X, Y, Width, Height;
};

// The design's measures are at 96 DPI. The program is system-DPI aware (its manifest says so),
// so the system draws it unstretched and it scales them itself, once, to the screen's DPI at
// start; at 96 every measure stays exactly as designed.
class DesignScale {
public:
    static constexpr int DesignDpi = 96;

    explicit DesignScale(int Dpi) : Dpi_(Dpi > 0 ? Dpi : DesignDpi) {}
    // The DPI of the screen, as the system gives it to this process.
    static DesignScale OfScreen()
    {
        HDC Screen = GetDC(nullptr);
        int Dpi = Screen ? GetDeviceCaps(Screen, LOGPIXELSY) : DesignDpi;
        if (Screen) ReleaseDC(nullptr, Screen);
        return DesignScale(Dpi);
    }

    // A length or a font height (negative heights stay negative).
    int operator()(int Design) const { return MulDiv(Design, Dpi_, DesignDpi); }
    // Edges are scaled, not widths: controls that meet in the design still meet.
    Place operator()(const Place& At) const
    {
        int Left = (*this)(At.X), Top = (*this)(At.Y);
        return {Left, Top, (*this)(At.X + At.Width) - Left, (*this)(At.Y + At.Height) - Top};
    }

private:
    int Dpi_;
};

// A visible child control; null when it cannot be made.
inline HWND CreateControl(HWND Parent, int Id, const wchar_t* Class, const wchar_t* Text, DWORD Style, DWORD ExStyle,
                          const Place& At, HFONT Font)
{
    HINSTANCE Instance = reinterpret_cast<HINSTANCE>(GetWindowLongPtrW(Parent, GWLP_HINSTANCE));
    HWND Wnd = CreateWindowExW(ExStyle, Class, Text, WS_CHILD | WS_VISIBLE | Style, At.X, At.Y, At.Width, At.Height,
                               Parent, reinterpret_cast<HMENU>(static_cast<INT_PTR>(Id)), Instance, nullptr);
    if (Wnd) SendMessageW(Wnd, WM_SETFONT, reinterpret_cast<WPARAM>(Font), FALSE);
    return Wnd;
}

}  // namespace quenrel
