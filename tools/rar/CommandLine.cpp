/*
 * Turns the argument list into a CommandLine. ParseCommandLine first has ParseSwitches split the
 * arguments: switches change Out at once through ParseSwitch, the rest are collected in order. The
 * first of those is then the command, the second the archive and the others names, so switches may
 * stand between them. Checks that need both command and switches come last. On failure Out may be
 * partly filled, and only Error is meant for use.
 */
#include "tools/rar/CommandLine.h"

#include <algorithm>

namespace rar {
namespace {

std::string Lower(std::string S)
{
    for (char& C : S)
        if (C >= 'A' && C <= 'Z') C = static_cast<char>(C - 'A' + 'a');
    return S;
}

bool ParseSwitch(const std::string& Body, CommandLine& Out)
{
    // The lower-case copy is for matching only; values are cut from Body, since case matters in a
    // size suffix and is kept in a path.
    const std::string L = Lower(Body);
    // A bare "sm" has no value, so it falls through to the final false and is reported as unknown.
    if (L.size() > 2 && (L.compare(0, 2, "sm") == 0 || L.compare(0, 2, "sl") == 0)) {
        uint64_t Value = 0;
        if (!ParseSize(Body.substr(2), Value)) return false;
        if (L[1] == 'm') {
            Out.HasMoreThan = true;
            Out.MoreThan = Value;
        } else {
            Out.HasLessThan = true;
            Out.LessThan = Value;
        }
        return true;
    }
    if (L.size() > 2 && L.compare(0, 2, "qa") == 0) {
        Out.QuarantineArchive = Body.substr(2);
        return true;
    }
    if (Body == "@") {
        Out.ListFiles = ListFileMode::Never;
        return true;
    }
    if (Body == "@+") {
        Out.ListFiles = ListFileMode::Always;
        return true;
    }
    if (L == "ma4") {
        Out.FormatVersion = 4;
        return true;
    }
    if (L == "ma5") {
        Out.FormatVersion = 5;
        return true;
    }
    if (L == "y") return true;  // nothing here ever asks
    if (L == "idq" || L == "inul") {
        Out.Quiet = true;
        return true;
    }
    return false;
}

}  // namespace

// Reads decimal digits and at most one suffix letter, which must end the text: "64kb" fails. Value
// is written only on success.
bool ParseSize(const std::string& Text, uint64_t& Value)
{
    if (Text.empty() || Text[0] < '0' || Text[0] > '9') return false;
    uint64_t V = 0;
    size_t I = 0;
    for (; I < Text.size() && Text[I] >= '0' && Text[I] <= '9'; ++I) {
        const uint64_t Digit = static_cast<uint64_t>(Text[I] - '0');
        // Tested before multiplying, so V * 10 + Digit cannot pass UINT64_MAX.
        if (V > (UINT64_MAX - Digit) / 10) return false;
        V = V * 10 + Digit;
    }
    if (I < Text.size()) {
        static const std::string Suffixes = "kmgt";
        const char S = Text[I];
        const size_t Power = Suffixes.find(static_cast<char>(S >= 'A' && S <= 'Z' ? S - 'A' + 'a' : S));
        if (Power == std::string::npos || I + 1 != Text.size()) return false;
        const uint64_t Base = (S >= 'A' && S <= 'Z') ? 1000 : 1024;
        // The suffix position gives the number of multiplications, one more than Power: "2m" has
        // Power 1, so 2 * 1024 * 1024 = 2097152, while "2M" gives 2000000.
        for (size_t K = 0; K <= Power; ++K) {
            if (V > UINT64_MAX / Base) return false;
            V *= Base;
        }
    }
    Value = V;
    return true;
}

namespace {

// Switches go into Out as they come; the other arguments, in order, into Positional.
bool ParseSwitches(const std::vector<std::string>& Args, bool SlashSwitches, CommandLine& Out,
                   std::vector<std::string>& Positional, std::string& Error)
{
    bool SwitchesEnded = false;
    for (const std::string& A : Args) {
        // Only the first "--" is swallowed; a later one is an ordinary argument.
        if (!SwitchesEnded && A == "--") {
            SwitchesEnded = true;
            continue;
        }
        if (!SwitchesEnded && !A.empty() && (A[0] == '-' || (SlashSwitches && A[0] == '/'))) {
            // A lone "-" arrives here as an empty body and is rejected.
            if (!ParseSwitch(A.substr(1), Out)) {
                Error = "Unknown switch " + A;
                return false;
            }
            continue;
        }
        Positional.push_back(A);
    }
    return true;
}

}  // namespace

bool ParseCommandLine(const std::vector<std::string>& Args, bool SlashSwitches, CommandLine& Out, std::string& Error)
{
    // Clears whatever an earlier parse left, since switches only set fields.
    Out = CommandLine();
    std::vector<std::string> Positional;
    if (!ParseSwitches(Args, SlashSwitches, Out, Positional, Error)) return false;
    if (Positional.empty()) {
        Error = "No command given";
        return false;
    }
    Out.Command = Lower(Positional[0]);
    static const char* const Known[] = {"vb", "lb", "d", "a"};
    if (std::find(std::begin(Known), std::end(Known), Out.Command) == std::end(Known)) {
        Error = "Unknown command " + Positional[0];
        return false;
    }
    if (Positional.size() < 2 || Positional[1].empty()) {
        Error = "No archive name given";
        return false;
    }
    Out.ArchivePath = Positional[1];
    for (size_t I = 2; I < Positional.size(); ++I) {
        const std::string& N = Positional[I];
        // Skipping empty names also keeps back() below valid.
        if (N.empty()) continue;
        // The real archiver takes a trailing separator or ':' as a destination path.
        const char Last = N.back();
        if (Out.Command == "d" && (Last == '\\' || Last == '/' || Last == ':')) continue;
        Out.Names.push_back(N);
    }
    // With no name the real archiver assumes "*" for d; here that would be one typo away from
    // emptying an archive, so it is an error.
    if (!Out.QuarantineArchive.empty() && Out.Command != "d") {
        Error = "-qa goes with d only";
        return false;
    }
    // Names skipped above do not count, so "d a.rar dir/" ends here; vb and lb may go without
    // names.
    if ((Out.Command == "d" || Out.Command == "a") && Out.Names.empty()) {
        Error = "No file names given";
        return false;
    }
    return true;
}

}  // namespace rar
