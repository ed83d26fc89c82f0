#include "installer/app/command_line.h"

CommandLineSwitches CommandLineSwitches::parse(const std::vector<std::string>& args) {
    CommandLineSwitches switches;
    for (const auto& arg : args) {
        if (arg == "-dev") {
            switches.devMode = true;
        } else if (arg == "-micro") {
            switches.stayOnTop = true;
        }
    }
    return switches;
}
