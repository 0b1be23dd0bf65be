/*
 * Computes a reflected CRC-32 one byte at a time, using a 256-entry table built on the first call.
 */
#include "tools/rar/Crc32.h"

#include <array>

namespace rar {
namespace {

std::array<uint32_t, 256> MakeTable()
{
    std::array<uint32_t, 256> Table{};
    for (uint32_t I = 0; I < 256; ++I) {
        uint32_t C = I;
        for (int K = 0; K < 8; ++K) C = (C & 1) ? 0xEDB88320u ^ (C >> 1) : C >> 1;
        Table[I] = C;
    }
    return Table;
}

}  // namespace

uint32_t Crc32(const void* Data, size_t Size, uint32_t Previous)
{
    static const std::array<uint32_t, 256> Table = MakeTable();
    const auto* P = static_cast<const uint8_t*>(Data);
    // Undoes the inversion that ended the previous call, so chained calls equal one pass; 0 starts
    // from 0xFFFFFFFF.
    uint32_t C = ~Previous;
    for (size_t I = 0; I < Size; ++I) C = Table[(C ^ P[I]) & 0xFF] ^ (C >> 8);
    return ~C;
}

}  // namespace rar
