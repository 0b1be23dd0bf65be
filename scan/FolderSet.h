#pragma once
// The folders a scan has entered, by their identity on their volume.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace quenrel {

// A folder as its volume knows it, whatever path led there: a link, a junction, a second
// mapping of the same share all give the same identity.
struct FolderId {
    uint64_t Volume = 0;
    uint64_t Index = 0;
    bool operator==(const FolderId& Other) const { return Volume == Other.Volume && Index == Other.Index; }
};

// An open-addressing set of 16-byte slots, at most three quarters full: between 21 and 43
// bytes a folder, and nothing per file.
class FolderSet {
public:
    // False when Id was already in the set.
    bool Insert(const FolderId& Id);
    size_t Size() const { return Size_; }
    size_t BytesUsed() const { return Slots_.capacity() * sizeof(FolderId); }
    void Clear();

private:
    bool InsertSlot(const FolderId& Id);
    std::vector<FolderId> Slots_;  // {0, 0} marks an empty slot
    size_t Size_ = 0;
    bool HasZero_ = false;  // the one identity that looks like an empty slot
};

}  // namespace quenrel
