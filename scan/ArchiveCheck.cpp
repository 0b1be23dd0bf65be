#include "Counter.h"
#include "Errors.h"
#include "ListingReader.h"
#include "Scanner.h"
#include "Text.h"

namespace quenrel {

namespace {

constexpr uint16_t Hidden = 0;

// "-@" and "--" keep an archived name from being read as a switch or a list file: a crafted
// entry "-x...\lpk.dll" would otherwise leave no name, and the archiver would take them all.
std::string DeletionCommand(const std::string& ArchivePath, const std::string& Entry)
{
    return "rar.exe d -sm30000 -sl48000 -@ -- \"" + ArchivePath + "\" \"" + Entry + "\"";
}

bool IsLpkEntry(const std::string& Entry) { return Entry.size() > 6 && EndsWithLower(Entry, "lpk.dll"); }

} // namespace

void CheckArchive(const ScanServices& Services, const std::string& ArchivePath)
{
    if (!EndsWithLower(ArchivePath, "rar")) return;
    Services.Window.AppendLog("发现RAR文件:" + ArchivePath);
    Services.Window.AppendLog("分析" + ArchivePath);
    if (HasDoubleQuote(ArchivePath)) return;

    // The archiver runs directly, its output sent into the listing file by the runner: no
    // command interpreter sees the path, and a failed start leaves an empty listing, never
    // an earlier archive's.
    uint32_t outputError = 0;
    Services.Runner.RunCommandWaitToFile("rar.exe vb \"" + ArchivePath + "\"", Hidden, ListingFileName,
                                         outputError);
    if (outputError != 0) throw EInOutError(outputError);

    std::unique_ptr<IListingFile> file = Services.Disk.OpenListingFile(ListingFileName);
    ListingReader reader(*file);
    do {
        const std::string Entry = file->DecodeLine(reader.ReadLine());
        if (!IsLpkEntry(Entry)) continue;
        Services.Window.AppendLog("发现LPK.DLL文件:" + Entry);
        if (HasDoubleQuote(Entry)) continue;
        // A command over the runner's limit comes back -1: found, and left in place.
        if (Services.Runner.RunCommandWait(DeletionCommand(ArchivePath, Entry), Hidden) == 0) {
            Services.Window.AppendLog("已清理:" + Entry);
            Increment(CleanedCount);
        }
    } while (!reader.AtEnd());
    file->Close();
}

} // namespace quenrel
