#pragma once
// The console front ends' command line, parsed the same way on every platform.
#include <string>
#include <vector>

namespace quenrel::cli {

// Windows programs also take "/report" and "/?", and "*" or no folder for the whole computer;
// on POSIX a leading '/' starts a path, and a folder must be named.
enum class Style {
    Windows,
    Posix
};

// How log lines reach standard output. Auto: the console's own (exact) when it is a console,
// UTF-8 otherwise.
enum class Encoding {
    Auto,
    Utf8,
    ConsoleCodePage
};

struct Arguments {
    bool Help = false;
    bool ReportOnly = false;
    bool FollowLinks = false;      // POSIX: enter links to folders below the folders given, to look only
    bool LocalOnly = false;        // Windows: the whole computer without its network drives
    bool ArchiverListing = false;  // archives listed by the archiver, not read in process
    Encoding Output = Encoding::Auto;
    bool Json = false;  // JSON Lines on standard output in place of the log
    bool Version = false;
    bool Quiet = false;                        // standard output: findings, what became of them, failures, the end
    bool Wait = false;                         // another run going: wait for it to end instead of giving up
    std::string LogFile;                       // every log line appended there too; empty: none
    std::vector<std::string> ExcludedFolders;  // whole-path patterns of folders not entered
    std::string QuarantineFolder;              // deletions move what they take there; empty: none
    std::string RestoreFolder;                 // put back what that quarantine folder holds, and scan nothing
    // As given; WholeComputer stands where "*" was, or alone when none was given.
    std::vector<std::string> Folders;
    std::string Error;  // not empty when the command line is wrong
};

// The token that stands for every scannable drive.
constexpr const char* WholeComputer = "*";

Arguments ParseArguments(const std::vector<std::string>& Args, Style Style);

// The text of --help, exit codes included.
std::string HelpText(Style Style);

// The line of --version: the program, its version, the day it was built.
std::string VersionText(Style Style);
// The same line for any of the product's console programs.
std::string ProgramVersionText(const std::string& Program);

}  // namespace quenrel::cli
