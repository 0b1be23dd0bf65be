#include "tools/rar/match/Match.h"

#include <vector>

#include "tools/rar/match/CaseTable.h"
#include "tools/rar/match/NameText.h"

namespace rar {
namespace {

// UTF-16 units, as the archiver compares wchar_t on Windows: a character outside the BMP is
// listed there as two '?', and those must match it again.
using Str = std::u16string;

Str Normalize(const std::string& Utf8)
{
    Str Units = Utf16FromUtf8(Utf8);
    for (char16_t& U : Units) U = U == u'/' ? u'\\' : FoldCase(U);
    return Units;
}

// What a '?' in a listing may stand for, folded: a character its code page lacks, a control
// character (listed as '?'), or '?' itself; never any other printable ASCII, except the
// capitals that letters beyond ASCII fold to (dotless i to I, long s to S).
bool MayBeLost(char16_t Folded)
{
    if (Folded >= 0x80 || Folded < 0x20 || Folded == 0x7F || Folded == u'?') return true;
    static const std::vector<bool> FromBeyond = [] {
        std::vector<bool> Out(0x80);
        for (size_t I = 0; I < unicode::kUpperCount; ++I)
            if (unicode::kUpper[I].Unit >= 0x80 && unicode::kUpper[I].Upper < 0x80)
                Out[unicode::kUpper[I].Upper] = true;
        return Out;
    }();
    return FromBeyond[Folded];
}

// A unit of the mask against one of the name; with Lost, a '?' in the name may be a unit the
// listing could not show.
bool Same(char16_t M, char16_t N, bool Lost) { return M == N || (Lost && N == u'?' && MayBeLost(M)); }

// Iterative '*' backtracking: linear memory, no recursion depth driven by the input, and at
// most one step per (mask unit, name unit) pair, each counted. One loop for each reading of a
// '?' in the name, so the archiver's own stays as tight as it was.
template <bool Lost>
MatchResult WildAs(const char16_t* M, const char16_t* MEnd, const char16_t* N, const char16_t* NEnd, uint64_t& Steps)
{
    const char16_t* StarM = nullptr;
    const char16_t* StarN = nullptr;
    while (N < NEnd) {
        if (Steps == 0) return MatchResult::OutOfSteps;
        --Steps;
        if (M < MEnd && *M == u'*') {
            StarM = ++M;
            StarN = N;
        } else if (M < MEnd && (*M == u'?' || Same(*M, *N, Lost))) {
            ++M;
            ++N;
        } else if (StarM) {
            M = StarM;
            N = ++StarN;
        } else {
            return MatchResult::No;
        }
    }
    while (M < MEnd && *M == u'*') ++M;
    return M == MEnd ? MatchResult::Yes : MatchResult::No;
}

MatchResult Wild(const char16_t* M, const char16_t* MEnd, const char16_t* N, const char16_t* NEnd, uint64_t& Steps,
                 bool Lost)
{
    return Lost ? WildAs<true>(M, MEnd, N, NEnd, Steps) : WildAs<false>(M, MEnd, N, NEnd, Steps);
}

bool HasWild(const Str& S) { return S.find_first_of(u"*?") != Str::npos; }

// The start of S is Text, unit by unit.
bool Begins(std::u16string_view S, const Str& Text, bool Lost)
{
    if (S.size() < Text.size()) return false;
    for (size_t I = 0; I < Text.size(); ++I)
        if (!Same(Text[I], S[I], Lost)) return false;
    return true;
}

// S continues Folder with a separator.
bool Below(std::u16string_view S, const Str& Folder, bool Lost)
{
    return S.size() > Folder.size() && S[Folder.size()] == u'\\' && Begins(S, Folder, Lost);
}

}  // namespace

bool HasWildcards(const std::string& Text) { return Text.find_first_of("*?") != std::string::npos; }

bool SameName(const std::string& A, const std::string& B) { return Normalize(A) == Normalize(B); }

std::u16string NameKey(const std::string& Name) { return Normalize(Name); }

DeleteMask ParseDeleteMask(const std::string& MaskUtf8)
{
    DeleteMask Out;
    Out.Text = Normalize(MaskUtf8);
    size_t Lead = 0;
    while (Lead < Out.Text.size() && Out.Text[Lead] == u'\\') ++Lead;
    Out.Text.erase(0, Lead);
    if (Out.Text.empty()) return Out;
    if (!HasWild(Out.Text)) {
        Out.What = DeleteMask::Kind::Plain;
        return Out;
    }
    const size_t Sep = Out.Text.rfind(u'\\');
    Out.Folder = Sep == Str::npos ? Str() : Out.Text.substr(0, Sep);
    if (HasWild(Out.Folder)) {
        Out.Folder.clear();
        Out.What = DeleteMask::Kind::WholePath;
        return Out;
    }
    Out.What = DeleteMask::Kind::NamePart;
    Out.Name = Sep == Str::npos ? Out.Text : Out.Text.substr(Sep + 1);
    if (Out.Name == u"*.*") Out.Name = u"*";
    return Out;
}

MatchResult Selects(const DeleteMask& Mask, std::u16string_view Key, uint64_t& Steps, bool Lost)
{
    if (Mask.What == DeleteMask::Kind::Nothing) return MatchResult::No;
    if (Steps < Key.size() + 1) return MatchResult::OutOfSteps;
    Steps -= Key.size() + 1;
    const Str& Text = Mask.Text;
    // A mask equal to a folder's path covers what is below it. The archiver compares the
    // mask's text with the start of the name, so this holds for a plain name, not for a mask
    // with wildcards: "ex?" matches the folder "exe" but nothing inside it.
    if (Below(Key, Text, Lost)) return MatchResult::Yes;
    switch (Mask.What) {
    case DeleteMask::Kind::Plain:
        return Key.size() == Text.size() && Begins(Key, Text, Lost) ? MatchResult::Yes : MatchResult::No;
    case DeleteMask::Kind::WholePath:
        return Wild(Text.data(), Text.data() + Text.size(), Key.data(), Key.data() + Key.size(), Steps, Lost);
    default: break;
    }
    // The name part in the mask's folder or below: the path's own folder is the mask's, or
    // below it, exactly when the path starts with the mask's folder and a separator.
    if (!Mask.Folder.empty() && !Below(Key, Mask.Folder, Lost)) return MatchResult::No;
    const size_t Sep = Key.rfind(u'\\');
    const char16_t* Name = Key.data() + (Sep == Str::npos ? 0 : Sep + 1);
    return Wild(Mask.Name.data(), Mask.Name.data() + Mask.Name.size(), Name, Key.data() + Key.size(), Steps, Lost);
}

bool MatchesMask(const std::string& MaskUtf8, const std::string& NameUtf8)
{
    uint64_t Steps = UINT64_MAX;
    return Selects(ParseDeleteMask(MaskUtf8), Normalize(NameUtf8), Steps) == MatchResult::Yes;
}

}  // namespace rar
