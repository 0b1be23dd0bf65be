#include "Counter.h"
#include "Errors.h"
#include "ListedNames.h"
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

// The whole listing, read and closed before the first deletion: whether a name is a folder
// shows only in the names after it.
std::vector<std::string> ReadListing(const ScanServices& Services)
{
    std::unique_ptr<IListingFile> file = Services.Disk.OpenListingFile(ListingFileName);
    ListingReader reader(*file);
    std::vector<std::string> names;
    do names.push_back(file->DecodeLine(reader.ReadLine()));
    while (!reader.AtEnd());
    file->Close();
    return names;
}

// A name the archiver would take for exactly this entry, carried intact on its command line.
bool CanBeDeletedAlone(const ListedNames& Listing, size_t Index)
{
    const std::string& entry = Listing.Names()[Index];
    return !HasDoubleQuote(entry) && !HasControlChar(entry) && !Listing.CoversOthers(Index);
}

} // namespace

void CheckArchive(const ScanServices& Services, const std::string& ArchivePath)
{
    if (!EndsWithLower(ArchivePath, "rar")) return;
    AppendLogLine(Services, "发现RAR文件:" + ArchivePath);
    AppendLogLine(Services, "分析" + ArchivePath);
    if (HasDoubleQuote(ArchivePath) || HasControlChar(ArchivePath)) return;
    const std::string archiverPath = Services.Disk.PathForChild(ArchivePath);

    // The archiver runs directly, its output sent into the listing file by the runner: no
    // command interpreter sees the path, and a failed start leaves an empty listing, never
    // an earlier archive's.
    uint32_t outputError = 0;
    Services.Runner.RunCommandWaitToFile("rar.exe vb \"" + archiverPath + "\"", Hidden, ListingFileName,
                                         outputError);
    if (outputError != 0) throw EInOutError(outputError);

    const ListedNames listing(ReadListing(Services));
    for (size_t i = 0; i < listing.Names().size(); ++i) {
        const std::string& Entry = listing.Names()[i];
        if (!IsLpkEntry(Entry)) continue;
        AppendLogLine(Services, "发现LPK.DLL文件:" + Entry);
        if (!CanBeDeletedAlone(listing, i)) continue;
        // A command over the runner's limit comes back -1: found, and left in place.
        if (Services.Runner.RunCommandWait(DeletionCommand(archiverPath, Entry), Hidden) == 0) {
            AppendLogLine(Services, "已清理:" + Entry);
            Increment(CleanedCount);
        }
    }
}

} // namespace quenrel
