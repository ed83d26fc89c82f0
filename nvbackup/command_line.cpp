/*
 * Checks the five command-line words in a fixed order and fills CommandLine only when every check
 * passes, so any rejected call leaves line as it was.
 */
#include "nvbackup/command_line.h"

#include <algorithm>
#include <array>

#include "nvbackup/text_numbers.h"

namespace nvbackup {
namespace {

// Only exact matches pass: 14400 is a whole number, yet it gives BadSpeed rather than Usage.
constexpr std::array<int32_t, 5> kSpeeds{9600, 19200, 38400, 57600, 115200};

}  // namespace

ArgsVerdict ParseCommandLine(const std::vector<std::string>& args, CommandLine& line) {
    if (args.size() != 5) {
        return ArgsVerdict::Usage;
    }
    int32_t speed = 0;
    if (!ParseWholeNumber(args[1], speed)) {
        return ArgsVerdict::Usage;
    }
    if (std::find(kSpeeds.begin(), kSpeeds.end(), speed) == kSpeeds.end()) {
        return ArgsVerdict::BadSpeed;
    }
    Mode mode;
    if (args[2] == "R" || args[2] == "r") {
        mode = Mode::Read;
    } else if (args[2] == "W" || args[2] == "w") {
        mode = Mode::Write;
    } else {
        return ArgsVerdict::Usage;
    }
    // Names are trimmed before the empty test, so a name made only of blanks counts as Usage.
    std::string nvr = TrimBlanks(args[3]);
    std::string fram = TrimBlanks(args[4]);
    if (nvr.empty() || fram.empty()) {
        return ArgsVerdict::Usage;
    }
    // The port word is stored as given, without trimming.
    line = CommandLine{args[0], speed, mode, std::move(nvr), std::move(fram)};
    return ArgsVerdict::Accepted;
}

}  // namespace nvbackup
