// The listing file held open by another process: the scan ends with error 32 at that archive.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>

#include "win32/CommandRunner.h"
#include "scan/Errors.h"
#include "tests/faults/FaultFiles.h"
#include "win32/Handles.h"
#include "win32/Unicode.h"

namespace quenrel {
namespace {

using test::Lines;

enum class Share {
    None = 0,
    Read = 1,
    ReadWrite = 2
};

// Another process with the file open for writing until the object goes, sharing it as told.
class FileHolder {
public:
    FileHolder(const std::string& Path, Share Mode)
    {
        static int counter = 0;
        const std::wstring suffix = std::to_wstring(GetCurrentProcessId()) + L"." + std::to_wstring(++counter);
        const std::wstring readyName = L"quenrel.fault.ready." + suffix, goName = L"quenrel.fault.go." + suffix;
        Ready_ = KernelHandle(CreateEventW(nullptr, TRUE, FALSE, readyName.c_str()));
        Go_ = KernelHandle(CreateEventW(nullptr, TRUE, FALSE, goName.c_str()));
        Holder_.reset(new test::Process({},
                                        test::CommandLineOf(test::ExeFolder() + "\\fault_holder.exe",
                                                            {"hold", Path, std::to_string(static_cast<int>(Mode)),
                                                             Narrow(readyName), Narrow(goName)}),
                                        {}));
        if (!Holder_->Started()) return;
        // Ready, or ended without getting there.
        HANDLE either[] = {Ready_.Get(), Holder_->Handle()};
        Holding_ = WaitForMultipleObjects(2, either, FALSE, 60000) == WAIT_OBJECT_0;
    }
    ~FileHolder()
    {
        if (!Holder_->Started()) return;
        SetEvent(Go_.Get());
        WaitForSingleObject(Holder_->Handle(), 60000);
    }
    FileHolder(const FileHolder&) = delete;
    FileHolder& operator=(const FileHolder&) = delete;
    bool Holding() const { return Holding_; }

private:
    KernelHandle Ready_, Go_;
    std::unique_ptr<test::Process> Holder_;
    bool Holding_ = false;
};

// Writes a listing naming an lpk.dll through the real runner, then, when told to, has another
// process take the listing file for itself before the scan reads it; counts the deletions.
class TakenAfterListingRunner : public CommandRunner {
public:
    int32_t Run(const Command& Cmd) override
    {
        ++Deletions;
        return CommandRunner::Run(Cmd);
    }
    // The deletion's output goes into the listing file too.
    int32_t RunToFile(const Command& Cmd, const std::string& OutputFile, uint32_t& OutputError) override
    {
        if (!Cmd.Words.empty() && Cmd.Words[0] == "d") {
            ++Deletions;
            return CommandRunner::RunToFile(Cmd, OutputFile, OutputError);
        }
        const std::string print = "\"" + test::ExeFolder() + "\\fault_holder.exe\" print lpk.dll";
        const int32_t result = RunCommandWaitToFile(print, SW_HIDE, OutputFile, OutputError);
        if (TakeFile) TakeFile();
        return result;
    }
    std::function<void()> TakeFile;
    int Deletions = 0;
};

struct Case {
    const char* Name;
    bool BeforeListing;  // held for writing before the listing, else taken between listing and reading
    Share Mode;          // what the holder lets others do meanwhile
};

class ListingLock : public ::testing::TestWithParam<Case> {};

TEST_P(ListingLock, EndsTheScanWithErrorCode32AtThatArchive)
{
    test::ScanFixture scan;
    const std::string root = scan.Root();
    test::MakeFile(root + "\\p\\x.rar", 100);
    test::MakeFile(root + "\\p\\lpk.dll", 40000);
    test::MakeFile(root + "\\p\\w.dll", 1);
    test::MakeFile(root + "\\q\\z.dll", 1);
    const Lines order = test::MatchingFilesInWalkOrder(root);
    const auto archive = std::find(order.begin(), order.end(), root + "\\p\\x.rar");
    ASSERT_NE(archive, order.end());
    const Lines untilArchive(order.begin(), archive + 1);
    const std::string listing = scan.Folder / "TEMP.TXT";

    std::unique_ptr<FileHolder> holder;
    if (GetParam().BeforeListing) {
        holder = std::make_unique<FileHolder>(listing, GetParam().Mode);
        ASSERT_TRUE(holder->Holding());
    }
    // One runner for every case, so that a deletion made on a listing read in spite of the
    // holder is counted whenever the file is taken.
    TakenAfterListingRunner runner;
    if (!GetParam().BeforeListing)
        runner.TakeFile = [&] { holder = std::make_unique<FileHolder>(listing, GetParam().Mode); };

    Win32Disk disk;
    test::RecordingWindow window;
    try {
        const ScanServices services{disk, window, runner};
        ScanState state{scan.CleanedCount};
        ScanFolder(services, state, root, ScanMaskText);
        ADD_FAILURE() << "the scan ended without an error";
    } catch (const EInOutError& e) {
        EXPECT_EQ(e.ErrorCode, 32u);
        EXPECT_EQ(std::string(e.what()), "I/O error 32");
    }
    ASSERT_TRUE(holder && holder->Holding());
    // Nothing after the archive was looked at, and nothing of the unread listing was acted on.
    EXPECT_EQ(window.Shown, untilArchive);
    EXPECT_EQ(test::CountLines(window.Lines, "发现RAR文件:" + root + "\\p\\x.rar"), 1u);
    EXPECT_EQ(test::CountPrefix(window.Lines, "发现LPK.DLL文件:"), 0u);
    EXPECT_EQ(runner.Deletions, 0);
    const bool lpkBefore =
        std::find(untilArchive.begin(), untilArchive.end(), root + "\\p\\lpk.dll") != untilArchive.end();
    EXPECT_EQ(test::FileExists(root + "\\p\\lpk.dll"), !lpkBefore);
    EXPECT_EQ(scan.CleanedCount, lpkBefore ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(Faults, ListingLock,
                         ::testing::Values(Case{"HeldForWritingBeforeTheListing", true, Share::Read},
                                           Case{"TakenBetweenListingAndReading", false, Share::None},
                                           // Writing allowed to others, so reading it is not.
                                           Case{"TakenForSharedWritingBeforeReading", false, Share::ReadWrite}),
                         [](const ::testing::TestParamInfo<Case>& Info) { return std::string(Info.param.Name); });

}  // namespace
}  // namespace quenrel
