#pragma once
// The report: one row a host, a last row of totals, as aligned text or as CSV; the messages
// for what could not be read; the exit code.
#include <string>
#include <vector>

#include "report/ResultFile.h"

namespace quenrel::report {

// The columns, in their order; the headers are English and plain ASCII, so that they line up in
// any console font and code page and a script reading the CSV finds them by name.
extern const std::vector<std::string> Headers;

// A name or a time from a file or the system, as the report shows it: at most 255 bytes, cut
// where a character ends, "…" for the rest; then as the log shows names (ShowControls), so no
// control or bidirectional character reaches a console or a cell.
std::string Shown(const std::string& Text);

// What a row's last column says, in a few words: what was not read, why the host is not
// complete, copies left, and the host the run names when that is not the file's. Empty for a
// clean host.
std::string NoteOf(const HostResult& Row);

// The messages for standard error, one for each problem kept and one for those that were
// not: the file and line, what is wrong. Chinese, as every program's messages are.
std::vector<std::string> ProblemMessages(const HostResult& Row);

// The table as text for a console or a mail: columns two blanks apart, counts on the right,
// each line ending in LineEnd; names shown as the log shows them (ShowControls), wide
// characters counted as two columns.
std::string TextTable(const std::vector<HostResult>& Rows, const std::string& LineEnd);

// The table as CSV (RFC 4180: CR LF, a field with a comma, a quote or a line break quoted,
// quotes doubled), a byte-order mark first when Bom. A text cell that a spreadsheet would
// take for a formula (starting with = + - @) starts with ' instead.
std::string CsvTable(const std::vector<HostResult>& Rows, bool Bom);

enum ReportExit : int {
    AllClean = 0,         // every host complete, nothing left
    NeedsLook = 1,        // a host with copies left, or not complete
    InputUnreadable = 2,  // an input could not be read, or a line of one not parsed
    WrongCommandLine = 3,
};

// The exit code for these rows; Unreadable when an input gave no row (a folder not listed).
int ExitCodeOf(const std::vector<HostResult>& Rows, bool Unreadable);

}  // namespace quenrel::report
