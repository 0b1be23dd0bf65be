#pragma once
// quenrel-report from its command line to its exit code, over the platform's files and
// console: the programs of each platform only supply those.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "cli/Arguments.h"
#include "report/Table.h"

namespace quenrel::report {

struct ReportArguments {
    bool Csv = false;
    bool Help = false;
    bool Version = false;
    std::vector<std::string> Inputs;  // result files and folders, as given
    std::string Error;                // not empty when the command line is wrong
};

// "--csv", "--help" ("-h"), "--version", "--"; on Windows also "/csv", "/?" and the others
// with "/", in any case.
ReportArguments ParseReportArguments(const std::vector<std::string>& Args, cli::Style Style);
std::string ReportHelpText(cli::Style Style);

// The platform's files, UTF-8 names. Codes are the system's, in Windows' numbering.
class IResultFiles {
public:
    virtual ~IResultFiles() = default;
    enum class Kind {
        File,
        Folder,
        NotAFile,
        Missing
    };
    virtual Kind KindOf(const std::string& Path, uint32_t& Error) = 0;
    // The regular files directly in Folder (links to one too), as full paths; false when it
    // cannot be listed.
    virtual bool ListFolder(const std::string& Folder, std::vector<std::string>& Files, uint32_t& Error) = 0;
    enum class ReadResult {
        Read,
        Failed,
        NotAFile
    };
    // The file's bytes, in pieces, to Take; Failed with Error when it cannot be opened or read
    // to its end, NotAFile when what was opened is not a regular file.
    virtual ReadResult Read(const std::string& Path, const std::function<void(const char*, size_t)>& Take,
                            uint32_t& Error) = 0;
};

class IReportConsole {
public:
    virtual ~IReportConsole() = default;
    // The table; false when it could not all be written.
    virtual bool WriteOut(const std::string& Text) = 0;
    // A message on standard error; the console puts the program's name before it.
    virtual void WriteError(const std::string& Line) = 0;
};

struct ReportStyle {
    cli::Style Platform = cli::Style::Posix;  // '\' separates folders too on Windows
    std::string LineEnd = "\n";               // of the text table; CSV's are CR LF
    bool CsvBom = false;                      // a byte-order mark before CSV
};

// Reads every input (a folder: each *.jsonl in it, by name), writes each problem found on
// standard error as it is met, then the table; returns the exit code (ExitCodeOf, or
// InputUnreadable when the table could not be written).
int RunReport(const ReportArguments& Arguments, const ReportStyle& Style, IResultFiles& Files, IReportConsole& Console);

}  // namespace quenrel::report
