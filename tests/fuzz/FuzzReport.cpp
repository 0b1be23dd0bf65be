// Any bytes as a results file: its first byte chooses the size of the pieces it is fed in.
// Nothing may crash, and the tables hold no control character.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "report/ResultFile.h"
#include "report/Table.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    if (Size == 0) return 0;
    const size_t piece = Data[0] % 16 + 1;
    const char* bytes = reinterpret_cast<const char*>(Data + 1);
    const size_t length = Size - 1;
    quenrel::report::ResultFile file("fuzz\x1B.jsonl", Data[0] & 0x80);
    for (size_t at = 0; at < length; at += piece) file.Feed(bytes + at, length - at < piece ? length - at : piece);
    const std::vector<quenrel::report::HostResult> rows = {file.Finish()};
    (void)quenrel::report::ProblemMessages(rows[0]);
    for (const std::string& table : {quenrel::report::TextTable(rows, "\n"), quenrel::report::CsvTable(rows, false)})
        for (char c : table)
            if (static_cast<unsigned char>(c) < 0x20 && c != '\n' && c != '\r') std::abort();
    return 0;
}
