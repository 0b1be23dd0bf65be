#pragma once
// A scan over the real disk in a folder of the test's own, which is also the current folder
// (the listing file lands there), with the window's services recorded and no archiver.
#include <gtest/gtest.h>

#include "CommandRunner.h"
#include "Scanner.h"
#include "Target.h"
#include "TestFiles.h"
#include "Win32Disk.h"

namespace quenrel::test {

class RealScanTest : public ::testing::Test {
protected:
    void Scan(const std::string& Path) { ScanFolder(Services, Path, ScanMaskText); }

    TempFolder Folder;
    CurrentFolder InFolder{Folder.Path()};
    Win32Disk Disk;
    RecordingWindow Window;
    NoArchiverRunner Runner;
    int32_t CleanedCount = 0;
    ScanContext Services{Disk, Window, Runner, CleanedCount};
};

// A scan with the real runner, so the archiver beside the test program lists and deletes, in a
// folder of the test's own that is also the current folder.
struct ArchiverScan {
    TempFolder Work;
    CurrentFolder InWork{Work.Path()};
    Win32Disk Disk;
    RecordingWindow Window;
    CommandRunner Runner;
    int32_t CleanedCount = 0;
    ScanContext Services{Disk, Window, Runner, CleanedCount};
};

} // namespace quenrel::test
