#pragma once
// The console archiver's name matching for `d`, on its own: the scanner's core links this
// too, so that what it asks the archiver to delete is judged by the archiver's own rules.
#include <cstdint>
#include <string>
#include <string_view>

namespace rar {

// The console archiver's name matching for `d`: case-insensitive, '/' and '\' alike; without
// wildcards the whole path must be equal; '*' and '?' in the name part only match in that
// folder and every folder below it, in the path part they match the whole string; a name
// without wildcards that equals a folder's path also matches everything below that folder.
bool MatchesMask(const std::string& MaskUtf8, const std::string& NameUtf8);

bool HasWildcards(const std::string& Text);

// Equal paths by the same rules, wildcards taken literally.
bool SameName(const std::string& A, const std::string& B);
// A key that is equal for two names exactly when SameName holds: UTF-16 units, each folded,
// '/' as '\'. Matching compares these.
std::u16string NameKey(const std::string& Name);

// A name given to `d`, read once for matching against many entries.
struct DeleteMask {
    enum class Kind {
        Nothing,    // empty once its leading separators go: it matches no entry
        Plain,      // no wildcards: the path itself
        NamePart,   // wildcards in the name part only: Name in Folder and every folder below
        WholePath,  // wildcards in the folder part: Text against the whole path
    };
    Kind What = Kind::Nothing;
    std::u16string Text;    // the key, leading '\' taken off; as text, it also covers what
                            // is below a folder of that path
    std::u16string Folder;  // NamePart: the folder part, without wildcards; empty at the top
    std::u16string Name;    // NamePart: the name part, "*.*" read as "*"
};

DeleteMask ParseDeleteMask(const std::string& MaskUtf8);

enum class MatchResult {
    No,
    Yes,
    OutOfSteps
};

// MatchesMask(Mask, Name) for ParseDeleteMask(Mask) and NameKey(Name). Steps is the work
// left: it goes down by the key's length and by one for every unit '*' and '?' matching
// tries, so an answer costs O(|Mask| x |Key|) steps at most, and when they run out the answer
// is OutOfSteps, neither yes nor no. With Lost, the key is a name as a listing in a code page
// shows it, where '?' stands for a character the code page lacks: Yes when the mask matches
// any name that would be listed so (a '?' there may be a character beyond ASCII, a control
// character or '?').
MatchResult Selects(const DeleteMask& Mask, std::u16string_view Key, uint64_t& Steps, bool Lost = false);

}  // namespace rar
