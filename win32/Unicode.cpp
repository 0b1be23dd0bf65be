/*
 * Converts strings between UTF-8, UTF-16 and Windows code pages through the system's own calls.
 * Each conversion calls the system twice, first without a buffer to learn the length, then to fill
 * a string of that size. CodePageToUtf8 goes by way of UTF-16 and ends in Narrow.
 */
#include "win32/Unicode.h"

#include <windows.h>

namespace quenrel {

std::wstring Widen(const std::string& Utf8)
{
    // The system call rejects a length of zero, so empty input is answered here.
    if (Utf8.empty()) return {};
    int n = MultiByteToWideChar(CP_UTF8, 0, Utf8.data(), static_cast<int>(Utf8.size()), nullptr, 0);
    std::wstring out(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, Utf8.data(), static_cast<int>(Utf8.size()), &out[0], n);
    return out;
}

std::string Narrow(const std::wstring& Wide)
{
    // Most names on disk are plain ASCII: no conversion call for them (the walk converts every name).
    std::string ascii(Wide.size(), '\0');
    size_t i = 0;
    for (; i < Wide.size() && Wide[i] < 0x80; ++i) ascii[i] = static_cast<char>(Wide[i]);
    // An empty string also returns here, before the system call.
    if (i == Wide.size()) return ascii;
    int n = WideCharToMultiByte(CP_UTF8, 0, Wide.data(), static_cast<int>(Wide.size()), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, Wide.data(), static_cast<int>(Wide.size()), &out[0], n, nullptr, nullptr);
    return out;
}

std::string CodePageToUtf8(const std::string& Bytes, unsigned CodePage)
{
    if (Bytes.empty()) return {};
    UINT cp = CodePage ? CodePage : CP_ACP;
    int n = MultiByteToWideChar(cp, 0, Bytes.data(), static_cast<int>(Bytes.size()), nullptr, 0);
    std::wstring wide(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(cp, 0, Bytes.data(), static_cast<int>(Bytes.size()), &wide[0], n);
    return Narrow(wide);
}

}  // namespace quenrel
