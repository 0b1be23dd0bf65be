#pragma once
#include <string>

namespace quenrel {

// The ending test: the last characters of Text, A-Z lowered, equal Suffix (lower-case ASCII).
// Byte-wise on UTF-8 this is the same test for every ASCII suffix: no byte of a multi-byte
// character can equal an ASCII byte.
bool EndsWithLower(const std::string& Text, const std::string& Suffix);

inline bool HasDoubleQuote(const std::string& Text) { return Text.find('"') != std::string::npos; }

} // namespace quenrel
