#pragma once

#include <string>
#include <vector>

// The installer's two switches, matched exactly (case-sensitive) against every argument,
// the program path included. Anything else is ignored.
struct CommandLineSwitches {
    bool devMode = false;    // "-dev": always update, show script consoles, skip exit guards
    bool stayOnTop = false;  // "-micro": the window stays above others

    static CommandLineSwitches parse(const std::vector<std::string>& args);
};
