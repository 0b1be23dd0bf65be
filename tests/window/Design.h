#pragma once
// The window's controls as the design gives them, at 96 DPI: their places, captions, fonts and
// tab stops. The layout tests check them as they are at 96 DPI and scaled at another.
#include <windows.h>

#include <ostream>

namespace quenrel::test {

struct ControlRow {
    const char* Name;
    const wchar_t* Class;
    int X, Y, Width, Height;
    const wchar_t* Caption;  // null: not a caption the design gives
    const wchar_t* Face;
    LONG FontHeight;
    BYTE CharSet;
    bool TabStop;
};

const ControlRow Controls[] = {
    {"lbl1", L"Static", 0, 40, 80, 16, L"查杀目录：", L"新宋体", -16, GB2312_CHARSET, false},
    {"lbl2", L"Static", 0, 8, 80, 16, L"正在检查：", L"新宋体", -16, GB2312_CHARSET, false},
    {"lbl3", L"Static", 88, 8, 417, 15, L"", L"Times New Roman", -12, ANSI_CHARSET, false},
    {"mmo1", L"Edit", 8, 176, 497, 217, L"", L"新宋体", -12, GB2312_CHARSET, true},
    {"btn1", L"Button", 8, 400, 75, 25, L"开始", L"新宋体", -16, GB2312_CHARSET, true},
    {"cbb1", L"ComboBoxEx32", 80, 32, 425, 25, nullptr, L"新宋体", -16, GB2312_CHARSET, true},
    {"ShellTreeView1", L"SysTreeView32", 8, 64, 497, 105, nullptr, L"新宋体", -16, GB2312_CHARSET, true},
};

// Test names and failure messages name the row.
inline void PrintTo(const ControlRow& Row, std::ostream* Out) { *Out << Row.Name; }

// The client area of the main window.
const int DesignClientWidth = 518, DesignClientHeight = 430;

}  // namespace quenrel::test
