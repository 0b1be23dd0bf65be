#pragma once
// What a deletion by name would take besides the entry it names.
#include <string>
#include <vector>

namespace quenrel {

// The names of one archive's listing, read whole before anything is deleted from it.
class ListedNames {
public:
    explicit ListedNames(std::vector<std::string> Names);

    const std::vector<std::string>& Names() const { return Names_; }

    // True when passing Names()[Index] to the archiver's deletion could remove another listed
    // entry too: a name that other names continue with '\' is a folder, and the archiver takes
    // what is below a folder it is given; a name holding '*' or '?' is a mask to the archiver
    // and may match other entries. Errs towards true: such an entry is reported and kept.
    bool CoversOthers(size_t Index) const;

private:
    std::vector<std::string> Names_;
    std::vector<std::string> Keys_;       // case-folded, '/' as '\', in listing order
    std::vector<std::string> SortedKeys_; // the same, sorted, for the folder test
};

} // namespace quenrel
