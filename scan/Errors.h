#pragma once
// The only errors the system raises: failures on the archive listing file.
#include <cstdint>
#include <stdexcept>
#include <string>

namespace quenrel {

// Base of the system's errors; the message is what the error box shows.
class Exception : public std::runtime_error {
public:
    explicit Exception(const std::string& Message) : std::runtime_error(Message) {}
};

// An input/output failure, carrying the system's error code (2 = file not found, ...).
class EInOutError : public Exception {
public:
    explicit EInOutError(uint32_t Code);
    uint32_t ErrorCode;
};

// The message for an input/output error code, as the error box shows it (without the period).
std::string InOutErrorMessage(uint32_t Code);

// The error box's text: the message, with a period added when it is not empty
// and its last character sorts after ".".
std::string ErrorBoxText(const std::string& Message);

}  // namespace quenrel
