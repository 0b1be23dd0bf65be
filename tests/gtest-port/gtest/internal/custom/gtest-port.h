// GoogleTest's hook for local configuration, found ahead of its own (empty) one. Its
// Notification is its one use of std::mutex, which GCC 12's win32 thread model lacks: this
// one waits on a Win32 event instead. No <windows.h> here: every test includes this header.
#ifndef QUENREL_GTEST_CUSTOM_PORT_H
#define QUENREL_GTEST_CUSTOM_PORT_H

#define GTEST_HAS_NOTIFICATION_ 1

namespace testing {
namespace internal {

class Notification {
public:
    Notification();
    ~Notification();
    Notification(const Notification&) = delete;
    Notification& operator=(const Notification&) = delete;

    void Notify();
    void WaitForNotification();

private:
    void* Event_;
};

} // namespace internal
} // namespace testing

#endif
