/*
 * Keeps folder identities in a linearly probed table: Insert handles the all-zero identity and
 * growth, then InsertSlot finds the slot.
 */
#include "scan/FolderSet.h"

namespace quenrel {

namespace {

size_t Hash(const FolderId& Id)
{
    uint64_t h = Id.Index * 0x9E3779B97F4A7C15ull ^ (Id.Volume + 0x632BE59BD9B4E019ull);
    h ^= h >> 29;
    return static_cast<size_t>(h * 0xBF58476D1CE4E5B9ull >> 16);
}

bool IsEmpty(const FolderId& Id) { return Id.Volume == 0 && Id.Index == 0; }

}  // namespace

bool FolderSet::InsertSlot(const FolderId& Id)
{
    // Masking needs a power of two, which 64 doubled each time stays.
    const size_t mask = Slots_.size() - 1;
    for (size_t i = Hash(Id) & mask;; i = (i + 1) & mask) {
        if (Slots_[i] == Id) return false;
        if (IsEmpty(Slots_[i])) {
            Slots_[i] = Id;
            return true;
        }
    }
}

bool FolderSet::Insert(const FolderId& Id)
{
    if (IsEmpty(Id)) {
        if (HasZero_) return false;
        HasZero_ = true;
        ++Size_;
        return true;
    }
    // Growing first keeps a slot empty, without which InsertSlot might never stop; 64 slots double
    // at Size_ 48.
    if ((Size_ + 1) * 4 > Slots_.size() * 3) {
        std::vector<FolderId> old;
        old.swap(Slots_);
        Slots_.assign(old.empty() ? 64 : old.size() * 2, FolderId{});
        for (const FolderId& id : old)
            if (!IsEmpty(id)) InsertSlot(id);
    }
    if (!InsertSlot(Id)) return false;
    ++Size_;
    return true;
}

void FolderSet::Clear()
{
    // Swapping frees the memory; clear() would keep the capacity.
    std::vector<FolderId>().swap(Slots_);
    Size_ = 0;
    HasZero_ = false;
}

}  // namespace quenrel
