#pragma once
// A fresh quenrel.exe per test, working in a temporary folder of the test's own: "work" is its
// current folder (the archive listing file goes there), "scan" the tree a test fills and scans.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "scan/Scanner.h"
#include "tests/win/TestFiles.h"
#include "win32/Unicode.h"
#include "tests/window/WindowDriver.h"

namespace quenrel::test {

class WindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        MakeFolder(Work);
        MakeFolder(Scan);
        App = std::make_unique<QuenrelProcess>(Work);
    }
    void TearDown() override { App.reset(); }

    // Chooses a folder in the tree and checks the drop-down list followed.
    void Choose(const std::string& Folder)
    {
        ASSERT_NE(App->TreeSelectPath(Folder), nullptr) << Folder;
        ASSERT_TRUE(WaitUntil([&] { return App->ComboEditText() == LastName(Folder); }, 10000))
            << "the drop-down list does not show " << Folder;
    }

    static std::wstring LastName(const std::string& Folder);

    TempFolder Temp;
    std::string Work = Temp / "work";
    std::string Scan = Temp / "scan";
    std::unique_ptr<QuenrelProcess> App;
};

inline std::wstring WindowTest::LastName(const std::string& Folder)
{
    std::wstring W = Widen(Folder);
    return W.substr(W.rfind(L'\\') + 1);
}

// The summary line a scan ends with, as the core writes it.
inline std::wstring SummaryLine(int Count) { return Widen(quenrel::SummaryLine(Count)); }

}  // namespace quenrel::test
