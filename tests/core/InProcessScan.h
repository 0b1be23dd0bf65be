#pragma once
// A scan that reads archives in process, over the fake disk and the library-backed archiver:
// what the tests of the console programs' archive check and of the quarantine share.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "scan/headers/ArchiveHeaders.h"
#include "tests/core/RarBytes.h"
#include "scan/Scanner.h"

namespace quenrel::test {

class InProcessScan : public ::testing::Test {
protected:
    using Lines = std::vector<std::string>;

    // A file holding Bytes, read in process as they are.
    void Put(const std::string& Path, const std::string& Bytes)
    {
        Disk.AddFile(Path, Bytes.size());
        Disk.Nodes[Path].Content = Bytes;
    }
    // Only the events of one kind, prefix removed.
    Lines Only(const std::string& Kind) const { return test::EventsOfKind(Events, Kind); }

    EventLog Events;
    FakeDisk Disk{Events};
    FakeWindow Window{Events};
    LibraryArchiver Archiver{Events, Disk};
    HeaderReader Reader{Disk};
    int32_t CleanedCount = 0;
    ScanServices Services{Disk, Window, Archiver, "TEMP.TXT", false, &Reader};
    ScanState State{CleanedCount};
};

}  // namespace quenrel::test
