#include "report/ResultFile.h"

#include <cstring>
#include <exception>
#include <limits>

#include <nlohmann/json.hpp>

#include "scan/CoreText.h"

namespace quenrel::report {

namespace {

using Json = nlohmann::json;

// What a line of a run that was cut off leaves for the next run's first line to follow: every
// object the programs write starts so, and inside a JSON string the quotes would be escaped.
constexpr char ObjectStart[] = "{\"type\":\"";

bool IsBlank(const std::string& Text)
{
    for (char c : Text)
        if (c != ' ' && c != '\t' && c != '\r') return false;
    return true;
}

// An unsigned integer member, as the tally's counts are written.
bool CountOf(const Json& Object, const char* Key, uint64_t& Value)
{
    const auto found = Object.find(Key);
    if (found == Object.end() || !found->is_number_unsigned()) return false;
    Value = found->get<uint64_t>();
    return true;
}

bool StringOf(const Json& Object, const char* Key, std::string& Value)
{
    const auto found = Object.find(Key);
    if (found == Object.end() || !found->is_string()) return false;
    Value = found->get<std::string>();
    return true;
}

// The events docs/json.md says need attention: ScanTally's failures, for a run without an end.
bool IsFailure(const std::string& Type, const Json& Object)
{
    if (Type == "folder_not_listed" || Type == "archive_not_read") return true;
    std::string reason;
    if (!StringOf(Object, "reason", reason)) return false;
    // Gone from its archive, but not into the quarantine archive.
    if (Type == "entry_cleaned") return reason == "not_quarantined";
    if (Type != "copy_left" && Type != "entry_left") return false;
    for (const char* failed :
         {"remove_failed", "attributes_kept", "archive_changed", "archive_busy", "unconfirmed", "quarantine_failed"})
        if (reason == failed) return true;
    return false;
}

bool IsSeparator(char c, bool WindowsNames) { return c == '/' || (WindowsNames && c == '\\'); }

// A count that cannot wrap, however many lines a file holds.
void CountOne(uint64_t& Count)
{
    if (Count != std::numeric_limits<uint64_t>::max()) ++Count;
}

}  // namespace

bool IsResultFileName(const std::string& Name) { return EndsWithLower(Name, ".jsonl") && Name.size() > 6; }

std::string FileNameOf(const std::string& Path, bool WindowsNames)
{
    size_t start = Path.size();
    while (start > 0 && !IsSeparator(Path[start - 1], WindowsNames)) --start;
    return Path.substr(start);
}

std::string HostOfFileName(const std::string& Path, bool WindowsNames)
{
    std::string host = FileNameOf(Path, WindowsNames);
    if (IsResultFileName(host)) host.resize(host.size() - 6);
    return host;
}

ResultFile::ResultFile(const std::string& Name, bool WindowsNames)
{
    Result_.Name = Name;
    Result_.Host = HostOfFileName(Name, WindowsNames);
}

void ResultFile::AddProblem(ProblemKind Kind, bool CutOff, uint32_t Code)
{
    if (Result_.Problems.size() < KeptProblems) Result_.Problems.push_back({Kind, Line_, CutOff, Code});
    CountOne(Result_.ProblemCount);
}

void ResultFile::Fail(ProblemKind Kind, uint32_t Code)
{
    const uint64_t line = Line_;
    Line_ = 0;
    AddProblem(Kind, false, Code);
    Line_ = line;
    Ignored_ = true;
}

void ResultFile::Feed(const char* Data, size_t Size)
{
    for (size_t at = 0; at < Size && !Ignored_;) {
        const void* found = std::memchr(Data + at, '\n', Size - at);
        const size_t end = found ? static_cast<size_t>(static_cast<const char*>(found) - Data) : Size;
        if (Pending_.empty() && !Overlong_) ++Line_;
        if (!Overlong_) {
            // One byte more for a CR before the line feed.
            const size_t room = MaxLineBytes + 1 - Pending_.size();
            if (end - at <= room) {
                Pending_.append(Data + at, end - at);
            } else {
                Pending_.append(Data + at, room);  // enough to tell UTF-16 from a long line
                if (Line_ == 1 && Pending_.size() >= 2 &&
                    (Pending_.compare(0, 2, "\xFF\xFE") == 0 || Pending_.compare(0, 2, "\xFE\xFF") == 0)) {
                    Fail(ProblemKind::Utf16);
                    return;
                }
                AddProblem(ProblemKind::TooLong);
                Pending_.clear();
                Overlong_ = true;
            }
        }
        if (!found) return;
        at = end + 1;
        if (Overlong_) Overlong_ = false;
        else TakeLine(false);
    }
}

HostResult ResultFile::Finish()
{
    if (!Ignored_ && !Pending_.empty() && !Overlong_) TakeLine(true);
    Pending_.clear();
    Overlong_ = false;
    // Without its end, what the run's events told until it was killed.
    if (Result_.HasRun && !Result_.HasEnd) {
        Result_.Found = Found_;
        Result_.Cleaned = Cleaned_;
        Result_.Failures = Failures_;
    }
    return Result_;
}

void ResultFile::TakeLine(bool CutOff)
{
    std::string line;
    line.swap(Pending_);
    if (Line_ == 1) {
        if (line.compare(0, 3, "\xEF\xBB\xBF") == 0) {
            line.erase(0, 3);  // quenrel-cli's --log file starts with one
        } else if (line.compare(0, 2, "\xFF\xFE") == 0 || line.compare(0, 2, "\xFE\xFF") == 0) {
            Fail(ProblemKind::Utf16);
            return;
        }
    }
    if (IsBlank(line)) return;
    if (line.back() == '\r') line.pop_back();
    if (line.size() > MaxLineBytes) return AddProblem(ProblemKind::TooLong);
    Json object;
    try {
        object = Json::parse(line.data(), line.data() + line.size(), nullptr, false);
        if (object.is_discarded()) {
            AddProblem(ProblemKind::NotJson, CutOff);
            // A run killed in the middle of a line, and the next one's start appended to it:
            // the runs after it are still told apart.
            const size_t resumed = line.rfind(ObjectStart);
            if (resumed == 0 || resumed == std::string::npos) return;
            object = Json::parse(line.data() + resumed, line.data() + line.size(), nullptr, false);
            if (object.is_object() && object["type"].is_string()) TakeObject(object);
            return;
        }
    } catch (const std::exception&) {
        AddProblem(ProblemKind::NotJson, CutOff);
        return;
    }
    if (!object.is_object()) return AddProblem(ProblemKind::NotObject, CutOff);
    const auto type = object.find("type");
    if (type == object.end() || !type->is_string()) return AddProblem(ProblemKind::NoType, CutOff);
    TakeObject(object);
}

template <class Json>
void ResultFile::TakeObject(const Json& Object)
{
    const std::string& type = Object.at("type").template get_ref<const std::string&>();
    if (type == "start") {
        // Each start begins the run that counts, until the next one.
        const std::string name = Result_.Name, host = Result_.Host;
        const uint64_t runs = Result_.Runs;
        std::vector<Problem> problems;
        problems.swap(Result_.Problems);
        const uint64_t problemCount = Result_.ProblemCount;
        Result_ = HostResult{};
        Result_.Name = name;
        Result_.Host = host;
        Result_.Runs = runs;
        CountOne(Result_.Runs);
        Result_.Problems.swap(problems);
        Result_.ProblemCount = problemCount;
        Result_.HasRun = true;
        InRun_ = true;
        Ended_ = false;
        Found_ = Cleaned_ = Failures_ = 0;
        if (!StringOf(Object, "host", Result_.RunHost) || !StringOf(Object, "started", Result_.Started))
            AddProblem(ProblemKind::BadStart);
        return;
    }
    if (!InRun_ || Ended_) return AddProblem(ProblemKind::OutsideRun);
    if (type == "end") {
        Ended_ = true;
        const auto tally = Object.find("tally");
        const auto exitCode = Object.find("exit_code");
        const auto complete = Object.find("complete");
        uint64_t found = 0, cleaned = 0, failures = 0;
        const bool readable =
            tally != Object.end() && tally->is_object() && CountOf(*tally, "found", found) &&
            CountOf(*tally, "cleaned", cleaned) && CountOf(*tally, "failures", failures) && exitCode != Object.end() &&
            exitCode->is_number_integer() &&
            !(exitCode->is_number_unsigned() &&
              exitCode->template get<uint64_t>() > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) &&
            complete != Object.end() && complete->is_boolean();
        if (!readable) return AddProblem(ProblemKind::BadEnd);
        Result_.HasEnd = true;
        Result_.Found = found;
        Result_.Cleaned = cleaned;
        Result_.Failures = failures;
        Result_.ExitCode = exitCode->template get<int64_t>();
        Result_.EndComplete = complete->template get<bool>();
        return;
    }
    if (type == "copy_found" || type == "entry_found") return CountOne(Found_);
    if (type == "copy_deleted" || type == "entry_cleaned") {
        CountOne(Cleaned_);
        if (IsFailure(type, Object)) CountOne(Failures_);
        return;
    }
    if (type == "stopped") {
        Result_.Stopped = true;
        return;
    }
    if (IsFailure(type, Object)) CountOne(Failures_);
    // Any other type is a later version's event, which the tally of its end counts.
}

}  // namespace quenrel::report
