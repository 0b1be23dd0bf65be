// libFuzzer target: the guard against deleting more than one entry, held to the archiver's own
// matcher. For every listed name i, if rar::MatchesMask(name i, name j) for some other j (not
// a twin of i in ASCII case alone, which goes with it), the
// guard must refuse i; and what it refuses, unless for cost or for a '?' in another name (which
// may hide a character the listing could not show), must be such a match or a mask matching a
// folder a listed path implies with another entry below it. The archiver's matcher is in turn held to a plain
// reading of its rules with a dynamic-programming wildcard match.
// Input: names separated by '\n'. Bytes 0x01 to 0x1F (but '\n') stand for letters that fold
// in ways ASCII does not, so that mutations reach them; other bytes are taken as they are.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "scan/ListedNames.h"
#include "tools/rar/match/Match.h"
#include "tools/rar/match/NameText.h"

namespace {

using quenrel::ListedNames;

void Check(bool Condition)
{
    if (!Condition) std::abort();
}

// Case twins and near twins: Greek with its final sigma, Latin with a ring, full-width, the
// dotted and dotless i, sharp s and its capital, a character outside the BMP (a surrogate
// pair), Cyrillic, a titlecase digraph, the Kelvin sign, long s, micro sign and mu, y with
// diaeresis, whose capital is outside Latin-1.
const char* const kLetters[] = {
    "Δ",       "δ",
    "Σ",       "σ",
    "ς",       "Ů",
    "ů",       "Ａ",
    "ａ",      "İ",
    "ı",       "ß",
    "ẞ",       "\xF0\x9F\x98\x80",
    "Д",       "д",
    "ǅ",       "Ǆ",
    "ǆ",       "K",
    "ſ",       "µ",
    "Μ",       "μ",
    "lpk.dll", "\xF0\x9F\x98\x81",
    "Ж",       "ж",
    "ẛ",       "ÿ",
    "Ÿ",
};

std::vector<std::string> Listing(const uint8_t* Data, size_t Size)
{
    std::vector<std::string> names(1);
    for (size_t i = 0; i < Size && names.size() <= 16; ++i) {
        const uint8_t b = Data[i];
        if (b == '\n') names.emplace_back();
        else if (b >= 0x01 && b <= 0x1F) names.back() += kLetters[(b - 1) % (sizeof kLetters / sizeof *kLetters)];
        else names.back() += static_cast<char>(b);
        if (names.back().size() > 40) return {};
    }
    return names;
}

using Str = std::u16string;

bool DpWild(const Str& M, const Str& N)
{
    // Done[j]: N[i..] matches M[j..], from the end backwards.
    std::vector<char> next(M.size() + 1), row(M.size() + 1);
    next[M.size()] = 1;
    for (size_t j = M.size(); j-- > 0;) next[j] = M[j] == u'*' && next[j + 1];
    for (size_t i = N.size(); i-- > 0;) {
        row[M.size()] = 0;
        for (size_t j = M.size(); j-- > 0;)
            row[j] = M[j] == u'*' ? (row[j + 1] || next[j]) : ((M[j] == u'?' || M[j] == N[i]) && next[j + 1]);
        next.swap(row);
    }
    return next[0];
}

bool HasWild(const Str& S) { return S.find_first_of(u"*?") != Str::npos; }

// The rules as the archiver's own comment states them, one by one.
bool Reference(const std::string& MaskUtf8, const std::string& NameUtf8)
{
    Str mask = rar::NameKey(MaskUtf8);
    mask.erase(0, mask.find_first_not_of(u'\\') == Str::npos ? mask.size() : mask.find_first_not_of(u'\\'));
    if (mask.empty()) return false;
    const Str name = rar::NameKey(NameUtf8);
    if (name.size() > mask.size() && name.compare(0, mask.size() + 1, mask + u'\\') == 0) return true;
    if (!HasWild(mask)) return name == mask;
    const size_t sep = mask.rfind(u'\\');
    const Str dir = sep == Str::npos ? Str() : mask.substr(0, sep);
    Str part = sep == Str::npos ? mask : mask.substr(sep + 1);
    if (HasWild(dir)) return DpWild(mask, name);
    if (part == u"*.*") part = u"*";
    const size_t nameSep = name.rfind(u'\\');
    const Str nameDir = nameSep == Str::npos ? Str() : name.substr(0, nameSep);
    const Str namePart = nameSep == Str::npos ? name : name.substr(nameSep + 1);
    const bool atOrBelow = dir.empty() || nameDir == dir || nameDir.compare(0, dir.size() + 1, dir + u'\\') == 0;
    return atOrBelow && DpWild(part, namePart);
}

// The folders a path implies: its text up to each separator.
std::vector<std::string> Folders(const std::string& Name)
{
    std::vector<std::string> out;
    for (size_t k = 0; k < Name.size(); ++k)
        if (Name[k] == '\\' || Name[k] == '/') out.push_back(Name.substr(0, k));
    return out;
}

// Some entry but Index is below Folder.
bool BelowOther(const std::vector<std::string>& Names, const std::string& Folder, size_t Index)
{
    const Str prefix = rar::NameKey(Folder) + u'\\';
    for (size_t k = 0; k < Names.size(); ++k)
        if (k != Index && rar::NameKey(Names[k]).compare(0, prefix.size(), prefix) == 0) return true;
    return false;
}

// Names that differ in ASCII case alone are one name to every reader: a plain name takes its
// twins with it, and the guard lets it.
bool AsciiTwins(const std::string& A, const std::string& B)
{
    if (A.size() != B.size() || rar::HasWildcards(A)) return false;
    const auto key = [](char c) {
        return c == '/' ? '\\' : (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    };
    for (size_t i = 0; i < A.size(); ++i)
        if (key(A[i]) != key(B[i])) return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    const std::vector<std::string> names = Listing(Data, Size);
    if (names.empty()) return 0;
    const ListedNames listing(names);
    for (size_t i = 0; i < names.size(); ++i) {
        bool reaches = false, reachesFolder = false;
        for (size_t j = 0; j < names.size(); ++j) {
            const bool match = rar::MatchesMask(names[i], names[j]);
            Check(match == Reference(names[i], names[j]));
            reaches = reaches || (j != i && match && !AsciiTwins(names[i], names[j]));
            if (rar::HasWildcards(names[i]))
                for (const std::string& folder : Folders(names[j]))
                    reachesFolder =
                        reachesFolder || (rar::MatchesMask(names[i], folder) && BelowOther(names, folder, i));
        }
        // A '?' in another name may hide a character the listing could not show, and the guard
        // takes it for one: then it may refuse more than these matches.
        bool othersUncertain = false;
        for (size_t j = 0; j < names.size(); ++j)
            othersUncertain = othersUncertain || (j != i && names[j].find('?') != std::string::npos);
        const ListedNames::Reach reach = listing.ReachOf(i);
        if (reaches) Check(listing.CoversOthers(i));
        if (reach == ListedNames::Reach::Others && !othersUncertain) Check(reaches || reachesFolder);
        if (reach == ListedNames::Reach::None) Check(!reachesFolder);
    }
    return 0;
}
