#include "Match.h"

#include "Text.h"

namespace rar {
namespace {

using Str = std::u32string;

Str Normalize(const std::string& Utf8) {
    Str Out = DecodeUtf8(Utf8);
    for (char32_t& C : Out) C = C == U'/' ? U'\\' : FoldCase(C);
    return Out;
}

bool Wild(const char32_t* M, const char32_t* MEnd, const char32_t* N, const char32_t* NEnd) {
    // Iterative '*' backtracking: linear memory, no recursion depth driven by the input.
    const char32_t* StarM = nullptr;
    const char32_t* StarN = nullptr;
    while (N < NEnd) {
        if (M < MEnd && *M == U'*') {
            StarM = ++M;
            StarN = N;
        } else if (M < MEnd && (*M == U'?' || *M == *N)) {
            ++M;
            ++N;
        } else if (StarM) {
            M = StarM;
            N = ++StarN;
        } else {
            return false;
        }
    }
    while (M < MEnd && *M == U'*') ++M;
    return M == MEnd;
}

bool Wild(const Str& M, const Str& N) { return Wild(M.data(), M.data() + M.size(), N.data(), N.data() + N.size()); }

bool HasWild(const Str& S) { return S.find_first_of(U"*?") != Str::npos; }

bool AtOrBelow(const Str& Path, const Str& Folder) {
    return Path == Folder || (Path.size() > Folder.size() && Path.compare(0, Folder.size(), Folder) == 0 &&
                              Path[Folder.size()] == U'\\');
}

bool MatchesDirect(const Str& Mask, const Str& Path) {
    if (!HasWild(Mask)) return Path == Mask;
    const size_t MaskSep = Mask.rfind(U'\\');
    const Str MaskDir = MaskSep == Str::npos ? Str() : Mask.substr(0, MaskSep);
    Str MaskName = MaskSep == Str::npos ? Mask : Mask.substr(MaskSep + 1);
    if (HasWild(MaskDir)) return Wild(Mask, Path);
    if (MaskName == U"*.*") MaskName = U"*";
    const size_t PathSep = Path.rfind(U'\\');
    const Str PathDir = PathSep == Str::npos ? Str() : Path.substr(0, PathSep);
    const Str PathName = PathSep == Str::npos ? Path : Path.substr(PathSep + 1);
    return (MaskDir.empty() || AtOrBelow(PathDir, MaskDir)) && Wild(MaskName, PathName);
}

} // namespace

bool HasWildcards(const std::string& Text) { return Text.find_first_of("*?") != std::string::npos; }

bool SameName(const std::string& A, const std::string& B) { return Normalize(A) == Normalize(B); }

bool MatchesMask(const std::string& MaskUtf8, const std::string& NameUtf8) {
    Str Mask = Normalize(MaskUtf8);
    size_t Lead = 0;
    while (Lead < Mask.size() && Mask[Lead] == U'\\') ++Lead;
    Mask.erase(0, Lead);
    if (Mask.empty()) return false;
    const Str Name = Normalize(NameUtf8);
    for (size_t I = 0; I <= Name.size(); ++I) {
        if (I < Name.size() && Name[I] != U'\\') continue;
        if (I > 0 && MatchesDirect(Mask, Name.substr(0, I))) return true;
    }
    return false;
}

} // namespace rar
