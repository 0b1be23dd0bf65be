// The window on a screen of another DPI: the design's frame, places, sizes and fonts scaled by
// DPI / 96, and no caption or line of text cut off. Run by dpi.sh in a prefix of its own whose
// screen is at the DPI it names; at 96 the same checks hold for the design itself.
#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>

#include <algorithm>
#include <string>

#include "tests/window/Design.h"
#include "win32/Unicode.h"
#include "tests/window/WindowFixture.h"

namespace quenrel::test {
namespace {

// Pixels a scaled measure may be off: rounding, and what a control makes of the height asked.
const int Slack = 3;

TEST(HighDpiScreen, IsTheOneTheRunAsked)
{
    // Else every check below would hold at 96 without a pixel scaled. Wine 8 gives every
    // program the prefix's DPI, aware or not: what the manifest does is the manifests test's.
    wchar_t Asked[16] = {};
    if (!GetEnvironmentVariableW(L"QUENREL_TEST_DPI", Asked, 16)) GTEST_SKIP() << "run without dpi.sh";
    EXPECT_EQ(ScreenDpi(), _wtoi(Asked));
}

class HighDpiTest : public WindowTest {};

TEST_F(HighDpiTest, FrameScalesAndStaysCentred)
{
    RECT Client = {};
    GetClientRect(App->Form, &Client);
    EXPECT_NEAR(Client.right, AtScreenDpi(DesignClientWidth), Slack);
    EXPECT_NEAR(Client.bottom, AtScreenDpi(DesignClientHeight), Slack);

    RECT Frame = {};
    GetWindowRect(App->Form, &Frame);
    EXPECT_EQ(Frame.left, (GetSystemMetrics(SM_CXSCREEN) - (Frame.right - Frame.left)) / 2);
    EXPECT_EQ(Frame.top, (GetSystemMetrics(SM_CYSCREEN) - (Frame.bottom - Frame.top)) / 2);
}

// Where a control draws a line of its text, in its client coordinates, and whether the line is
// centred there (a push button's caption, a tree item's name) or starts at the top left.
struct TextPlace {
    RECT Area;
    bool Centred;
};

TextPlace TextPlaceOf(HWND Control)
{
    TextPlace Place = {{}, false};
    const std::wstring Class = ClassOf(Control);
    if (Class == L"ComboBoxEx32") {
        GetClientRect(reinterpret_cast<HWND>(SendMessageW(Control, CBEM_GETEDITCONTROL, 0, 0)), &Place.Area);
    } else if (Class == L"SysTreeView32") {
        GetClientRect(Control, &Place.Area);
        Place.Area.bottom = static_cast<LONG>(SendMessageW(Control, TVM_GETITEMHEIGHT, 0, 0));
        Place.Centred = true;
    } else {
        GetClientRect(Control, &Place.Area);
        if (Class == L"Button") {
            InflateRect(&Place.Area, -GetSystemMetrics(SM_CXEDGE), -GetSystemMetrics(SM_CYEDGE));
            Place.Centred = true;
        }
    }
    return Place;
}

// A line of text in a font: its advance and cell, and the box its ink covers, from the cell's
// top left, as the text comes out drawn. A font's cell may be taller than its ink (the
// substitute for 新宋体 here has a deep descent its ideographs do not reach), so the ink is
// what must fit. Ink is what is at least half dark: a reader misses nothing of the faint edge
// that smoothing leaves beside a stroke.
struct Line {
    SIZE Extent = {};
    LONG CellHeight = 0;
    RECT Ink = {};
};

// The darkest of a pixel's three channels: with subpixel smoothing one may be covered alone.
int Darkest(DWORD Pixel)
{
    return std::min({static_cast<int>(Pixel & 0xFF), static_cast<int>((Pixel >> 8) & 0xFF),
                     static_cast<int>((Pixel >> 16) & 0xFF)});
}

Line Measure(const LOGFONTW& Font, const std::wstring& Text)
{
    Line Out;
    HFONT Made = CreateFontIndirectW(&Font);
    HDC Screen = GetDC(nullptr);
    HDC Dc = CreateCompatibleDC(Screen);
    ReleaseDC(nullptr, Screen);
    HGDIOBJ OldFont = SelectObject(Dc, Made);
    GetTextExtentPoint32W(Dc, Text.c_str(), static_cast<int>(Text.size()), &Out.Extent);
    TEXTMETRICW Metrics = {};
    GetTextMetricsW(Dc, &Metrics);
    Out.CellHeight = Metrics.tmHeight;

    // Drawn black on white into a bitmap with a margin on every side, where nothing clips it.
    const LONG Margin = Out.CellHeight;
    const LONG Width = Out.Extent.cx + 2 * Margin, Height = Out.CellHeight + 2 * Margin;
    BITMAPINFO Info = {};
    Info.bmiHeader.biSize = sizeof Info.bmiHeader;
    Info.bmiHeader.biWidth = Width;
    Info.bmiHeader.biHeight = -Height;  // top-down
    Info.bmiHeader.biPlanes = 1;
    Info.bmiHeader.biBitCount = 32;
    Info.bmiHeader.biCompression = BI_RGB;
    void* Bits = nullptr;
    HBITMAP Bitmap = CreateDIBSection(Dc, &Info, DIB_RGB_COLORS, &Bits, nullptr, 0);
    HGDIOBJ OldBitmap = SelectObject(Dc, Bitmap);
    RECT All = {0, 0, Width, Height};
    FillRect(Dc, &All, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    SetTextColor(Dc, RGB(0, 0, 0));
    SetBkMode(Dc, TRANSPARENT);
    TextOutW(Dc, Margin, Margin, Text.c_str(), static_cast<int>(Text.size()));
    GdiFlush();

    const auto* Pixels = static_cast<const DWORD*>(Bits);
    Out.Ink = {Width, Height, 0, 0};
    for (LONG Y = 0; Y < Height; ++Y)
        for (LONG X = 0; X < Width; ++X)
            if (Darkest(Pixels[Y * Width + X]) < 128) {
                Out.Ink.left = std::min(Out.Ink.left, X - Margin);
                Out.Ink.top = std::min(Out.Ink.top, Y - Margin);
                Out.Ink.right = std::max(Out.Ink.right, X - Margin + 1);
                Out.Ink.bottom = std::max(Out.Ink.bottom, Y - Margin + 1);
            }

    SelectObject(Dc, OldBitmap);
    DeleteObject(Bitmap);
    SelectObject(Dc, OldFont);
    DeleteDC(Dc);
    DeleteObject(Made);
    return Out;
}

class ControlScaling : public WindowTest, public ::testing::WithParamInterface<ControlRow> {};

TEST_P(ControlScaling, PlaceSizeFontAndTextFollowTheScreen)
{
    const ControlRow& Row = GetParam();
    HWND Control = App->ChildNear(Row.Class, AtScreenDpi(Row.X), AtScreenDpi(Row.Y), Slack);
    ASSERT_NE(Control, nullptr) << Row.Name << ": no " << Narrow(Row.Class) << " near " << AtScreenDpi(Row.X) << ","
                                << AtScreenDpi(Row.Y);
    RECT R = BoundsInParent(Control);
    EXPECT_NEAR(R.right - R.left, AtScreenDpi(Row.Width), Slack) << Row.Name;
    EXPECT_NEAR(R.bottom - R.top, AtScreenDpi(Row.Height), Slack) << Row.Name;

    LOGFONTW Font = App->FontOf(Control);
    EXPECT_EQ(std::wstring(Font.lfFaceName), Row.Face) << Row.Name;
    EXPECT_EQ(Font.lfHeight, MulDiv(Row.FontHeight, ScreenDpi(), 96)) << Row.Name;

    // Measured here with the same logical font: this program is as DPI aware as the window (it
    // embeds the window's manifest), so the font comes out the same size in both. A control without a caption of the design is
    // checked with a line of what it shows: names of folders, paths.
    const bool HasCaption = Row.Caption && *Row.Caption;
    const Line Text = Measure(Font, HasCaption ? Row.Caption : L"C:\\quenrel-sample\\文档\\lpk.dll");
    ASSERT_LT(Text.Ink.top, Text.Ink.bottom) << Row.Name << ": the text left no ink to measure";
    const TextPlace Place = TextPlaceOf(Control);
    const LONG Width = Place.Area.right - Place.Area.left, Height = Place.Area.bottom - Place.Area.top;
    const LONG Down = Place.Centred ? (Height - Text.CellHeight) / 2 : 0;
    EXPECT_GE(Down + Text.Ink.top, 0) << Row.Name << ": the text is cut off at the top";
    EXPECT_LE(Down + Text.Ink.bottom, Height) << Row.Name << ": the text is cut off at the bottom";
    if (HasCaption) {
        // Wider than its place, a label's caption would wrap onto a line it has no room for.
        EXPECT_LE(Text.Extent.cx, Width) << Row.Name << ": the caption is cut off at the right";
    }
}

INSTANTIATE_TEST_SUITE_P(HighDpi, ControlScaling, ::testing::ValuesIn(Controls),
                         [](const ::testing::TestParamInfo<ControlRow>& I) { return std::string(I.param.Name); });

}  // namespace
}  // namespace quenrel::test
