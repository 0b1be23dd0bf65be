#pragma once
// The peer of the Windows walk benchmarks: a plain FindFirstFileW/FindNextFileW recursion that
// only counts files, what any walk of the tree has to pay at least.
#include <windows.h>

#include <cwchar>
#include <string>

namespace quenrel::bench {

// OnFile(name) is called for each file as the walk meets it.
template <typename OnFileFn>
size_t BareWalk(const std::wstring& Folder, OnFileFn&& OnFile)
{
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW((Folder + L"\\*.*").c_str(), &data);
    if (find == INVALID_HANDLE_VALUE) return 0;
    size_t files = 0;
    do {
        if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            if (wcscmp(data.cFileName, L".") && wcscmp(data.cFileName, L".."))
                files += BareWalk(Folder + L"\\" + data.cFileName, OnFile);
        } else {
            ++files;
            OnFile(data.cFileName);
        }
    } while (FindNextFileW(find, &data));
    FindClose(find);
    return files;
}

inline size_t BareWalk(const std::wstring& Folder)
{
    return BareWalk(Folder, [](const wchar_t*) {});
}

}  // namespace quenrel::bench
