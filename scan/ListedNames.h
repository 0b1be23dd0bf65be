#pragma once
// What a deletion by name would take besides the entry it names.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tools/rar/match/Match.h"

namespace quenrel {

// The names of one archive's listing, read whole before anything is deleted from it.
class ListedNames {
public:
    explicit ListedNames(std::vector<std::string> Names);

    const std::vector<std::string>& Names() const { return Names_; }

    enum class Reach {
        None,       // the archiver's match for the name takes this entry alone
        Others,     // it takes another listed entry too
        TooCostly,  // not worked out within this entry's share of the work: taken as Others
    };

    // What passing Names()[Index] to the archiver's deletion would take, by the archiver's own
    // matching (rar::MatchesMask): a name that others continue with '\' is a folder and takes
    // what is below it, a name holding '*' or '?' is a mask, and a name listed twice takes
    // both entries. Another listed entry is any other index, the same name included. A '?' in
    // another name may be a character the listing's code page lacks, so it is taken for any
    // such character there (rar::Selects with Lost). A mask that matches a folder only implied
    // by the paths below it reaches them too: the stand-in matches listed entries only, but an
    // archiver that matches a mask against each folder on an entry's path would take what is
    // below it.
    Reach ReachOf(size_t Index) const;
    // True also when working it out would cost too much (TooCostly): such an entry is reported
    // and kept, never deleted on a guess.
    bool CoversOthers(size_t Index) const { return ReachOf(Index) != Reach::None; }

private:
    // What a mask is matched against: the start of a key, either all of it (a listed entry)
    // or up to a separator (a folder that key implies).
    struct Subject {
        uint32_t Entry;
        uint32_t Length;
        uint32_t NameAt;  // where its name part begins
        uint32_t Only;    // the one entry a match takes (a folder with one entry below), or none
    };
    static constexpr uint32_t kNoEntry = UINT32_MAX;
    using Order = std::vector<uint32_t>;  // indexes into Subjects_

    void FindLost();
    Reach ReachOfLost(const rar::DeleteMask& Mask, size_t Index, std::u16string_view Head, uint64_t& Steps) const;
    std::u16string_view TextOf(const Subject& S) const;
    std::u16string_view Text(uint32_t S) const { return TextOf(Subjects_[S]); }
    std::u16string_view NamePart(uint32_t S) const { return Text(S).substr(Subjects_[S].NameAt); }

    std::vector<std::string> Names_;
    std::vector<std::u16string> Keys_;  // rar::NameKey of each name, in listing order
    std::vector<Subject> Subjects_;     // the entries, in listing order, then their folders
    Order ByKey_;                       // sorted by text
    Order ByEnd_;                       // by text read from its end (with masks only)
    Order ByName_;                      // by name part (with masks only)
    Order Lost_;                        // texts holding a '?', which no order can narrow
    uint64_t Units_ = 0;                // of all keys
    uint64_t Masks_ = 0;                // names holding a wildcard
    uint64_t Searching_ = 0;            // names whose answer takes a search: masks, and with
                                        // Lost_ not empty every name
};

}  // namespace quenrel
