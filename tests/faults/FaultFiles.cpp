/*
 * Lists a folder's direct subfolders, counts matching log lines, and keeps the process's current
 * directory in the fixture's temporary folder while the fixture lives.
 */
#include "tests/faults/FaultFiles.h"

#include <algorithm>

#include "win32/Unicode.h"

namespace quenrel::test {

Lines SubfoldersInListingOrder(const std::string& Folder)
{
    Lines folders;
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW(Widen(Folder + "\\*.*").c_str(), &data);
    // A folder that cannot be listed gives an empty result, just like one without subfolders.
    if (find == INVALID_HANDLE_VALUE) return folders;
    do {
        const std::string name = Narrow(data.cFileName);
        if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && name != "." && name != "..")
            folders.push_back(Folder + "\\" + name);
    } while (FindNextFileW(find, &data));
    FindClose(find);
    return folders;
}

size_t CountLines(const Lines& Log, const std::string& Line)
{
    return static_cast<size_t>(std::count(Log.begin(), Log.end(), Line));
}

size_t CountPrefix(const Lines& Log, const std::string& Prefix)
{
    // Searching back from position 0 can match only at the start: "ab" counts "abc" but not "cab".
    return static_cast<size_t>(
        std::count_if(Log.begin(), Log.end(), [&](const std::string& l) { return l.rfind(Prefix, 0) == 0; }));
}

ScanFixture::ScanFixture()
{
    SetCurrentDirectoryW(Widen(Folder.Path()).c_str());  // the listing file lands here
}

// This body runs before Folder is destroyed; Windows does not remove a directory that is still a
// process's current one.
ScanFixture::~ScanFixture() { SetCurrentDirectoryW(Widen(ExeFolder()).c_str()); }

}  // namespace quenrel::test
