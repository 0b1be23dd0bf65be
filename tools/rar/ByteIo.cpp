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

bool CopyRange(IByteSource& Source, uint64_t Offset, uint64_t Count, IByteSink& Sink) {
    std::vector<uint8_t> Chunk(static_cast<size_t>(Count < 65536 ? Count : 65536));
    while (Count > 0) {
        const size_t Step = static_cast<size_t>(Count < Chunk.size() ? Count : Chunk.size());
        if (!Source.Read(Offset, Chunk.data(), Step) || !Sink.Write(Chunk.data(), Step)) return false;
        Offset += Step;
        Count -= Step;
    }
    return true;
}

} // namespace rar
