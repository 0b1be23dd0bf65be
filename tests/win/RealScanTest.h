#pragma once
// Scans over the real disk in a folder of the test's own.
#include <gtest/gtest.h>

#include "win32/CommandRunner.h"
#include "scan/Scanner.h"
#include "scan/Target.h"
#include "tests/win/TestFiles.h"
#include "win32/Win32Disk.h"

namespace quenrel::test {

// A scan in a folder of the test's own that is also the current folder (the listing file lands
// there), over the real disk, with the window's services recorded and the given runner.
template <typename RunnerType>
struct ScanInOwnFolder {
    TempFolder Work;
    CurrentFolder InWork{Work.Path()};
    Win32Disk Disk;
    RecordingWindow Window;
    RunnerType Runner;
    int32_t CleanedCount = 0;
    ScanServices Services{Disk, Window, Runner};
    ScanState State{CleanedCount};
};

// No archiver: what the walk and the loose-file checks do.
class RealScanTest : public ::testing::Test, protected ScanInOwnFolder<NoArchiverRunner> {
protected:
    void Scan(const std::string& Path) { ScanFolder(Services, State, Path, ScanMaskText); }
};

// The real runner, so the archiver beside the test program lists and deletes.
using ArchiverScan = ScanInOwnFolder<CommandRunner>;

}  // namespace quenrel::test
