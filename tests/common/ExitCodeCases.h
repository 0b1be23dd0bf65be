#pragma once
// What run of a console program gives which exit code and which lines (the README's exit code
// table), for quenrel-cli.exe under Wine and quenrel-scan natively: each test makes the files
// of every case its platform runs and checks what the program said.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "tests/common/LogLines.h"

namespace quenrel::test {

enum class Platforms {
    Both,
    WindowsOnly,
    LinuxOnly
};

struct ExitCaseFile {
    std::string Path;  // below the folder scanned, '/' between folders
    uint64_t Size;
    bool Protected = false;  // read-only and hidden, where files have such attributes (Windows)
};

struct ExitCaseArchive {
    std::string Path;                                       // as ExitCaseFile's
    std::vector<std::pair<std::string, uint64_t>> Entries;  // made by the stand-in, '/' between folders
};

// Paths, names and lines use '/' between folders; quenrel-cli.exe's test turns each into '\'
// (in an argument, all but a leading '/', which is a switch). "{R}" is the scanned folder's
// full path.
struct ExitCase {
    const char* What;
    Platforms Where;
    std::vector<ExitCaseFile> Files;
    std::vector<ExitCaseArchive> Archives;
    Lines Args;
    int Exit;
    Lines Expected;  // in any order but the summary, which is last
    // Standard error: quenrel-cli.exe's words to the letter after its name; of quenrel-scan's,
    // only that there are some.
    std::string Err;
    // With archives read in process, where that differs from the archiver's listing.
    Lines InProcess = {};
    // Where quenrel-cli.exe is given other arguments: its current folder is beside the scanned
    // folder, not above it, and it takes Windows' forms of the switches too.
    Lines ArgsOnWindows = {};
    // Linux: made unreadable (mode 0) once everything is made; cut to 30000 bytes, damaged.
    std::vector<std::string> Unreadable = {}, Truncated = {};
};

inline std::vector<ExitCase> ExitCodeCases()
{
    const std::vector<ExitCaseFile> plantedFile = {{"lpk.dll", 40000, true}};
    const std::vector<ExitCaseArchive> plantedArchive = {{"d/x.rar", {{"lpk.dll", 40000}, {"readme.txt", 10}}}};
    const std::vector<ExitCaseArchive> damaged = {{"x.rar", {{"lpk.dll", 40000}, {"readme.txt", 10}}}};
    return {
        {"nothing planted",
         Platforms::Both,
         {{"readme.txt", 10}, {"a.dll", 40000}},
         {{"clean.rar", {{"readme.txt", 10}, {"lpk.dll.txt", 40000}}}},
         {"{R}"},
         0,
         {"发现RAR文件:{R}/clean.rar", "分析{R}/clean.rar", Summary(0)},
         ""},
        {"every copy deleted",
         Platforms::Both,
         plantedFile,
         plantedArchive,
         {"scan"},
         1,
         {"发现lpk.dll:{R}/lpk.dll", "删除：{R}/lpk.dll", "发现RAR文件:{R}/d/x.rar", "分析{R}/d/x.rar",
          "发现LPK.DLL文件:lpk.dll", "已清理:lpk.dll", Summary(2)},
         "",
         {},
         {"{R}"}},
        {"a loose copy outside the size window",
         Platforms::Both,
         {{"LPK.DLL", 50000}},
         {},
         {"./scan"},
         2,
         {"发现lpk.dll:{R}/LPK.DLL", Summary(0)},
         "",
         {},
         {"{R}/"}},
        {"an archived copy outside the size window",
         Platforms::Both,
         {},
         {{"x.rar", {{"sub/lpk.dll", 50000}, {"r.txt", 1}}}},
         {"{R}/"},
         2,
         {"发现RAR文件:{R}/x.rar", "分析{R}/x.rar", "发现LPK.DLL文件:sub\\lpk.dll", Summary(0)},
         "",
         {},
         {"{R}"}},
        {"report only",
         Platforms::Both,
         plantedFile,
         plantedArchive,
         {"--report", "{R}"},
         2,
         {"发现lpk.dll:{R}/lpk.dll", "未删除（仅报告）：{R}/lpk.dll", "发现RAR文件:{R}/d/x.rar", "分析{R}/d/x.rar",
          "发现LPK.DLL文件:lpk.dll", "未清理（仅报告）:lpk.dll", Summary(0)},
         "",
         {},
         {"/report", "{R}"}},
        // One scan walks each folder once: d, walked first, is not walked again inside {R}.
        {"two folders, one scan",
         Platforms::LinuxOnly,
         plantedFile,
         plantedArchive,
         {"{R}/d", "{R}"},
         1,
         {"发现RAR文件:{R}/d/x.rar", "分析{R}/d/x.rar", "发现LPK.DLL文件:lpk.dll", "已清理:lpk.dll",
          "发现lpk.dll:{R}/lpk.dll", "删除：{R}/lpk.dll", Summary(2)},
         ""},
        // Everything not looked at or not done is a line with its reason, and exit code 4.
        {"a folder it cannot read",
         Platforms::LinuxOnly,
         {{"locked/lpk.dll", 40000}, {"locked/b/lpk.dll", 40000}, {"lpk.dll", 40000}},
         {},
         {"{R}"},
         4,
         {"无法查看文件夹（拒绝访问）：{R}/locked/", "发现lpk.dll:{R}/lpk.dll", "删除：{R}/lpk.dll", Summary(1)},
         "",
         {},
         {},
         {"locked"}},
        {"a damaged archive: what it lists is looked at, and it stays as it is",
         Platforms::LinuxOnly,
         {},
         damaged,
         {"{R}"},
         4,
         {"发现RAR文件:{R}/x.rar", "分析{R}/x.rar", "未能读取压缩包（压缩程序退出码 3）：{R}/x.rar",
          "发现LPK.DLL文件:lpk.dll", "未清理（压缩程序退出码 3）:lpk.dll", Summary(0)},
         "",
         // Read in process, nothing is guessed from what a damaged archive still holds.
         {"发现RAR文件:{R}/x.rar", "分析{R}/x.rar", "未能读取压缩包（压缩包已损坏）：{R}/x.rar", Summary(0)},
         {},
         {},
         {"x.rar"}},
        // Windows cannot make a file named only .rar through every tool, so it is x.rar there.
        {"a file named .rar that is no archive",
         Platforms::LinuxOnly,
         {{".rar", 100}},
         {},
         {"{R}"},
         4,
         {"发现RAR文件:{R}/.rar", "分析{R}/.rar", "未能读取压缩包（压缩程序退出码 13）：{R}/.rar", Summary(0)},
         "",
         {"发现RAR文件:{R}/.rar", "分析{R}/.rar", "未能读取压缩包（不是RAR压缩包）：{R}/.rar", Summary(0)}},
        {"a file named x.rar that is no archive",
         Platforms::WindowsOnly,
         {{"x.rar", 100}},
         {},
         {"{R}"},
         4,
         {"发现RAR文件:{R}/x.rar", "分析{R}/x.rar", "未能读取压缩包（压缩程序退出码 13）：{R}/x.rar", Summary(0)},
         "",
         {"发现RAR文件:{R}/x.rar", "分析{R}/x.rar", "未能读取压缩包（不是RAR压缩包）：{R}/x.rar", Summary(0)}},
        // The archiver's listing cannot tell sizes: a report says it would take what a real run
        // leaves. Read in process, it tells exactly what a real run deletes.
        {"a report over archived copies inside and outside the size window",
         Platforms::Both,
         {},
         {{"x.rar", {{"in/lpk.dll", 40000}, {"out/lpk.dll", 50000}, {"r.txt", 1}}}},
         {"--report", "{R}"},
         2,
         {"发现RAR文件:{R}/x.rar", "分析{R}/x.rar", "发现LPK.DLL文件:in\\lpk.dll", "未清理（仅报告）:in\\lpk.dll",
          "发现LPK.DLL文件:out\\lpk.dll", "未清理（仅报告）:out\\lpk.dll", Summary(0)},
         "",
         {"发现RAR文件:{R}/x.rar", "分析{R}/x.rar", "发现LPK.DLL文件:in\\lpk.dll", "未清理（仅报告）:in\\lpk.dll",
          "发现LPK.DLL文件:out\\lpk.dll", Summary(0)}},
        {"an archive it cannot read",
         Platforms::LinuxOnly,
         {},
         damaged,
         {"{R}"},
         4,
         {"发现RAR文件:{R}/x.rar", "分析{R}/x.rar", "未能读取压缩包（压缩程序退出码 6）：{R}/x.rar", Summary(0)},
         "",
         {"发现RAR文件:{R}/x.rar", "分析{R}/x.rar", "未能读取压缩包（拒绝访问）：{R}/x.rar", Summary(0)},
         {},
         {"x.rar"}},
        // Nothing stops such a name from being passed as an argument of its own.
        {"an archive in a folder whose name holds a line feed, a tab and a quote",
         Platforms::LinuxOnly,
         {},
         {{"a\nb\t\"c/x.rar", {{"lpk.dll", 40000}, {"readme.txt", 10}}}},
         {"{R}"},
         1,
         {"发现RAR文件:{R}/a<0A>b<09>\"c/x.rar", "分析{R}/a<0A>b<09>\"c/x.rar", "发现LPK.DLL文件:lpk.dll",
          "已清理:lpk.dll", Summary(1)},
         ""},
        {"a folder named from the current one",
         Platforms::WindowsOnly,
         plantedFile,
         plantedArchive,
         {"../scan/d"},
         1,
         {"发现RAR文件:{R}/d/x.rar", "分析{R}/d/x.rar", "发现LPK.DLL文件:lpk.dll", "已清理:lpk.dll", Summary(1)},
         ""},
        // Names differ by case on Linux, and so do patterns.
        {"folders excluded: named, not entered",
         Platforms::LinuxOnly,
         {{"lpk.dll", 40000}, {"d/.snapshot/lpk.dll", 40000}, {"Backup/lpk.dll", 40000}},
         {{".snapshot/x.rar", {{"lpk.dll", 40000}, {"readme.txt", 10}}}},
         {"--exclude-dir", "*/.snapshot", "--exclude-dir={R}/backup", "{R}"},
         1,
         {"发现lpk.dll:{R}/lpk.dll", "删除：{R}/lpk.dll", "已排除文件夹：{R}/d/.snapshot/",
          "已排除文件夹：{R}/.snapshot/", "发现lpk.dll:{R}/Backup/lpk.dll", "删除：{R}/Backup/lpk.dll", Summary(2)},
         ""},
        // On Windows without regard to ASCII case, as Windows names them.
        {"folders excluded without regard to case",
         Platforms::WindowsOnly,
         {{"lpk.dll", 40000}, {"d/skip/lpk.dll", 40000}, {"Backup/lpk.dll", 40000}},
         {},
         {"--exclude-dir", "*/SKIP", "/exclude-dir={R}/backup/", "{R}"},
         1,
         {"发现lpk.dll:{R}/lpk.dll", "删除：{R}/lpk.dll", "已排除文件夹：{R}/d/skip/", "已排除文件夹：{R}/Backup/",
          Summary(1)},
         ""},
        {"the folder given excluded",
         Platforms::LinuxOnly,
         plantedFile,
         plantedArchive,
         {"--exclude-dir", "{R}", "{R}"},
         0,
         {"已排除文件夹：{R}/", Summary(0)},
         ""},
        // Quiet: no line for a clean archive, none of the listing lines; a damaged one says so.
        {"quiet, a damaged archive among them",
         Platforms::LinuxOnly,
         {{"lpk.dll", 40000}},
         {{"clean.rar", {{"readme.txt", 10}}},
          {"d/x.rar", {{"lpk.dll", 40000}, {"readme.txt", 10}}},
          {"bad/y.rar", {{"lpk.dll", 40000}, {"readme.txt", 10}}}},
         {"--quiet", "{R}"},
         4,
         {"发现lpk.dll:{R}/lpk.dll", "删除：{R}/lpk.dll", "发现RAR文件:{R}/d/x.rar", "发现LPK.DLL文件:lpk.dll",
          "已清理:lpk.dll", "发现RAR文件:{R}/bad/y.rar", "未能读取压缩包（压缩程序退出码 3）：{R}/bad/y.rar",
          "发现LPK.DLL文件:lpk.dll", "未清理（压缩程序退出码 3）:lpk.dll", Summary(2)},
         "",
         {"发现lpk.dll:{R}/lpk.dll", "删除：{R}/lpk.dll", "发现RAR文件:{R}/d/x.rar", "发现LPK.DLL文件:lpk.dll",
          "已清理:lpk.dll", "发现RAR文件:{R}/bad/y.rar", "未能读取压缩包（压缩包已损坏）：{R}/bad/y.rar", Summary(2)},
         {},
         {},
         {"bad/y.rar"}},
        {"quiet",
         Platforms::WindowsOnly,
         plantedFile,
         {{"d/x.rar", {{"lpk.dll", 40000}, {"readme.txt", 10}}}, {"clean.rar", {{"readme.txt", 10}}}},
         {"--quiet", "{R}"},
         1,
         {"发现lpk.dll:{R}/lpk.dll", "删除：{R}/lpk.dll", "发现RAR文件:{R}/d/x.rar", "发现LPK.DLL文件:lpk.dll",
          "已清理:lpk.dll", Summary(2)},
         ""},
        {"a log file that cannot be opened",
         Platforms::Both,
         plantedFile,
         plantedArchive,
         {"--log", "{R}/no/such/q.log", "{R}"},
         3,
         {},
         "无法打开日志文件 {R}：拒绝访问\r\n",
         {},
         {"--log", "{R}", "{R}"}},
        {"a switch without its value",
         Platforms::Both,
         plantedFile,
         plantedArchive,
         {"{R}", "--exclude-dir"},
         3,
         {},
         "--log 后面缺少日志文件名（--help 显示用法）\r\n",
         {},
         {"{R}", "--log"}},
        {"a folder that is not there",
         Platforms::Both,
         plantedFile,
         plantedArchive,
         {"{R}", "{R}/missing"},
         3,
         {},
         "不是文件夹：{R}/missing\r\n"},
        {"a file for a folder", Platforms::LinuxOnly, plantedFile, plantedArchive, {"{R}/lpk.dll"}, 3, {}, "a message"},
        {"no folder", Platforms::LinuxOnly, plantedFile, plantedArchive, {}, 3, {}, "a message"},
        {"a switch it does not know",
         Platforms::Both,
         plantedFile,
         plantedArchive,
         {"--delete", "{R}"},
         3,
         {},
         "未知的开关：--delete（--help 显示用法）\r\n"},
    };
}

// The lines Case expects of a run, "{R}" as Root; each line first through Native (the
// platform's separators) when given.
inline Lines ExpectedLines(const ExitCase& Case, bool InProcess, const std::string& Root,
                           const std::function<std::string(const std::string&)>& Native = {})
{
    Lines expected;
    for (const std::string& line : InProcess && !Case.InProcess.empty() ? Case.InProcess : Case.Expected)
        expected.push_back(Replace(Native ? Native(line) : line, "{R}", Root));
    return expected;
}

// A run's log holds the lines expected, in any order but the summary, which is last.
inline void ExpectLogLines(const Lines& Log, const Lines& Expected)
{
    EXPECT_EQ(Sorted(Log), Sorted(Expected));
    if (!Expected.empty() && !Log.empty()) {
        EXPECT_EQ(Log.back(), Expected.back());
    }
}

// Whether the test of the programs on Windows (or else on Linux) runs Case.
inline bool RunsOn(const ExitCase& Case, bool Windows)
{
    return Case.Where == Platforms::Both || (Case.Where == Platforms::WindowsOnly) == Windows;
}

}  // namespace quenrel::test
