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

} // namespace quenrel
