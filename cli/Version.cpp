/*
 * Makes the version line from the program's name, QUENREL_VERSION and the day this file was
 * compiled; VersionText only picks the name for the platform.
 */
#include <cstring>
#include <string>

#include "cli/Arguments.h"
#include "generated/Version.h"

namespace quenrel::cli {

namespace {

// __DATE__ ("Jun  4 2025", or SOURCE_DATE_EPOCH's day for a reproducible build) as 2025-06-04.
std::string BuildDay()
{
    static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const char* date = __DATE__;
    int number = 0;
    while (number < 12 && std::strncmp(date, months[number], 3) != 0) ++number;
    ++number;
    // __DATE__ has fixed columns, the day at 4 and the year at 7. A day below 10 is padded with a
    // space, so " 4" becomes "04".
    std::string day(date + 4, 2);
    if (day[0] == ' ') day[0] = '0';
    return std::string(date + 7, 4) + "-" + (number < 10 ? "0" : "") + std::to_string(number) + "-" + day;
}

}  // namespace

std::string VersionText(Style Style)
{
    return ProgramVersionText(Style == Style::Windows ? "quenrel-cli" : "quenrel-scan");
}

std::string ProgramVersionText(const std::string& Program)
{
    return Program + " " + QUENREL_VERSION + "（构建于 " + BuildDay() + "）\n";
}

}  // namespace quenrel::cli
