#pragma once
#include <cstdint>

namespace quenrel {

// One more in a signed 32-bit counter, wrapping as the platform's integers do instead of overflowing.
inline void Increment(int32_t& Counter) { Counter = static_cast<int32_t>(static_cast<uint32_t>(Counter) + 1u); }

}  // namespace quenrel
