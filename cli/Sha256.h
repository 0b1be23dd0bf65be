#pragma once
// SHA-256 (FIPS 180-4), for the quarantine manifest: no hashing library is there for both the
// Linux build and the XP one.
#include <cstddef>
#include <cstdint>
#include <string>

namespace quenrel::cli {

class Sha256 {
public:
    Sha256();
    void Update(const void* Data, size_t Count);
    // The digest as 64 lower-case hex digits; the object is spent afterwards.
    std::string HexDigest();

private:
    void Block(const uint8_t* Data);
    uint32_t State_[8];
    uint8_t Buffer_[64];
    size_t Buffered_ = 0;
    uint64_t Length_ = 0;  // bytes hashed so far
};

}  // namespace quenrel::cli
