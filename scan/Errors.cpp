#include "scan/Errors.h"

namespace quenrel {

EInOutError::EInOutError(uint32_t Code) : Exception(InOutErrorMessage(Code)), ErrorCode(Code) {}

std::string InOutErrorMessage(uint32_t Code)
{
    // The run-time library's texts for the codes it names; any other code by number.
    switch (Code) {
    case 2: return "File not found";
    case 3: return "Invalid filename";
    case 4: return "Too many open files";
    case 5: return "File access denied";
    case 100: return "Read beyond end of file";
    case 101: return "Disk full";
    default: return "I/O error " + std::to_string(Code);
    }
}

std::string ErrorBoxText(const std::string& Message)
{
    // Byte-wise on UTF-8: the last byte of a multi-byte character is above '.', as the character is.
    if (!Message.empty() && static_cast<unsigned char>(Message.back()) > '.') return Message + ".";
    return Message;
}

}  // namespace quenrel
