#pragma once
// One owner per file descriptor, so no early return can leak one.
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <utility>

namespace quenrel {

class Fd {
public:
    Fd() = default;
    explicit Fd(int Value) : Value_(Value) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    Fd(Fd&& Other) noexcept : Value_(std::exchange(Other.Value_, -1)) {}
    Fd& operator=(Fd&& Other) noexcept
    {
        if (this != &Other) {
            Reset();
            Value_ = std::exchange(Other.Value_, -1);
        }
        return *this;
    }
    ~Fd() { Reset(); }

    int Get() const { return Value_; }
    explicit operator bool() const { return Value_ >= 0; }
    // Hands the descriptor over; the caller closes it.
    int Release() { return std::exchange(Value_, -1); }
    void Reset()
    {
        if (Value_ >= 0) ::close(Value_);
        Value_ = -1;
    }

private:
    int Value_ = -1;
};

// An errno as the input/output error code the core's messages know (2 file not found, 5 access
// denied, 101 disk full, ...); any other by its own number.
inline uint32_t InOutCode(int Errno)
{
    switch (Errno) {
    case ENOENT: return 2;
    case ENOTDIR:
    case ENAMETOOLONG: return 3;
    case EMFILE:
    case ENFILE: return 4;
    case EACCES:
    case EPERM:
    case EROFS: return 5;
    case ENOSPC:
    case EDQUOT: return 101;
    default: return static_cast<uint32_t>(Errno);
    }
}

}  // namespace quenrel
