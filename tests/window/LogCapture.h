#pragma once
// What the tests' DLL inside quenrel.exe (LogCapture) and the driver outside agree on: the
// sink window the DLL sends to, the tags of what it sends, and the questions it answers.
#include <windows.h>

namespace quenrel::test {

// The message-only window of the tests that receives the DLL's WM_COPYDATA.
constexpr wchar_t SinkClassName[] = L"QuenrelTestSink";

// The log's last text, sent when the log pane is destroyed.
constexpr ULONG_PTR LogCaptureTag = 0x4C4F4721;  // "LOG!"

// Sent to any window of quenrel.exe with a control as wParam and a sink as lParam: the DLL
// sends the sink the control's LOGFONTW, tagged with this message's number. Fonts cannot be
// read from another process.
constexpr wchar_t DescribeFontMessageName[] = L"QuenrelTest.DescribeFont";

// The same for the times (milliseconds on the performance counter, as doubles) at which the
// control's text was set since the DLL went in.
constexpr wchar_t TextChangesMessageName[] = L"QuenrelTest.TextChanges";

}  // namespace quenrel::test
