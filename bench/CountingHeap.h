#pragma once
// The heap bytes the program's own code holds, counted by the global operator new and delete
// of CountingHeap.cpp, linked into a benchmark that measures memory (the C++ library is linked
// in statically, so its containers and strings come there too). Allocations made by Wine or the
// C runtime behind the system's calls are not counted.
#include <atomic>
#include <cstddef>

namespace quenrel::bench::Heap {

// Off until set, so that timed work in the same program pays a branch a block and no more; a
// block from before the counting takes nothing off when it is freed.
extern std::atomic<bool> Counting;
extern std::atomic<size_t> InUse, Peak;

}  // namespace quenrel::bench::Heap
