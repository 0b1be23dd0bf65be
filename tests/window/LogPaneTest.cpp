// The application's log pane on a window of the test's own: what it is given goes in whole,
// whatever a line holds, and lines wait for message processing to go in together.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "app/LogPane.h"
#include "tests/window/WindowDriver.h"

namespace quenrel::test {
namespace {

class LogPaneTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        static ATOM Class = [] {
            WNDCLASSW C = {};
            C.lpfnWndProc = HostProc;
            C.hInstance = GetModuleHandleW(nullptr);
            C.lpszClassName = L"QuenrelTestPaneHost";
            return RegisterClassW(&C);
        }();
        ASSERT_NE(Class, 0);
        Host = CreateWindowExW(0, L"QuenrelTestPaneHost", L"", WS_OVERLAPPED, 0, 0, 540, 460, nullptr, nullptr,
                               GetModuleHandleW(nullptr), nullptr);
        ASSERT_NE(Host, nullptr);
        SetWindowLongPtrW(Host, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&Pane));
        ASSERT_NE(Pane.Create(Host, 104, {8, 176, 497, 217}, static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT))),
                  nullptr);
    }
    void TearDown() override { DestroyWindow(Host); }

    // As the form does: the pane hears of its control's changes.
    static LRESULT CALLBACK HostProc(HWND Wnd, UINT Msg, WPARAM W, LPARAM L)
    {
        auto* Pane = reinterpret_cast<TLogPane*>(GetWindowLongPtrW(Wnd, GWLP_USERDATA));
        if (Msg == WM_COMMAND && HIWORD(W) == EN_CHANGE && Pane) Pane->OnChange();
        return DefWindowProcW(Wnd, Msg, W, L);
    }

    std::wstring Text() const { return TextOf(Pane.Handle()); }

    HWND Host = nullptr;
    TLogPane Pane;
};

TEST_F(LogPaneTest, ALineWithANulKeepsItsRestAndEveryLineAfterIt)
{
    Pane.Append(std::string("before\0after", 12));
    Pane.Append("next");
    Pane.Append("last");
    Pane.Flush();
    EXPECT_EQ(Text(), L"before<00>after\r\nnext\r\nlast\r\n");
    EXPECT_EQ(SplitLines(Text()).size(), 3u);

    // And the pane goes on taking lines after it.
    Pane.Append(std::string("\0", 1));
    Pane.Append("more");
    Pane.Flush();
    EXPECT_EQ(SplitLines(Text()), (std::vector<std::wstring>{L"before<00>after", L"next", L"last", L"<00>", L"more"}));
}

TEST_F(LogPaneTest, LinesWaitForMessageProcessingAndGoInTogether)
{
    Pane.Append("one");
    Pane.Append("two");
    Pane.Append("three");
    EXPECT_EQ(Text(), L"") << "a line went in before message processing";
    Pane.FlushIfDue();  // the first insertion has no pause before it
    EXPECT_EQ(Text(), L"one\r\ntwo\r\nthree\r\n");
}

}  // namespace
}  // namespace quenrel::test
