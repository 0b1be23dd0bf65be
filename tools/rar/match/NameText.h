#pragma once
// Text as the archiver compares names: UTF-8 to UTF-16 units and the case fold of one unit.
#include <string>

namespace rar {

// Code points of a UTF-8 string; malformed bytes become U+FFFD.
std::u32string DecodeUtf8(const std::string& Utf8);
std::string EncodeUtf8(const std::u32string& Text);
bool IsValidUtf8(const std::string& Bytes);
std::u16string ToUtf16(const std::u32string& Text);
std::u32string FromUtf16(const std::u16string& Units);
// UTF-16 units of a UTF-8 string, as the Windows archiver holds names.
std::u16string Utf16FromUtf8(const std::string& Utf8);

// Case folding for case-insensitive matching: the Unicode upper case of one UTF-16 unit, as
// the Windows archiver upper-cases names unit by unit (a character outside the BMP is two
// units and keeps its case).
char16_t FoldCase(char16_t Unit);

}  // namespace rar
