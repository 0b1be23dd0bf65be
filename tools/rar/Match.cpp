#include "Match.h"

#include "Text.h"

namespace rar {
namespace {

// UTF-16 units, as the archiver compares wchar_t on Windows: a character outside the BMP is
// listed there as two '?', and those must match it again.
using Str = std::u16string;

Str Normalize(const std::string& Utf8) {
    Str Units = Utf16FromUtf8(Utf8);
    for (char16_t& U : Units) U = U == u'/' ? u'\\' : FoldCase(U);
    return Units;
}

bool Wild(const char16_t* M, const char16_t* MEnd, const char16_t* N, const char16_t* NEnd) {
    // Iterative '*' backtracking: linear memory, no recursion depth driven by the input.
    const char16_t* StarM = nullptr;
    const char16_t* StarN = nullptr;
    while (N < NEnd) {
        if (M < MEnd && *M == u'*') {
            StarM = ++M;
            StarN = N;
        } else if (M < MEnd && (*M == u'?' || *M == *N)) {
            ++M;
            ++N;
        } else if (StarM) {
            M = StarM;
            N = ++StarN;
        } else {
            return false;
        }
    }
    while (M < MEnd && *M == u'*') ++M;
    return M == MEnd;
}

bool Wild(const Str& M, const Str& N) { return Wild(M.data(), M.data() + M.size(), N.data(), N.data() + N.size()); }

bool HasWild(const Str& S) { return S.find_first_of(u"*?") != Str::npos; }

bool AtOrBelow(const Str& Path, const Str& Folder) {
    return Path == Folder || (Path.size() > Folder.size() && Path.compare(0, Folder.size(), Folder) == 0 &&
                              Path[Folder.size()] == u'\\');
}

bool MatchesDirect(const Str& Mask, const Str& Path) {
    if (!HasWild(Mask)) return Path == Mask;
    const size_t MaskSep = Mask.rfind(u'\\');
    const Str MaskDir = MaskSep == Str::npos ? Str() : Mask.substr(0, MaskSep);
    Str MaskName = MaskSep == Str::npos ? Mask : Mask.substr(MaskSep + 1);
    if (HasWild(MaskDir)) return Wild(Mask, Path);
    if (MaskName == u"*.*") MaskName = u"*";
    const size_t PathSep = Path.rfind(u'\\');
    const Str PathDir = PathSep == Str::npos ? Str() : Path.substr(0, PathSep);
    const Str PathName = PathSep == Str::npos ? Path : Path.substr(PathSep + 1);
    return (MaskDir.empty() || AtOrBelow(PathDir, MaskDir)) && Wild(MaskName, PathName);
}

} // namespace

bool HasWildcards(const std::string& Text) { return Text.find_first_of("*?") != std::string::npos; }

bool SameName(const std::string& A, const std::string& B) { return Normalize(A) == Normalize(B); }

std::u16string NameKey(const std::string& Name) { return Normalize(Name); }

bool MatchesMask(const std::string& MaskUtf8, const std::string& NameUtf8) {
    Str Mask = Normalize(MaskUtf8);
    size_t Lead = 0;
    while (Lead < Mask.size() && Mask[Lead] == u'\\') ++Lead;
    Mask.erase(0, Lead);
    if (Mask.empty()) return false;
    const Str Name = Normalize(NameUtf8);
    // A mask equal to a folder's path covers what is below it. The archiver compares the
    // mask's text with the start of the name, so this holds for a plain name, not for a mask
    // with wildcards: "ex?" matches the folder "exe" but nothing inside it.
    if (Name.size() > Mask.size() && Name[Mask.size()] == u'\\' && Name.compare(0, Mask.size(), Mask) == 0) return true;
    return MatchesDirect(Mask, Name);
}

} // namespace rar
