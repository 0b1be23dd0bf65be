#include <windows.h>

#include "gtest/internal/custom/gtest-port.h"

namespace testing {
namespace internal {

// Manual reset: once notified, every waiter goes on, now and later.
Notification::Notification() : Event_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}

Notification::~Notification() { CloseHandle(Event_); }

void Notification::Notify() { SetEvent(Event_); }

void Notification::WaitForNotification() { WaitForSingleObject(Event_, INFINITE); }

} // namespace internal
} // namespace testing
