#pragma once
// Random-access input and sequential output, so archives are never loaded whole: a 32-bit
// process may meet archives larger than its address space.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace rar {

class IByteSource {
public:
    virtual ~IByteSource() = default;
    virtual uint64_t Size() const = 0;
    // Exactly Count bytes at Offset, or false.
    virtual bool Read(uint64_t Offset, void* Buffer, size_t Count) = 0;
};

class IByteSink {
public:
    virtual ~IByteSink() = default;
    virtual bool Write(const void* Data, size_t Count) = 0;
    // Count bytes of Source at Offset, appended; a sink that can copy without passing the
    // bytes through memory does so. By default read and written in bounded chunks.
    virtual bool CopyFrom(IByteSource& Source, uint64_t Offset, uint64_t Count);
};

class MemorySource : public IByteSource {
public:
    MemorySource(const void* Data, size_t Size) : Data_(static_cast<const uint8_t*>(Data)), Size_(Size) {}
    explicit MemorySource(const std::vector<uint8_t>& Bytes) : MemorySource(Bytes.data(), Bytes.size()) {}
    uint64_t Size() const override { return Size_; }
    bool Read(uint64_t Offset, void* Buffer, size_t Count) override;

private:
    const uint8_t* Data_;
    size_t Size_;
};

// Small reads served from one buffer, which is filled by a single read of the source: where
// each read is a round trip (to the Wine server, under Wine), headers close together cost one
// read per window, not one or two each. After a read that follows on from the buffer the
// window is the large one; after a jump over data nobody reads, the small one, since copying
// 64 KiB for a header of a few dozen bytes costs more than a read of its own.
class ReadAhead : public IByteSource {
public:
    static constexpr size_t kSmallWindow = 4u << 10;
    static constexpr size_t kLargeWindow = 64u << 10;

    explicit ReadAhead(IByteSource& Source) : Source_(Source), Size_(Source.Size()) {}
    uint64_t Size() const override { return Size_; }
    bool Read(uint64_t Offset, void* Buffer, size_t Count) override;

private:
    IByteSource& Source_;
    uint64_t Size_;
    std::vector<uint8_t> Window_;
    uint64_t Start_ = 0;  // of Window_ in the source
};

class VectorSink : public IByteSink {
public:
    bool Write(const void* Data, size_t Count) override;
    std::vector<uint8_t> Bytes;
};

}  // namespace rar
