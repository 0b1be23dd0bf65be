/*
 * Turns the command line into inputs and options, then folds the result files into one table and
 * one exit code. Each input that is a file, or cannot be opened as one, goes through its own
 * ResultFile and becomes a row; a folder gives a row for each result file in it. Problems go to
 * standard error as they are met, while the table waits until the last input is done. Parsing and
 * running are separate steps: the caller must act on Error, Help and Version itself, since
 * RunReport looks at none of them.
 */
#include "report/Report.h"

#include <algorithm>

#include "scan/Events.h"
#include "scan/CoreText.h"

namespace quenrel::report {

namespace {

// Name must be given in lower case: on Windows the argument is lowered before the comparison, so
// "/CSV" and "--Csv" both match "csv", while elsewhere only the exact "--csv" does.
bool IsSwitch(const std::string& Arg, cli::Style Style, const char* Name)
{
    std::string arg = Arg;
    if (Style == cli::Style::Windows)
        for (char& c : arg) c = LowerAscii(c);
    return arg == std::string("--") + Name || (Style == cli::Style::Windows && arg == std::string("/") + Name);
}

// A lone "-" and an empty argument are inputs. "/data" is a path on POSIX but a switch on Windows,
// where it can be given as an input only after "--".
bool LooksLikeSwitch(const std::string& Arg, cli::Style Style)
{
    return Arg.size() > 1 && (Arg[0] == '-' || (Style == cli::Style::Windows && Arg[0] == '/'));
}

}  // namespace

// Stops at the first unknown switch, keeping what was parsed before it. After "--" everything is
// an input, a second "--" included: "-- --csv" names a file called "--csv".
ReportArguments ParseReportArguments(const std::vector<std::string>& Args, cli::Style Style)
{
    ReportArguments parsed;
    bool switchesEnded = false;
    for (const std::string& arg : Args) {
        if (switchesEnded || !LooksLikeSwitch(arg, Style)) {
            parsed.Inputs.push_back(arg);
        } else if (arg == "--") {
            switchesEnded = true;
        } else if (IsSwitch(arg, Style, "csv")) {
            parsed.Csv = true;
        } else if (IsSwitch(arg, Style, "help") || arg == "-h" || (Style == cli::Style::Windows && arg == "/?")) {
            parsed.Help = true;
        } else if (IsSwitch(arg, Style, "version")) {
            parsed.Version = true;
        } else {
            parsed.Error = ShowControls("未知的开关：" + arg);
            return parsed;
        }
    }
    // Asking for help or the version needs no input.
    if (parsed.Inputs.empty() && !parsed.Help && !parsed.Version) parsed.Error = "没有给出结果文件或文件夹";
    return parsed;
}

std::string ReportHelpText(cli::Style Style)
{
    const bool windows = Style == cli::Style::Windows;
    return std::string("用法：quenrel-report [--csv] 结果文件或文件夹...\n") +
           "把各台电脑 --json 的结果（JSON Lines，一台电脑一个文件，文件名是电脑名加 .jsonl）\n"
           "汇总成一张表：一台电脑一行，最后一行是合计。给出文件夹时读其中每个 .jsonl 文件。\n"
           "一个文件里有几次运行时看最后一次；最后一次没有 end（程序被强行结束或仍在运行）\n"
           "就算不完整。每行最长 1 MiB，更长的行跳过，算作读不了的行。\n"
           "\n"
           "  --csv        输出 CSV（RFC 4180，CR LF）" +
           (windows ? "，重定向时先写 BOM，Excel 可以直接打开\n" : "\n") + "  --version    显示版本和构建日期\n" +
           (windows ? "  --help, /?   显示本说明\n" : "  --help       显示本说明\n") +
           "  --           其后都是文件或文件夹\n"
           "\n"
           "各列（英文）：host 电脑（文件名）、complete 是否完整、found 发现、deleted 删除、\n"
           "left 留下、failures 未能查看或处理、exit 查杀程序的退出码、started (UTC) 开始时间、\n"
           "note 说明。读不了的文件和行写在标准错误上（文件名和行号），并在 note 里注明。\n"
           "\n"
           "退出码：\n"
           "  0  每台电脑都完整查杀过，而且干净：没有发现 lpk.dll，或发现的全部已删除\n"
           "  1  有电脑留下了 lpk.dll，或查杀不完整（没有 end、被中止、有地方没能查看、出错结束）\n"
           "  2  有输入读不了：文件无法打开、文件夹中没有 .jsonl 文件、不是 JSON 的行、过长的行等\n"
           "     （该电脑也算不完整）；或表格无法写出\n"
           "  3  命令行有误\n";
}

int RunReport(const ReportArguments& Arguments, const ReportStyle& Style, IResultFiles& Files, IReportConsole& Console)
{
    const bool windowsNames = Style.Platform == cli::Style::Windows;
    std::vector<HostResult> rows;
    // Set for a folder that gives no row, whose trouble ExitCodeOf could not learn from the rows.
    bool unreadable = false;
    const auto take = [&](ResultFile& File) {
        // Finish comes first, as it takes a last line without a line feed and can add a problem of
        // its own.
        rows.push_back(File.Finish());
        for (const std::string& message : ProblemMessages(rows.back())) Console.WriteError(message);
    };
    const auto read = [&](const std::string& Path) {
        ResultFile file(Path, windowsNames);
        uint32_t error = 0;
        switch (Files.Read(
            Path, [&](const char* Data, size_t Size) { file.Feed(Data, Size); }, error)) {
        case IResultFiles::ReadResult::Read: break;
        // Lines fed before the failure still count; the unfinished one is dropped, because Fail
        // makes Finish ignore it.
        case IResultFiles::ReadResult::Failed: file.Fail(ProblemKind::NotReadable, error); break;
        // The path may have been replaced since KindOf looked at it.
        case IResultFiles::ReadResult::NotAFile: file.Fail(ProblemKind::NotAFile); break;
        }
        take(file);
    };
    for (const std::string& input : Arguments.Inputs) {
        uint32_t error = 0;
        switch (Files.KindOf(input, error)) {
        case IResultFiles::Kind::File: read(input); break;
        case IResultFiles::Kind::Missing: {
            ResultFile file(input, windowsNames);
            file.Fail(ProblemKind::NotReadable, error);
            take(file);
            break;
        }
        case IResultFiles::Kind::NotAFile: {
            // Never opened: a FIFO would hold the report, a device could be read forever.
            ResultFile file(input, windowsNames);
            file.Fail(ProblemKind::NotAFile);
            take(file);
            break;
        }
        case IResultFiles::Kind::Folder: {
            std::vector<std::string> found;
            if (!Files.ListFolder(input, found, error)) {
                Console.WriteError(Shown(input) + "：无法列出文件夹：" + ErrorText(error));
                unreadable = true;
                break;
            }
            std::vector<std::string> results;
            for (const std::string& path : found)
                if (IsResultFileName(FileNameOf(path, windowsNames))) results.push_back(path);
            if (results.empty()) {
                Console.WriteError(Shown(input) + "：文件夹中没有 .jsonl 文件");
                unreadable = true;
            }
            // The listing's order is not relied on. Paths compare byte by byte, so pc10.jsonl
            // comes before pc2.jsonl; the inputs themselves keep the order given.
            std::sort(results.begin(), results.end());
            for (const std::string& path : results) read(path);
            break;
        }
        }
    }
    const std::string table = Arguments.Csv ? CsvTable(rows, Style.CsvBom) : TextTable(rows, Style.LineEnd);
    // A table that could not be written outweighs whatever the rows say.
    if (!Console.WriteOut(table)) {
        Console.WriteError("无法写出表格");
        return InputUnreadable;
    }
    return ExitCodeOf(rows, unreadable);
}

}  // namespace quenrel::report
