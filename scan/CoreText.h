#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace quenrel {

// Only A-Z are lowered: the system's masks and endings compare other characters as they are.
inline char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// The ending test: the last characters of Text, A-Z lowered, equal Suffix (lower-case ASCII).
// Byte-wise on UTF-8 this is the same test for every ASCII suffix: no byte of a multi-byte
// character can equal an ASCII byte.
bool EndsWithLower(const std::string& Text, const std::string& Suffix);

// The length of the valid UTF-8 sequence at Text[At] (At within Text), its code point in Code;
// 0 when none starts there: overlong forms, surrogates and code points past U+10FFFF are not UTF-8.
size_t Utf8At(const std::string& Text, size_t At, uint32_t& Code);

inline bool HasDoubleQuote(const std::string& Text) { return Text.find('"') != std::string::npos; }

inline bool IsControl(char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; }

// 0x00-0x1F and 0x7F: no command line can carry them intact (a NUL ends it), and in the log a
// line feed would split a line and a NUL cut it.
bool HasControlChar(const std::string& Text);

// Text with what could cut, split or reorder a line written as a code in angle brackets, plain
// ASCII that every font and console code page shows:
// - the controls 0x00-0x1F and 0x7F as their byte, "<0A>";
// - the C1 controls U+0080-U+009F (U+0085 ends a line where lines are split as Unicode splits
//   them, U+009B is a terminal's CSI), the line and paragraph separators U+2028 and U+2029, and
//   the bidirectional marks, embeddings, overrides and isolates (U+061C, U+200E, U+200F,
//   U+202A-U+202E, U+2066-U+2069) as "<U+202E>";
// - each byte that is not part of valid UTF-8 (a name on a server is bytes) as "<9B>": a reader
//   decoding the line as UTF-8 then finds in it only the characters shown here.
// Everything else stays as it is, so a text without any of these is returned unchanged, and a
// shown text comes back unchanged: whoever shows a line last may apply it again.
std::string ShowControls(const std::string& Text);

// A log line as the scan writes it: ShowControls, and '<' written as "<3C>", so "<" in a shown
// line always begins a code and a name can be read back from it. On Windows '<' cannot be part
// of a file name, but an archived name is anything its maker wrote, and whether a control or
// a bidirectional character reaches the listing raw depends on the archiver and the code
// page: an entry named "a<0A>lpk.dll" must not look like one named "a", LF, "lpk.dll" on
// either platform. The fixed texts hold no '<'.
std::string ShowLogLine(const std::string& Line);

}  // namespace quenrel
