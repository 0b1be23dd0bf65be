#include "scan/ListedNames.h"

#include <algorithm>
#include <cstddef>
#include <string_view>

#include "tools/rar/match/Match.h"

namespace quenrel {

namespace {

// A name with ASCII letters lowered and '/' as '\\': equal for names that differ in ASCII case
// alone.
std::string AsciiKey(const std::string& Name)
{
    std::string key(Name);
    for (char& c : key) c = c == '/' ? '\\' : (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    return key;
}

using View = std::u16string_view;
using Kind = rar::DeleteMask::Kind;

// Each name that needs a search (a mask; with a '?' in the listing, every name) may spend this
// many steps (rar::Selects counts them) per unit of its fair share of the listing, all names'
// units over the names that search, and of its own length, with a floor for small listings:
// all of them together then cost O(the listing's size). A name whose candidates need more is
// taken as reaching others: refused, reported and kept, never deleted.
constexpr uint64_t kStepsPerUnit = 128;
constexpr uint64_t kStepsFloor = 1024;

// A and B read from their last unit back, as a string compares from its first.
int CompareFromEnd(View A, View B)
{
    auto a = A.rbegin();
    auto b = B.rbegin();
    for (; a != A.rend() && b != B.rend(); ++a, ++b)
        if (*a != *b) return *a < *b ? -1 : 1;
    if (a == A.rend()) return b == B.rend() ? 0 : -1;
    return 1;
}

View Head(View S, size_t N) { return S.substr(0, N); }
View Tail(View S, size_t N) { return N >= S.size() ? S : S.substr(S.size() - N); }

// The literal text before the first wildcard, and after the last one.
View LiteralHead(View Pattern) { return Head(Pattern, Pattern.find_first_of(u"*?")); }
View LiteralTail(View Pattern) { return Pattern.substr(Pattern.find_last_of(u"*?") + 1); }

struct Range {
    const uint32_t* Begin;
    const uint32_t* End;
    size_t Size() const { return static_cast<size_t>(End - Begin); }
};

Range Whole(const std::vector<uint32_t>& Order) { return {Order.data(), Order.data() + Order.size()}; }

// The indexes in Order, sorted by TextOf, whose text starts with Prefix.
template <class TextOf>
Range StartingWith(const std::vector<uint32_t>& Order, TextOf Text, View Prefix)
{
    const Range all = Whole(Order);
    const uint32_t* lo =
        std::partition_point(all.Begin, all.End, [&](uint32_t j) { return Head(Text(j), Prefix.size()) < Prefix; });
    const uint32_t* hi =
        std::partition_point(lo, all.End, [&](uint32_t j) { return Head(Text(j), Prefix.size()) == Prefix; });
    return {lo, hi};
}

// The indexes in Order, sorted by their text read from the end, whose text ends with Suffix.
template <class TextOf>
Range EndingWith(const std::vector<uint32_t>& Order, TextOf Text, View Suffix)
{
    const Range all = Whole(Order);
    const uint32_t* lo = std::partition_point(
        all.Begin, all.End, [&](uint32_t j) { return CompareFromEnd(Tail(Text(j), Suffix.size()), Suffix) < 0; });
    const uint32_t* hi = std::partition_point(
        lo, all.End, [&](uint32_t j) { return CompareFromEnd(Tail(Text(j), Suffix.size()), Suffix) == 0; });
    return {lo, hi};
}

}  // namespace

ListedNames::ListedNames(std::vector<std::string> Names) : Names_(std::move(Names))
{
    Keys_.reserve(Names_.size());
    Subjects_.reserve(Names_.size());
    for (const std::string& name : Names_) {
        Keys_.push_back(rar::NameKey(name));
        const std::u16string& key = Keys_.back();
        const size_t sep = key.rfind(u'\\');
        const uint32_t entry = static_cast<uint32_t>(Keys_.size() - 1);
        Subjects_.push_back({entry, static_cast<uint32_t>(key.size()),
                             sep == std::u16string::npos ? 0 : static_cast<uint32_t>(sep + 1), entry});
        Units_ += key.size();
        if (rar::HasWildcards(name)) ++Masks_;
    }
    const auto text = [&](uint32_t s) { return Text(s); };
    ByKey_.resize(Subjects_.size());
    for (uint32_t s = 0; s < ByKey_.size(); ++s) ByKey_[s] = s;
    std::sort(ByKey_.begin(), ByKey_.end(), [&](uint32_t a, uint32_t b) { return text(a) < text(b); });
    Searching_ = Masks_;
    if (Masks_ == 0) {
        FindLost();
        return;
    }

    // Masks are matched against the folders the paths imply as well, each once: in sort order,
    // a folder that the key before also continues with '\\' has been taken from that key. When
    // the key after does not continue it either, this key's entry is all that is below it.
    const auto common = [](View a, View b) {
        size_t n = 0;
        while (n < a.size() && n < b.size() && a[n] == b[n]) ++n;
        return n;
    };
    const std::vector<uint32_t> listed(ByKey_);
    for (size_t p = 0; p < listed.size(); ++p) {
        const uint32_t e = listed[p];
        const View key = Keys_[e];
        const size_t before = p == 0 ? 0 : common(key, Keys_[listed[p - 1]]);
        const size_t after = p + 1 == listed.size() ? 0 : common(key, Keys_[listed[p + 1]]);
        uint32_t nameAt = 0;
        for (uint32_t k = 0; k < key.size(); ++k) {
            if (key[k] != u'\\') continue;
            if (k >= before) Subjects_.push_back({e, k, nameAt, k >= after ? e : kNoEntry});
            nameAt = k + 1;
        }
    }
    ByKey_.resize(Subjects_.size());
    for (uint32_t s = 0; s < ByKey_.size(); ++s) ByKey_[s] = s;
    std::sort(ByKey_.begin(), ByKey_.end(), [&](uint32_t a, uint32_t b) { return text(a) < text(b); });
    ByEnd_ = ByKey_;
    std::sort(ByEnd_.begin(), ByEnd_.end(),
              [&](uint32_t a, uint32_t b) { return CompareFromEnd(text(a), text(b)) < 0; });
    ByName_ = ByKey_;
    std::sort(ByName_.begin(), ByName_.end(), [&](uint32_t a, uint32_t b) { return NamePart(a) < NamePart(b); });
    FindLost();
}

// Every text a '?' makes uncertain, folders included (with masks, those have been added).
void ListedNames::FindLost()
{
    for (uint32_t s = 0; s < Subjects_.size(); ++s)
        if (Text(s).find(u'?') != View::npos) Lost_.push_back(s);
    if (!Lost_.empty()) Searching_ = Keys_.size();
}

std::u16string_view ListedNames::TextOf(const Subject& S) const
{
    return std::u16string_view(Keys_[S.Entry]).substr(0, S.Length);
}

ListedNames::Reach ListedNames::ReachOf(size_t Index) const
{
    const rar::DeleteMask mask = rar::ParseDeleteMask(Names_[Index]);
    if (mask.What == Kind::Nothing) return Reach::None;
    const auto text = [&](uint32_t s) { return Text(s); };
    const auto namePart = [&](uint32_t s) { return NamePart(s); };

    uint64_t steps = kStepsPerUnit * (Units_ / std::max<uint64_t>(Searching_, 1) + Keys_[Index].size()) + kStepsFloor;

    // As text, the name covers what is below a folder of that path, even when it holds
    // wildcards. The entry's own key is never among these: it is the text itself, or starts
    // with the '\' the text has lost.
    if (StartingWith(ByKey_, text, mask.Text + u'\\').Size() != 0) return Reach::Others;

    if (mask.What == Kind::Plain) {
        // The keys equal to the text come first among those it begins; none is a folder only
        // implied, since that would have been found just above.
        const Range begun = StartingWith(ByKey_, text, mask.Text);
        const uint32_t* sameEnd = std::partition_point(begun.Begin, begun.End,
                                                       [&](uint32_t s) { return text(s).size() == mask.Text.size(); });
        // Entries whose names differ from this one in ASCII case alone go with it, as they are
        // the same name to every reader (one that ends in lpk.dll is a planted copy too); a
        // twin only in another script's case may be an innocent file that the log would not tell
        // apart.
        const std::string own = AsciiKey(Names_[Index]);
        for (const uint32_t* s = begun.Begin; s != sameEnd; ++s)
            if (Subjects_[*s].Entry != Index && AsciiKey(Names_[Subjects_[*s].Entry]) != own) return Reach::Others;
        return ReachOfLost(mask, Index, mask.Text, steps);
    }

    // A mask: only texts in every one of these sets can match it, so the smallest one is
    // searched. The name part of a NamePart mask holds no '\', so a text that ends with its
    // literal tail has a name part that does.
    const bool inName = mask.What == Kind::NamePart;
    const View pattern = inName ? View(mask.Name) : View(mask.Text);
    Range candidates = Whole(ByKey_);
    const auto consider = [&](Range r) {
        if (r.Size() < candidates.Size()) candidates = r;
    };
    if (inName) {
        if (!mask.Folder.empty()) consider(StartingWith(ByKey_, text, mask.Folder + u'\\'));
        consider(StartingWith(ByName_, namePart, LiteralHead(pattern)));
    } else {
        consider(StartingWith(ByKey_, text, LiteralHead(pattern)));
    }
    consider(EndingWith(ByEnd_, text, LiteralTail(pattern)));
    // '?' takes one unit and '*' any number: what the pattern is matched against is at least
    // this long, and exactly this long without a '*'.
    const size_t stars = static_cast<size_t>(std::count(pattern.begin(), pattern.end(), u'*'));
    const size_t least = pattern.size() - stars;

    // Left out: the entry itself, and folders only it is below.
    for (const uint32_t* p = candidates.Begin; p != candidates.End; ++p) {
        if (Subjects_[*p].Only == Index) continue;
        if (steps == 0) return Reach::TooCostly;
        --steps;
        const size_t length = (inName ? NamePart(*p) : Text(*p)).size();
        if (length < least || (stars == 0 && length != least)) continue;
        switch (rar::Selects(mask, Text(*p), steps)) {
        case rar::MatchResult::Yes: return Reach::Others;
        case rar::MatchResult::OutOfSteps: return Reach::TooCostly;
        case rar::MatchResult::No: break;
        }
    }
    // What any match needs at the start of a text: the mask's folder, or its literal start.
    const std::u16string head =
        inName ? (mask.Folder.empty() ? std::u16string() : mask.Folder + u'\\') : std::u16string(LiteralHead(pattern));
    return ReachOfLost(mask, Index, head, steps);
}

// The texts holding a '?', one by one: none of the orders can tell what such a '?' hides.
ListedNames::Reach ListedNames::ReachOfLost(const rar::DeleteMask& Mask, size_t Index, View Head, uint64_t& Steps) const
{
    for (const uint32_t s : Lost_) {
        if (Subjects_[s].Only == Index) continue;
        // The cheap test first: the start every match needs, a '?' taken for anything.
        const View subject = Text(s);
        bool fits = true;
        for (size_t k = 0; k < Head.size() && k < subject.size() && fits; ++k) {
            if (Steps == 0) return Reach::TooCostly;
            --Steps;
            fits = Head[k] == subject[k] || subject[k] == u'?';
        }
        if (!fits) continue;
        switch (rar::Selects(Mask, subject, Steps, true)) {
        case rar::MatchResult::Yes: return Reach::Others;
        case rar::MatchResult::OutOfSteps: return Reach::TooCostly;
        case rar::MatchResult::No: break;
        }
    }
    return Reach::None;
}

}  // namespace quenrel
