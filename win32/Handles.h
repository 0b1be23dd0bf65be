#pragma once
// One owner per kind of handle, so no early return can leak one.
#include <windows.h>

#include <utility>

namespace quenrel {

// Traits name the Type of handle, the value that is none (Invalid) and how to Close one.
template <typename Traits>
class UniqueHandle {
public:
    using Type = typename Traits::Type;

    UniqueHandle() = default;
    explicit UniqueHandle(Type Handle) : Handle_(Handle) {}
    UniqueHandle(const UniqueHandle&) = delete;
    UniqueHandle& operator=(const UniqueHandle&) = delete;
    UniqueHandle(UniqueHandle&& Other) noexcept : Handle_(std::exchange(Other.Handle_, Traits::Invalid())) {}
    UniqueHandle& operator=(UniqueHandle&& Other) noexcept
    {
        if (this != &Other) {
            Reset();
            Handle_ = std::exchange(Other.Handle_, Traits::Invalid());
        }
        return *this;
    }
    ~UniqueHandle() { Reset(); }

    Type Get() const { return Handle_; }
    explicit operator bool() const { return Handle_ != Traits::Invalid(); }
    // For an out-parameter: what is held is closed first.
    Type* Put()
    {
        Reset();
        return &Handle_;
    }
    // Hands the handle over; the caller closes it.
    Type Release() { return std::exchange(Handle_, Traits::Invalid()); }
    void Reset()
    {
        if (*this) Traits::Close(Handle_);
        Handle_ = Traits::Invalid();
    }

private:
    Type Handle_ = Traits::Invalid();
};

// CreateFile and FindFirstFile fail with INVALID_HANDLE_VALUE; process and thread handles are never it.
struct FileHandleTraits {
    using Type = HANDLE;
    static HANDLE Invalid() { return INVALID_HANDLE_VALUE; }
    static void Close(HANDLE Handle) { CloseHandle(Handle); }
};
struct FindHandleTraits {
    using Type = HANDLE;
    static HANDLE Invalid() { return INVALID_HANDLE_VALUE; }
    static void Close(HANDLE Handle) { FindClose(Handle); }
};
struct KernelHandleTraits {
    using Type = HANDLE;
    static HANDLE Invalid() { return nullptr; }
    static void Close(HANDLE Handle) { CloseHandle(Handle); }
};

using FileHandle = UniqueHandle<FileHandleTraits>;
using FindHandle = UniqueHandle<FindHandleTraits>;
using KernelHandle = UniqueHandle<KernelHandleTraits>;

// Critical errors (a drive with no disk in it) fail the call instead of asking; the mode
// before is back on every way out. XP has no GetErrorMode: setting returns the old mode.
class NoCriticalErrorBoxes {
public:
    NoCriticalErrorBoxes() : Previous_(SetErrorMode(SEM_FAILCRITICALERRORS))
    {
        SetErrorMode(Previous_ | SEM_FAILCRITICALERRORS);
    }
    ~NoCriticalErrorBoxes() { SetErrorMode(Previous_); }
    NoCriticalErrorBoxes(const NoCriticalErrorBoxes&) = delete;
    NoCriticalErrorBoxes& operator=(const NoCriticalErrorBoxes&) = delete;

private:
    UINT Previous_;
};

}  // namespace quenrel
