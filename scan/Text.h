#pragma once
#include <string>

namespace quenrel {

// Only A-Z are lowered: the system's masks and endings compare other characters as they are.
inline char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// The ending test: the last characters of Text, A-Z lowered, equal Suffix (lower-case ASCII).
// Byte-wise on UTF-8 this is the same test for every ASCII suffix: no byte of a multi-byte
// character can equal an ASCII byte.
bool EndsWithLower(const std::string& Text, const std::string& Suffix);

inline bool HasDoubleQuote(const std::string& Text) { return Text.find('"') != std::string::npos; }

inline bool IsControl(char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; }

// 0x00-0x1F and 0x7F: no command line can carry them intact (a NUL ends it), and in the log a
// line feed would split a line and a NUL cut it.
bool HasControlChar(const std::string& Text);

// Text with each control character written as its code in angle brackets ("<0A>"), so a log
// line shows what is there and is never cut or split. Plain ASCII, so every font and every
// console code page shows it; '<' and '>' cannot be part of a Windows file name.
std::string ShowControls(const std::string& Text);

} // namespace quenrel
