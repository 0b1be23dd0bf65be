/*
 * Serves byte ranges from memory or through a read-ahead window, and moves bytes into sinks. Reads
 * are all or nothing: a range that does not fit the source fails before any byte is copied.
 * CopyFrom ties the two sides together, pairing each Read with a Write.
 */
#include "tools/rar/ByteIo.h"

#include <cstring>

namespace rar {

bool MemorySource::Read(uint64_t Offset, void* Buffer, size_t Count)
{
    // Subtracting after the first test cannot wrap, whereas Offset + Count could.
    if (Offset > Size_ || Count > Size_ - Offset) return false;
    if (Count) std::memcpy(Buffer, Data_ + Offset, Count);
    return true;
}

bool ReadAhead::Read(uint64_t Offset, void* Buffer, size_t Count)
{
    if (Offset > Size_ || Count > Size_ - Offset) return false;
    const uint64_t End = Start_ + Window_.size();
    if (Offset >= Start_ && Offset + Count <= End) {
        if (Count) std::memcpy(Buffer, Window_.data() + (Offset - Start_), Count);
        return true;
    }
    if (Count > kLargeWindow) return Source_.Read(Offset, Buffer, Count);
    const bool FollowsOn = !Window_.empty() && Offset >= Start_ && Offset < End + kSmallWindow;
    size_t Fill = Count > kSmallWindow ? Count : kSmallWindow;
    if (FollowsOn) Fill = kLargeWindow;
    // Clipping at the end of the source still leaves Fill >= Count, as the range was checked
    // above.
    if (Fill > Size_ - Offset) Fill = static_cast<size_t>(Size_ - Offset);
    Window_.resize(Fill);
    if (!Source_.Read(Offset, Window_.data(), Fill)) {
        // The window was already resized, so leaving it would serve wrong bytes for the old
        // Start_.
        Window_.clear();
        return false;
    }
    Start_ = Offset;
    if (Count) std::memcpy(Buffer, Window_.data(), Count);
    return true;
}

bool VectorSink::Write(const void* Data, size_t Count)
{
    const auto* P = static_cast<const uint8_t*>(Data);
    Bytes.insert(Bytes.end(), P, P + Count);
    return true;
}

bool IByteSink::CopyFrom(IByteSource& Source, uint64_t Offset, uint64_t Count)
{
    constexpr size_t kChunk = 1 << 20;  // few calls per gigabyte, and still bounded
    std::vector<uint8_t> Chunk(static_cast<size_t>(Count < kChunk ? Count : kChunk));
    while (Count > 0) {
        const size_t Step = static_cast<size_t>(Count < Chunk.size() ? Count : Chunk.size());
        // A failure midway leaves the earlier chunks in the sink.
        if (!Source.Read(Offset, Chunk.data(), Step) || !Write(Chunk.data(), Step)) return false;
        Offset += Step;
        Count -= Step;
    }
    return true;
}

}  // namespace rar
