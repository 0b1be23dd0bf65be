// A translation unit of its own: the compiler must not see through these into their callers.
#include "bench/CountingHeap.h"

#include <cstdlib>
#include <new>

namespace quenrel::bench::Heap {

std::atomic<bool> Counting{false};
std::atomic<size_t> InUse{0}, Peak{0};

namespace {
// Each block carries what it counted in front, as far ahead as malloc aligns.
constexpr size_t Front = 16;
}  // namespace

// The returned pointer lies Front bytes past malloc's own, so only Free, which steps back as far,
// may release it. A request of zero bytes still gets a real block.
void* Allocate(size_t Size)
{
    char* block = static_cast<char*>(std::malloc(Size + Front));
    if (!block) return nullptr;
    // The count is stored even when it is zero, because Free reads it whatever Counting says by
    // then.
    const size_t counted = Counting ? Size : 0;
    *reinterpret_cast<size_t*>(block) = counted;
    if (counted) {
        // The atomic addition yields this thread's own new total: 100 in use plus a block of 50
        // gives 150, and a Peak of 120 rises to 150.
        const size_t now = InUse += counted;
        size_t peak = Peak;
        // A failed exchange reloads peak, so the loop ends once another thread has stored as much
        // or more.
        while (now > peak && !Peak.compare_exchange_weak(peak, now)) {}
    }
    return block + Front;
}

void Free(void* Block)
{
    if (!Block) return;
    char* block = static_cast<char*>(Block) - Front;
    if (const size_t counted = *reinterpret_cast<size_t*>(block)) InUse -= counted;
    std::free(block);
}

}  // namespace quenrel::bench::Heap

using quenrel::bench::Heap::Allocate;
using quenrel::bench::Heap::Free;

void* operator new(size_t Size)
{
    if (void* block = Allocate(Size)) return block;
    throw std::bad_alloc();
}
void* operator new[](size_t Size) { return operator new(Size); }
void* operator new(size_t Size, const std::nothrow_t&) noexcept { return Allocate(Size); }
void* operator new[](size_t Size, const std::nothrow_t&) noexcept { return Allocate(Size); }
void operator delete(void* Block) noexcept { Free(Block); }
void operator delete[](void* Block) noexcept { Free(Block); }
void operator delete(void* Block, size_t) noexcept { Free(Block); }
void operator delete[](void* Block, size_t) noexcept { Free(Block); }
void operator delete(void* Block, const std::nothrow_t&) noexcept { Free(Block); }
void operator delete[](void* Block, const std::nothrow_t&) noexcept { Free(Block); }
