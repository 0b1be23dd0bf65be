#pragma once
#include <string>

namespace rar {

// The console archiver's name matching for `d`: case-insensitive, '/' and '\' alike; without
// wildcards the whole path must be equal; '*' and '?' in the name part only match in that
// folder and every folder below it, in the path part they match the whole string; a name
// without wildcards that equals a folder's path also matches everything below that folder.
bool MatchesMask(const std::string& MaskUtf8, const std::string& NameUtf8);

bool HasWildcards(const std::string& Text);

// Equal paths by the same rules, wildcards taken literally.
bool SameName(const std::string& A, const std::string& B);
// A key that is equal for two names exactly when SameName holds.
std::u16string NameKey(const std::string& Name);

} // namespace rar
