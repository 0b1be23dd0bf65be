/*
 * Turns the results of many hosts into an aligned text table or a CSV, and gives the messages and
 * the exit code that go with it. CellsOf makes one row of strings for a host and a last row of
 * totals; TextTable and CsvTable put Headers before those rows and differ in how they lay out a
 * cell and show a missing value. The cells, Headers and Column share one order, so a column is
 * added or moved in all three together. Text from a file goes through Shown before it becomes a
 * cell, except a start time of the exact expected shape. Nothing is kept between calls.
 */
#include "report/Table.h"

#include <cstdio>
#include <limits>

#include "scan/Events.h"
#include "cli/Progress.h"
#include "scan/CoreText.h"

namespace quenrel::report {

const std::vector<std::string> Headers = {"host",     "complete", "found",         "deleted", "left",
                                          "failures", "exit",     "started (UTC)", "note"};

namespace {

using cli::DisplayWidth;

// No host name or time comes near it; a file's hostile one must not make every row wider.
constexpr size_t MaxNameBytes = 255;

enum Column {
    HostColumn,
    CompleteColumn,
    FoundColumn,
    DeletedColumn,
    LeftColumn,
    FailuresColumn,
    ExitColumn,
    StartedColumn,
    NoteColumn
};

// A range test on the enum's order: a new count column belongs between FoundColumn and ExitColumn,
// or it is aligned left.
bool IsCount(size_t Column) { return Column >= FoundColumn && Column <= ExitColumn; }
// Cells that come from a file and so may look like a spreadsheet's formula.
bool IsText(size_t Column) { return Column == HostColumn || Column == StartedColumn || Column == NoteColumn; }

// The file's name is the host's when they are the same in any ASCII case, or the run names
// the host with its domain ("files1.example.com" for files1.jsonl).
bool SameHost(const std::string& RunHost, const std::string& FileHost)
{
    // The size test comes first, so that the index after the common part exists. "files10" for
    // files1.jsonl fails here, since '0' and not '.' follows "files1". It works one way only: a
    // file named with the domain does not match a run that gives the short name.
    if (RunHost.size() < FileHost.size() || (RunHost.size() > FileHost.size() && RunHost[FileHost.size()] != '.'))
        return false;
    for (size_t i = 0; i < FileHost.size(); ++i)
        if (LowerAscii(RunHost[i]) != LowerAscii(FileHost[i])) return false;
    return true;
}

// A sum that would pass the largest 64-bit value stays at it. The room left is compared before
// adding, because the sum itself would wrap round to a small number.
void Add(uint64_t& Sum, uint64_t Value)
{
    Sum = Value > std::numeric_limits<uint64_t>::max() - Sum ? std::numeric_limits<uint64_t>::max() : Sum + Value;
}

// The caller makes sure that At + Count is within Text; nothing is checked here.
bool IsDigits(const std::string& Text, size_t At, size_t Count)
{
    for (size_t i = At; i < At + Count; ++i)
        if (Text[i] < '0' || Text[i] > '9') return false;
    return true;
}

// "2026-12-25T15:04:05Z" as "2026-12-25 15:04:05", which a spreadsheet takes for a time;
// anything else as it is.
std::string StartedText(const std::string& Started)
{
    // The length is tested first, so every index after it is in range. Only the shape counts, not
    // whether the month or hour exists; a time with fractions of a second is not 20 bytes long and
    // is shown as it came.
    const bool iso = Started.size() == 20 && IsDigits(Started, 0, 4) && Started[4] == '-' && IsDigits(Started, 5, 2) &&
                     Started[7] == '-' && IsDigits(Started, 8, 2) && Started[10] == 'T' && IsDigits(Started, 11, 2) &&
                     Started[13] == ':' && IsDigits(Started, 14, 2) && Started[16] == ':' && IsDigits(Started, 17, 2) &&
                     Started[19] == 'Z';
    return iso ? Started.substr(0, 10) + " " + Started.substr(11, 8) : Shown(Started);
}

std::string EnglishError(uint32_t Code)
{
    switch (Code) {
    case 2: return "not found";
    case 3: return "path not found";
    case 5: return "access denied";
    case 32: return "in use";
    default: return "error " + std::to_string(Code);
    }
}

std::string EnglishProblem(const Problem& Problem)
{
    std::string what;
    switch (Problem.Kind) {
    case ProblemKind::NotJson: what = "not JSON"; break;
    case ProblemKind::NotObject: what = "not a JSON object"; break;
    case ProblemKind::NoType: what = "no \"type\""; break;
    case ProblemKind::BadStart: what = "start unreadable"; break;
    case ProblemKind::BadEnd: what = "end unreadable"; break;
    // The size is written out here and in ChineseProblem, so both texts change together with
    // MaxLineBytes.
    case ProblemKind::TooLong: what = "longer than 1 MiB"; break;
    case ProblemKind::OutsideRun: what = "outside a run"; break;
    case ProblemKind::Utf16: return "UTF-16, not UTF-8";
    case ProblemKind::NotReadable: return "cannot read (" + EnglishError(Problem.Code) + ")";
    case ProblemKind::NotAFile: return "not a regular file";
    }
    return "line " + std::to_string(Problem.Line) + ": " + what + (Problem.CutOff ? ", cut off" : "");
}

std::string ChineseProblem(const Problem& Problem)
{
    std::string what;
    switch (Problem.Kind) {
    case ProblemKind::NotJson: what = "不是 JSON"; break;
    case ProblemKind::NotObject: what = "不是 JSON 对象"; break;
    case ProblemKind::NoType: what = "没有字符串 \"type\""; break;
    case ProblemKind::BadStart: what = "的 start 缺少字符串 host 或 started"; break;
    case ProblemKind::BadEnd: what = "的 end 缺少 tally、exit_code 或 complete，或写法不对，不算结束"; break;
    case ProblemKind::TooLong: what = "超过 1 MiB，已跳过"; break;
    case ProblemKind::OutsideRun: what = "不在一次运行之内（在第一个 start 之前，或在 end 之后）"; break;
    case ProblemKind::Utf16: return "是 UTF-16 而不是 UTF-8（PowerShell 的 > 这样写），未读取；请用 cmd 的 > 重定向";
    case ProblemKind::NotReadable: return "无法读取：" + ErrorText(Problem.Code);
    case ProblemKind::NotAFile: return "不是普通文件，未读取";
    }
    return "第 " + std::to_string(Problem.Line) + " 行" + what + (Problem.CutOff ? "（文件在这一行中间结束）" : "");
}

// The same three kinds that return without a line number in EnglishProblem and ChineseProblem; a
// new one of this sort goes in all three places.
bool IsWholeFileProblem(ProblemKind Kind)
{
    return Kind == ProblemKind::Utf16 || Kind == ProblemKind::NotReadable || Kind == ProblemKind::NotAFile;
}

struct Totals {
    uint64_t Hosts = 0, Complete = 0, Clean = 0;
    uint64_t Found = 0, Cleaned = 0, Left = 0, Failures = 0;
};

Totals TotalsOf(const std::vector<HostResult>& Rows)
{
    Totals totals;
    for (const HostResult& row : Rows) {
        ++totals.Hosts;
        if (row.Complete()) ++totals.Complete;
        if (row.Clean()) ++totals.Clean;
        // A file without a run still counts as a host, but its count cells show no value, so it
        // adds nothing to the sums.
        if (!row.HasRun) continue;
        Add(totals.Found, row.Found);
        Add(totals.Cleaned, row.Cleaned);
        // Summed row by row, not taken from the two totals: 5 found and 2 deleted on one host, 1
        // found and 3 deleted on another, leave 3 + 0 = 3, where the totals would give 6 - 5 = 1.
        Add(totals.Left, row.Left());
        Add(totals.Failures, row.Failures);
    }
    return totals;
}

using Cells = std::vector<std::string>;

// Every row's cells, the totals last; Unknown where a row has no value.
std::vector<Cells> CellsOf(const std::vector<HostResult>& Rows, const std::string& Unknown)
{
    std::vector<Cells> table;
    for (const HostResult& row : Rows) {
        // Without a run the counts are unknown, which a 0 would hide.
        const auto count = [&](uint64_t Value) { return row.HasRun ? std::to_string(Value) : Unknown; };
        table.push_back({Shown(row.Host), row.Complete() ? "yes" : "no", count(row.Found), count(row.Cleaned),
                         count(row.Left()), count(row.Failures), row.HasEnd ? std::to_string(row.ExitCode) : Unknown,
                         row.HasRun && !row.Started.empty() ? StartedText(row.Started) : Unknown, NoteOf(row)});
    }
    const Totals totals = TotalsOf(Rows);
    // Cannot go below zero, as each clean host is also counted in Hosts. Five hosts with three
    // clean read "5 hosts, 2 need a look"; no rows at all read "0 hosts, all clean".
    const uint64_t needLook = totals.Hosts - totals.Clean;
    std::string note = std::to_string(totals.Hosts) + (totals.Hosts == 1 ? " host, " : " hosts, ");
    note += needLook == 0 ? "all clean" : std::to_string(needLook) + (needLook == 1 ? " needs" : " need") + " a look";
    table.push_back({"total", std::to_string(totals.Complete) + " of " + std::to_string(totals.Hosts),
                     std::to_string(totals.Found), std::to_string(totals.Cleaned), std::to_string(totals.Left),
                     std::to_string(totals.Failures), "", "", note});
    return table;
}

// The apostrophe goes in before the quoting, so it ends up inside the quotes: =a,b becomes
// "'=a,b". Counts are left alone, so an exit code of -1 stays a number.
std::string CsvField(const std::string& Cell, size_t Column)
{
    std::string text = Cell;
    if (IsText(Column) && !text.empty() && (text[0] == '=' || text[0] == '+' || text[0] == '-' || text[0] == '@'))
        text.insert(0, 1, '\'');
    if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
    std::string quoted = "\"";
    for (char c : text) {
        if (c == '"') quoted += '"';
        quoted += c;
    }
    return quoted + "\"";
}

}  // namespace

std::string Shown(const std::string& Text)
{
    if (Text.size() <= MaxNameBytes) return ShowControls(Text);
    // Text[cut] is the first byte dropped. While it is a UTF-8 continuation byte the cut moves
    // back, so no character is split: one at bytes 254 to 256 is dropped whole and 254 bytes stay.
    size_t cut = MaxNameBytes;
    while (cut > 0 && (static_cast<unsigned char>(Text[cut]) & 0xC0) == 0x80) --cut;
    return ShowControls(Text.substr(0, cut)) + "\xE2\x80\xA6";
}

std::string NoteOf(const HostResult& Row)
{
    std::vector<std::string> says;
    bool wholeFile = false;
    if (!Row.Problems.empty()) {
        const Problem& first = Row.Problems.front();
        // Only the first problem is spelled out, the others are counted. When it concerns the
        // whole file it already explains why there is no run, and "no run" is not added.
        wholeFile = IsWholeFileProblem(first.Kind);
        std::string problem = EnglishProblem(first);
        if (Row.ProblemCount > 1) problem += " (+" + std::to_string(Row.ProblemCount - 1) + " more)";
        says.push_back(problem);
    }
    if (!wholeFile && !Row.HasRun) says.push_back("no run");
    if (Row.HasRun && !Row.HasEnd) says.push_back("no end: killed or still running");
    if (Row.Stopped) says.push_back("stopped");
    // At most one reason is given for an end that is not complete: a stop has been told above, and
    // exit code 3 goes before failures.
    if (Row.HasEnd && !Row.EndComplete && !Row.Stopped)
        says.push_back(Row.ExitCode == 3  ? "ended by an error"
                       : Row.Failures > 0 ? "places not looked at"
                                          : "not complete");
    if (Row.Left() > 0) says.push_back("copies left");
    // A complete row with nothing left fails Clean() only through an exit code other than 0 or 1.
    // Without this line it would count as needing a look and its note would not say why.
    if (Row.Complete() && !Row.Clean() && Row.Left() == 0) says.push_back("exit code " + std::to_string(Row.ExitCode));
    // A different host name is only mentioned; Clean() and the exit code do not depend on it.
    if (Row.HasRun && !Row.RunHost.empty() && !SameHost(Row.RunHost, Row.Host))
        says.push_back("host " + Shown(Row.RunHost));
    std::string note;
    for (const std::string& said : says) note += (note.empty() ? "" : "; ") + said;
    return note;
}

std::vector<std::string> ProblemMessages(const HostResult& Row)
{
    std::vector<std::string> messages;
    const std::string name = Shown(Row.Name);
    for (const Problem& problem : Row.Problems) messages.push_back(name + "：" + ChineseProblem(problem));
    // With 12 problems counted and 10 kept, the last message speaks of the other 2.
    if (Row.ProblemCount > Row.Problems.size())
        messages.push_back(name + "：另有 " + std::to_string(Row.ProblemCount - Row.Problems.size()) + " 处问题未列出");
    return messages;
}

std::string TextTable(const std::vector<HostResult>& Rows, const std::string& LineEnd)
{
    std::vector<Cells> table = CellsOf(Rows, "-");
    table.insert(table.begin(), Headers);
    std::vector<size_t> widths(Headers.size(), 0);
    for (const Cells& cells : table)
        for (size_t column = 0; column < cells.size(); ++column)
            if (DisplayWidth(cells[column]) > widths[column]) widths[column] = DisplayWidth(cells[column]);
    // Each width is the largest in its column, headers included, so the subtraction for the
    // padding cannot go below zero. Both sides use DisplayWidth, not bytes, or wide characters
    // would push the columns apart.
    const auto line = [&](const Cells& Cells) {
        std::string text;
        for (size_t column = 0; column < Cells.size(); ++column) {
            const std::string pad(widths[column] - DisplayWidth(Cells[column]), ' ');
            if (column > 0) text += "  ";
            text += IsCount(column) ? pad + Cells[column] : Cells[column] + pad;
        }
        while (!text.empty() && text.back() == ' ') text.pop_back();
        return text + LineEnd;
    };
    Cells rule;
    for (size_t width : widths) rule.push_back(std::string(width, '-'));
    std::string text;
    for (size_t row = 0; row < table.size(); ++row) {
        // A rule under the headers and one above the totals. With no hosts the totals are row 1
        // and meet both conditions, and one rule is drawn.
        if (row == 1 || row + 1 == table.size()) text += line(rule);
        text += line(table[row]);
    }
    return text;
}

std::string CsvTable(const std::vector<HostResult>& Rows, bool Bom)
{
    // A missing value is an empty field here: the "-" of the text table would be taken for a
    // formula's start and get an apostrophe in the started column.
    std::vector<Cells> table = CellsOf(Rows, "");
    table.insert(table.begin(), Headers);
    std::string text = Bom ? "\xEF\xBB\xBF" : "";
    for (const Cells& cells : table) {
        for (size_t column = 0; column < cells.size(); ++column)
            text += (column > 0 ? "," : "") + CsvField(cells[column], column);
        text += "\r\n";
    }
    return text;
}

// An unreadable input outweighs a host that needs a look: one host with copies left and another
// with a line that did not parse give 2. No rows and nothing unreadable give 0.
int ExitCodeOf(const std::vector<HostResult>& Rows, bool Unreadable)
{
    bool look = false;
    for (const HostResult& row : Rows) {
        if (row.ProblemCount > 0) Unreadable = true;
        if (!row.Clean()) look = true;
    }
    return Unreadable ? InputUnreadable : look ? NeedsLook : AllClean;
}

}  // namespace quenrel::report
