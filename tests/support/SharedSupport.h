#pragma once
// What the tests of both platforms get alike from their support library: a folder of a
// test's own and waiting for a condition with a deadline.
#include <functional>
#include <string>

namespace quenrel::test {

// A folder of its own under the system's temporary folder, removed with everything in it.
class TempFolder {
public:
    TempFolder();
    ~TempFolder();

    // UTF-8 full path, no trailing separator.
    const std::string& Path() const { return Path_; }
    std::string operator/(const std::string& Relative) const { return Path_ + Separator + Relative; }
#ifdef _WIN32
    std::wstring WidePath() const;
    std::wstring operator/(const std::wstring& Relative) const { return WidePath() + L"\\" + Relative; }
#endif

private:
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
#ifdef _WIN32
    static constexpr char Separator = '\\';
#else
    static constexpr char Separator = '/';
#endif
    std::string Path_;
};

// Polls Condition until it holds or TimeoutMs has passed; whether it held. Under Windows this
// thread's messages are handled meanwhile: windows of it may be sent to while it waits.
bool WaitUntil(const std::function<bool()>& Condition, unsigned long TimeoutMs = 60000);

}  // namespace quenrel::test
