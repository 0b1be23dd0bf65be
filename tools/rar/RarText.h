#pragma once
// Composing names and the RAR 4 name encodings, independent of code pages; the UTF-8 and
// UTF-16 conversions are in match/NameText.h.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tools/rar/match/NameText.h"

namespace rar {

// Canonical composition (the composing half of NFC) of a name written on a system that
// stores decomposed names, such as macOS: "e" + U+0301 becomes "é", "フ" + U+309A "プ".
std::string ComposeCanonical(const std::string& Utf8);

// Turns code-page bytes (RAR 4 names stored without Unicode) into UTF-8; the console supplies
// it, since only the platform knows the OEM code page.
using LegacyDecoder = std::function<std::string(const std::string& Bytes)>;
// Turns a UTF-8 name into code-page bytes for RAR 4's legacy name field.
using LegacyEncoder = std::function<std::string(const std::string& Utf8)>;
// Decoder used when none is given: UTF-8 if valid, else bytes above 0x7F become '?'.
std::string DefaultLegacyDecode(const std::string& Bytes);
// Encoder used when none is given: ASCII kept, everything else '_'.
std::string DefaultLegacyEncode(const std::string& Utf8);

// The name field of a RAR 4 header with LHD_UNICODE: legacy bytes, 0x00, encoded stream.
std::u16string DecodeRar4UnicodeName(const uint8_t* Field, size_t Size);
// Builds that field; Legacy is the name in the legacy code page.
std::vector<uint8_t> EncodeRar4UnicodeName(const std::string& Legacy, const std::u16string& Name);

}  // namespace rar
