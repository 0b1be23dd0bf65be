#pragma once
// Conversions at the boundary between the core's UTF-8 and the platform's UTF-16 and ANSI.
#include <string>

namespace quenrel {

std::wstring Widen(const std::string& Utf8);
std::string Narrow(const std::wstring& Wide);
// Bytes in the given code page (CP_ACP by default) to UTF-8.
std::string CodePageToUtf8(const std::string& Bytes, unsigned CodePage = 0);

}  // namespace quenrel
