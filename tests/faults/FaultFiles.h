#pragma once
// What the fault tests share: line counts and a scan fixture.
#include <windows.h>

#include <string>
#include <vector>

#include "scan/Scanner.h"
#include "scan/Target.h"
#include "tests/win/TestFiles.h"
#include "win32/Win32Disk.h"

namespace quenrel::test {

using Lines = std::vector<std::string>;

// The top-level folders of Folder in listing order.
Lines SubfoldersInListingOrder(const std::string& Folder);
size_t CountLines(const Lines& Log, const std::string& Line);
size_t CountPrefix(const Lines& Log, const std::string& Prefix);

// Runs the scan with the listing file in the test's own folder.
class ScanFixture {
public:
    ScanFixture();
    ~ScanFixture();
    ScanFixture(const ScanFixture&) = delete;
    ScanFixture& operator=(const ScanFixture&) = delete;

    TempFolder Folder;
    int32_t CleanedCount = 0;
    std::string Root() const { return Folder / "root"; }
};

}  // namespace quenrel::test
