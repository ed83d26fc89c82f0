#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace nvbackup {

enum class Mode { Read, Write };

struct CommandLine {
    std::string port;
    int32_t baudRate = 0;
    Mode mode = Mode::Read;
    std::string nvrFile;   // trimmed
    std::string framFile;  // trimmed
};

enum class ArgsVerdict {
    Accepted,
    Usage,     // print the usage lines
    BadSpeed,  // a whole number that is not one of the five speeds: end without a word
};

// Checks "Port Baudrate Mode NVR-File FRAM-File" (the program name not included) in this
// order: five arguments, a whole-number speed, one of the five speeds, mode R or W in either
// case, both file names non-empty after trimming.
ArgsVerdict ParseCommandLine(const std::vector<std::string>& args, CommandLine& line);

}  // namespace nvbackup
