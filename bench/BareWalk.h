#pragma once
// The peer of the Windows walk benchmarks: a plain FindFirstFileW/FindNextFileW recursion that
// only counts files, what any walk of the tree has to pay at least.
#include <windows.h>

#include <cwchar>
#include <string>

namespace quenrel::bench {

inline size_t BareWalk(const std::wstring& Folder)
{
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW((Folder + L"\\*.*").c_str(), &data);
    if (find == INVALID_HANDLE_VALUE) return 0;
    size_t files = 0;
    do {
        if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            if (wcscmp(data.cFileName, L".") && wcscmp(data.cFileName, L".."))
                files += BareWalk(Folder + L"\\" + data.cFileName);
        } else {
            ++files;
        }
    } while (FindNextFileW(find, &data));
    FindClose(find);
    return files;
}

} // namespace quenrel::bench
