/*
 * Turns the words of a command line into an Arguments record and supplies the help text, for the
 * Windows or the Posix style. ParseArguments goes over the words once: a plain switch sets its
 * field, a switch with a value takes it from the same word or leaves it to the next, and other
 * words are folders. Most clashes between switches are checked after that pass, so the order they
 * were given in does not matter. The first error found ends the parsing with Error set and the
 * other fields only partly filled.
 */
#include "cli/Arguments.h"

#include <cstring>

#include "scan/CoreText.h"

namespace quenrel::cli {

namespace {

std::string Lowered(std::string Text)
{
    for (char& c : Text) c = LowerAscii(c);
    return Text;
}

// "--name", or "/name" on Windows, where switches ignore case as the system's own commands do.
bool IsSwitch(const std::string& Arg, Style Style, const char* Name)
{
    // Only the argument is lowered, so Name has to be given in lower case.
    const std::string arg = Style == Style::Windows ? Lowered(Arg) : Arg;
    // The whole word must match: "--logs" is not "--log", and "--report=1" is not "--report".
    return arg == std::string("--") + Name || (Style == Style::Windows && arg == std::string("/") + Name);
}

// The switches that take a value: the next word, whatever it looks like, or what follows
// '=' in the same word.
struct ValueSwitch {
    // Without dashes or slash, in lower case; TakeValue picks the field by this same text.
    const char* Name;
    const char* Missing;  // the message when no value comes
};
// A switch added here needs a branch of its own in TakeValue, or its value ends up among the
// excluded folders.
constexpr ValueSwitch ValueSwitches[] = {
    {"log", "--log 后面缺少日志文件名"},
    {"exclude-dir", "--exclude-dir 后面缺少文件夹模式"},
    {"quarantine", "--quarantine 后面缺少隔离文件夹"},
    {"restore", "--restore 后面缺少隔离文件夹"},
};

// The result points into the constant table, so ParseArguments can keep it until the next word
// comes.
const ValueSwitch* ValueSwitchOf(const std::string& Arg, Style Style)
{
    // Without a '=' find gives npos and substr keeps the whole word; "--log=a=b" is cut to
    // "--log".
    const std::string name = Arg.substr(0, Arg.find('='));
    for (const ValueSwitch& known : ValueSwitches)
        if (IsSwitch(name, Style, known.Name)) return &known;
    return nullptr;
}

// False, with the error set, when the value is wrong.
bool TakeValue(Arguments& Parsed, const ValueSwitch& Switch, const std::string& Value)
{
    // Catches both "--log=" and an empty next word. Since no empty value is ever stored, an empty
    // field means the switch has not been given, which the checks for repeats below and for
    // clashes in ParseArguments rely on.
    if (Value.empty()) {
        Parsed.Error = Switch.Missing;
    } else if (std::strcmp(Switch.Name, "log") == 0) {
        if (!Parsed.LogFile.empty()) Parsed.Error = "--log 只能给一次";
        Parsed.LogFile = Value;
    } else if (std::strcmp(Switch.Name, "quarantine") == 0) {
        if (!Parsed.QuarantineFolder.empty()) Parsed.Error = "--quarantine 只能给一次";
        Parsed.QuarantineFolder = Value;
    } else if (std::strcmp(Switch.Name, "restore") == 0) {
        if (!Parsed.RestoreFolder.empty()) Parsed.Error = "--restore 只能给一次";
        Parsed.RestoreFolder = Value;
    } else {
        // The one switch that may be repeated: each pattern is added to those before it.
        Parsed.ExcludedFolders.push_back(Value);
    }
    // Error is still empty on entry, as ParseArguments stops at the first one, so this reports on
    // this value alone.
    return Parsed.Error.empty();
}

bool LooksLikeSwitch(const std::string& Arg, Style Style)
{
    // A lone "-" or "/" counts as a folder. "/home" is a folder in the Posix style but a switch in
    // the Windows one, where it needs a "--" before it to be taken as a folder.
    return (Arg.size() > 1 && Arg[0] == '-') || (Style == Style::Windows && Arg.size() > 1 && Arg[0] == '/');
}

}  // namespace

Arguments ParseArguments(const std::vector<std::string>& Args, Style Style)
{
    Arguments parsed;
    bool switchesEnded = false;
    bool encodingGiven = false;
    const ValueSwitch* awaiting = nullptr;  // the switch whose value is the next word
    for (const std::string& arg : Args) {
        // Comes before every other test, so the value may look like anything: "--log --json" logs
        // to a file named "--json", and even "--" is taken as a value here.
        if (awaiting) {
            if (!TakeValue(parsed, *awaiting, arg)) return parsed;
            awaiting = nullptr;
        } else if (switchesEnded || !LooksLikeSwitch(arg, Style)) {
            parsed.Folders.push_back(arg);
        } else if (arg == "--") {
            switchesEnded = true;
        } else if (IsSwitch(arg, Style, "report")) {
            parsed.ReportOnly = true;
        } else if (IsSwitch(arg, Style, "archiver-listing")) {
            parsed.ArchiverListing = true;
        } else if (Style == Style::Windows && IsSwitch(arg, Style, "local")) {
            // The style is part of the condition, so in the Posix style "--local" falls through to
            // the unknown switches, as "--follow-links" does in the Windows one.
            parsed.LocalOnly = true;
        } else if (Style == Style::Posix && IsSwitch(arg, Style, "follow-links")) {
            parsed.FollowLinks = true;
        } else if (IsSwitch(arg, Style, "json")) {
            parsed.Json = true;
        } else if (IsSwitch(arg, Style, "help") || arg == "-h" || (Style == Style::Windows && arg == "/?")) {
            // Parsing goes on after this, so a wrong switch later in the line still sets Error
            // beside Help.
            parsed.Help = true;
        } else if (IsSwitch(arg, Style, "version")) {
            parsed.Version = true;
        } else if (IsSwitch(arg, Style, "quiet")) {
            parsed.Quiet = true;
        } else if (IsSwitch(arg, Style, "wait")) {
            parsed.Wait = true;
        } else if (const ValueSwitch* valued = ValueSwitchOf(arg, Style)) {
            // Only the first '=' separates, so "--log=a=b" gives the value "a=b".
            const size_t equals = arg.find('=');
            if (equals == std::string::npos) awaiting = valued;
            else if (!TakeValue(parsed, *valued, arg.substr(equals + 1))) return parsed;
        } else if (Style == Style::Windows && (IsSwitch(arg, Style, "utf8") || IsSwitch(arg, Style, "oem"))) {
            const Encoding wanted = IsSwitch(arg, Style, "utf8") ? Encoding::Utf8 : Encoding::ConsoleCodePage;
            // The same encoding given twice is accepted. The flag is needed because Output holds a
            // value before any switch has set it, and that value must not count as a choice.
            if (encodingGiven && parsed.Output != wanted) {
                parsed.Error = "--utf8 与 --oem 不能同时使用";
                return parsed;
            }
            encodingGiven = true;
            parsed.Output = wanted;
        } else {
            // Also reached by a plain switch with a value attached, such as "--quiet=1", since
            // only the switches in ValueSwitches are cut at '='.
            parsed.Error = "未知的开关：" + arg;
            return parsed;
        }
    }
    // JSON is UTF-8 wherever it goes.
    if (parsed.Json && parsed.Output == Encoding::ConsoleCodePage) {
        parsed.Error = "--json 与 --oem 不能同时使用";
        return parsed;
    }
    // The line ended right after a switch such as "--log", with no word left for its value.
    if (awaiting) {
        parsed.Error = awaiting->Missing;
        return parsed;
    }
    // A report moves nothing; a restore scans nothing.
    if (!parsed.QuarantineFolder.empty() && parsed.ReportOnly) {
        parsed.Error = "--quarantine 与 --report 不能同时使用";
        return parsed;
    }
    // Returns before the default below is applied, so a restore without folders never turns into a
    // scan of the whole computer. Switches not tested here, such as --log, --quiet and --wait, may
    // go with it.
    if (!parsed.RestoreFolder.empty()) {
        if (!parsed.QuarantineFolder.empty() || parsed.ReportOnly || parsed.Json || !parsed.Folders.empty())
            parsed.Error = "--restore 不与文件夹、--quarantine、--report 或 --json 同用";
        return parsed;
    }
    // Help and version need no folder. On Windows any other line without one, even one with only
    // "--report", means the whole computer; the Posix style has no such default and reports an
    // error.
    if (parsed.Folders.empty() && !parsed.Help && !parsed.Version) {
        if (Style == Style::Windows) parsed.Folders.push_back(WholeComputer);
        else parsed.Error = "没有给出要查杀的目录";
    }
    return parsed;
}

// Each style has a complete text of its own, so a change to a shared switch or exit code has to be
// made in both, and in step with ParseArguments.
std::string HelpText(Style Style)
{
    if (Style == Style::Windows)
        return "用法：quenrel-cli [--report] [--local] [--archiver-listing] [--utf8 | --oem] [--json] [--quiet]\n"
               "                  [--log 文件] [--exclude-dir 模式]... [--quarantine 文件夹] [--wait] [文件夹...]\n"
               "      quenrel-cli --restore 文件夹\n"
               "查杀文件夹中和 RAR 压缩包内的 lpk.dll，与窗口中的“开始”相同，逐个文件夹进行。\n"
               "不给文件夹或给 * 时查杀整台电脑：已就绪的本地磁盘、可移动磁盘和网络驱动器。\n"
               "\n"
               "  --report, /report  只查找和报告：不删除文件，不改属性\n"
               "  --local, /local    查杀整台电脑时不查网络驱动器（多台电脑登录时同时运行，\n"
               "                     免得都去查同一个共享）；给出的文件夹照常查杀\n"
               "  --archiver-listing 由 rar.exe 列出每个压缩包（同窗口，不知条目大小），\n"
               "                     不在本程序内读取压缩包\n"
               "  --utf8             标准输出一律用 UTF-8\n"
               "  --oem              标准输出一律用控制台代码页\n"
               "  --json, /json      标准输出改为 JSON Lines：每行一个 JSON 对象（UTF-8），代替日志\n"
               "  --quiet            标准输出只写发现的 lpk.dll 和对它们做了什么、失败、排除、\n"
               "                     中止和结尾两行；不写“分析”行，“发现RAR文件”行只在\n"
               "                     该压缩包另有一行时写\n"
               "  --log 文件         每行日志也追加到这个文件（UTF-8，CR LF；\n"
               "                     新文件或空文件先写 BOM）\n"
               "  --exclude-dir 模式 不进入整个路径与模式相符的文件夹，日志里写“已排除文件夹”；\n"
               "                     * 代表任意一串字符（含 \\），? 代表一个字符；\n"
               "                     英文字母不分大小写；可以给多次\n"
               "  --wait             另一次查杀正在进行时，等它结束再开始（不带它时退出，退出码 3）\n"
               "  --quarantine 文件夹 要删除的 lpk.dll 移到这个文件夹（压缩包内的条目原样存入\n"
               "                     其中的新压缩包，需本程序附带的 rar.exe），记入其中的\n"
               "                     manifest.jsonl；这个文件夹本身不查杀\n"
               "  --restore 文件夹   把隔离文件夹中的 lpk.dll 放回原处（不覆盖已有的文件），\n"
               "                     压缩包内的条目只说明如何用压缩程序放回；不查杀\n"
               "  --version          显示版本和构建日期\n"
               "  --help, /?         显示本说明\n"
               "  --                 其后都是文件夹\n"
               "\n"
               "日志写到标准输出，控制台上用控制台的编码，重定向时用 UTF-8；最后一行是汇总。\n"
               "标准错误是控制台时，在上面显示进度。\n"
               "\n"
               "退出码：\n"
               "  0  所有地方都查看了，没有发现 lpk.dll\n"
               "  1  发现了 lpk.dll，全部已删除\n"
               "  2  发现了 lpk.dll，有的有意留下（大小不在删除范围内、名字可能连带别的条目或只报告）\n"
               "  3  出错：清单文件无法读写、给出的文件夹不存在、找不到 rar.exe、日志文件无法打开、\n"
               "     另一次查杀正在进行，或命令行有误\n"
               "  4  有的地方没能查看或处理（文件夹无法查看、压缩包无法读取、删除失败），需要检查\n"
               "  130  被 Ctrl+C 中止（129：控制台被关闭或关机）：正在运行的 rar 做完，日志照常写出\n"
               "--restore 的退出码：0 全部放回；2 有的没放回（原处已有文件、文件夹已不在、\n"
               "  压缩包内的条目）；3 隔离文件夹或清单无法使用；4 有的放回失败，需要检查\n";
    // Leaves out --local, --utf8 and --oem, which ParseArguments refuses in this style, and adds
    // --follow-links, which it accepts only here.
    return "用法：quenrel-scan [--report] [--follow-links] [--archiver-listing] [--json] [--quiet]\n"
           "                   [--log 文件] [--exclude-dir 模式]... [--quarantine 目录] [--wait] 目录...\n"
           "      quenrel-scan --restore 目录\n"
           "查杀目录中和 RAR 压缩包内的 lpk.dll，逐个目录进行。\n"
           "目录下的符号链接不跟随：名字像 lpk.dll 或 RAR 文件的链接只报告。\n"
           "\n"
           "  --report         只查找和报告：不删除文件\n"
           "  --follow-links   也进入指向目录的链接，但经由链接找到的只报告，不删除\n"
           "  --archiver-listing  由 rar 列出每个压缩包（不知条目大小），不在本程序内读取\n"
           "  --json           标准输出改为 JSON Lines：每行一个 JSON 对象，代替日志\n"
           "  --quiet          标准输出只写发现的 lpk.dll 和对它们做了什么、失败、排除、中止和\n"
           "                   结尾两行；不写“分析”行，“发现RAR文件”行只在该压缩包另有一行时写\n"
           "  --log 文件       每行日志也追加到这个文件（不跟随链接；新文件的权限为 0600）\n"
           "  --exclude-dir 模式\n"
           "                   不进入整个路径与模式相符的目录，日志里写“已排除文件夹”；\n"
           "                   * 代表任意一串字符（含 /），? 代表一个字符；区分大小写；可以给多次\n"
           "  --wait           另一次查杀正在进行时，等它结束再开始（不带它时退出，退出码 3）\n"
           "  --quarantine 目录\n"
           "                   要删除的 lpk.dll 移到这个目录（压缩包内的条目原样存入其中的新\n"
           "                   压缩包，需本程序附带的 rar），记入其中的 manifest.jsonl；\n"
           "                   目录不在时以 0700 建立，是链接或别人能写入时不用；它本身不查杀\n"
           "  --restore 目录   把隔离目录中的 lpk.dll 放回原处（不覆盖已有的文件，不经由链接），\n"
           "                   压缩包内的条目只说明如何用压缩程序放回；不查杀\n"
           "  --version        显示版本和构建日期\n"
           "  --help           显示本说明\n"
           "  --               其后都是目录\n"
           "\n"
           "日志（UTF-8，路径照磁盘上的字节）写到标准输出，最后一行是汇总。\n"
           "标准错误是终端时，在上面显示进度。\n"
           "\n"
           "退出码：\n"
           "  0  所有地方都查看了，没有发现 lpk.dll\n"
           "  1  发现了 lpk.dll，全部已删除\n"
           "  2  发现了 lpk.dll，有的有意留下（大小不在删除范围内、压缩包不能原样重写、是链接或经由链接，或只报告）\n"
           "  3  出错：清单文件无法读写、给出的目录不存在、找不到 rar、日志文件无法打开、\n"
           "     另一次查杀正在进行，或命令行有误\n"
           "  4  有的地方没能查看或处理（目录无法查看、压缩包无法读取、删除失败），需要检查\n"
           "  128+信号  被信号中止（130 SIGINT、143 SIGTERM、129 SIGHUP、141 SIGPIPE）：\n"
           "            正在运行的 rar 做完，日志照常写出\n"
           "--restore 的退出码：0 全部放回；2 有的没放回（原处已有文件、目录已不在、\n"
           "  压缩包内的条目）；3 隔离目录或清单无法使用；4 有的放回失败，需要检查\n";
}

}  // namespace quenrel::cli
