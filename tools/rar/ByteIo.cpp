#include "ByteIo.h"

#include <cstring>

namespace rar {

bool MemorySource::Read(uint64_t Offset, void* Buffer, size_t Count) {
    if (Offset > Size_ || Count > Size_ - Offset) return false;
    if (Count) std::memcpy(Buffer, Data_ + Offset, Count);
    return true;
}

bool VectorSink::Write(const void* Data, size_t Count) {
    const auto* P = static_cast<const uint8_t*>(Data);
    Bytes.insert(Bytes.end(), P, P + Count);
    return true;
}

bool IByteSink::CopyFrom(IByteSource& Source, uint64_t Offset, uint64_t Count) {
    constexpr size_t kChunk = 1 << 20;  // few calls per gigabyte, and still bounded
    std::vector<uint8_t> Chunk(static_cast<size_t>(Count < kChunk ? Count : kChunk));
    while (Count > 0) {
        const size_t Step = static_cast<size_t>(Count < Chunk.size() ? Count : Chunk.size());
        if (!Source.Read(Offset, Chunk.data(), Step) || !Write(Chunk.data(), Step)) return false;
        Offset += Step;
        Count -= Step;
    }
    return true;
}

} // namespace rar
