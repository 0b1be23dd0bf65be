#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace rar {

enum class ListFileMode {
    Auto,
    Never,
    Always
};  // default, -@, -@+

struct CommandLine {
    std::string Command;  // lower case
    std::string ArchivePath;
    std::vector<std::string> Names;
    bool HasMoreThan = false, HasLessThan = false;
    uint64_t MoreThan = 0, LessThan = 0;  // -sm, -sl: strict bounds on the unpacked size
    int FormatVersion = 0;                // 4 or 5 from -ma4 / -ma5, 0 when not given
    ListFileMode ListFiles = ListFileMode::Auto;
    bool Quiet = false;
    // -qa<path>, the stand-in's own, for d: each entry removed is first copied, as stored, into a
    // new archive at this path, which must not be there yet.
    std::string QuarantineArchive;
};

// Args without the program name. Switches may appear anywhere until "--"; an unknown switch is
// an error, so that a name can never be taken for one. SlashSwitches: '/' also starts a switch,
// as on Windows.
bool ParseCommandLine(const std::vector<std::string>& Args, bool SlashSwitches, CommandLine& Out, std::string& Error);

// "30000", "64k" (1024), "64K" (1000): the size syntax of -sm and -sl.
bool ParseSize(const std::string& Text, uint64_t& Value);

}  // namespace rar
