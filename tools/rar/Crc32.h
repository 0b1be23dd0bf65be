#pragma once
#include <cstddef>
#include <cstdint>

namespace rar {

// zlib's CRC-32; pass the previous result to continue over more bytes.
uint32_t Crc32(const void* Data, size_t Size, uint32_t Previous = 0);

}  // namespace rar
