/*
 * Scans every argument, the program path included, setting a flag for each exactly matched switch
 * and keeping the text after "-email=", where the last such argument wins; anything else is
 * ignored.
 */
#include "installer/app/command_line.h"

CommandLineSwitches CommandLineSwitches::parse(const std::vector<std::string>& args) {
    CommandLineSwitches switches;
    for (const auto& arg : args) {
        if (arg == "-dev") {
            switches.devMode = true;
        } else if (arg == "-micro") {
            switches.stayOnTop = true;
        } else if (arg == "-silent") {
            switches.silent = true;
        } else if (arg.rfind("-email=", 0) == 0) {
            switches.email = arg.substr(7);
        }
    }
    return switches;
}
