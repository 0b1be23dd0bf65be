#pragma once
// Lines of a results file written by hand, as the console programs write them (docs/json.md):
// for the runs no real run gives, and for lines no program writes.
#include <cstdint>
#include <string>

namespace quenrel::report::test {

inline std::string Start(const std::string& Host = "PC-01", const std::string& Started = "2026-12-25T15:04:05Z")
{
    return R"({"type":"start","program":"quenrel-cli","version":"1.0.0","host":")" + Host +
           R"(","user":"SYSTEM","started":")" + Started +
           R"(","folders":[{"path":"C:\\"}],"options":{"report":false,"local":true}})" + "\n";
}

inline std::string Event(const std::string& Type, const std::string& Reason = "")
{
    const bool entry = Type.rfind("entry_", 0) == 0;
    return R"({"type":")" + Type + R"(","path":"C:\\a\\)" + (entry ? R"(x.rar","entry":"lpk.dll")" : R"(lpk.dll")") +
           (Reason.empty() ? "" : R"(,"reason":")" + Reason + "\"") + R"(,"text":[]})" + "\n";
}

inline std::string Stopped()
{
    return R"({"type":"stopped","text":["查杀已中止。"]})"
           "\n";
}

inline std::string End(uint64_t Found, uint64_t Cleaned, uint64_t Failures, int ExitCode, bool Complete)
{
    return R"({"type":"end","tally":{"files":9,"archives":1,"found":)" + std::to_string(Found) + R"(,"cleaned":)" +
           std::to_string(Cleaned) + R"(,"failures":)" + std::to_string(Failures) +
           R"(},"elapsed_seconds":0.25,"exit_code":)" + std::to_string(ExitCode) + R"(,"complete":)" +
           (Complete ? "true" : "false") + R"(,"text":[]})" + "\n";
}

// Lines ending in CR LF, as quenrel-cli writes them.
inline std::string Crlf(const std::string& Lines)
{
    std::string out;
    for (char c : Lines) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

inline std::string Chomp(std::string Line)
{
    if (!Line.empty() && Line.back() == '\n') Line.pop_back();
    return Line;
}

}  // namespace quenrel::report::test
