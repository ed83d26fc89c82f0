#pragma once

#include <string>
#include <vector>

// The installer's two switches, matched exactly (case-sensitive) against every argument,
// the program path included. Anything else is ignored.
struct CommandLineSwitches {
    bool devMode = false;    // "-dev": always update, show script consoles, skip exit guards
    bool stayOnTop = false;  // "-micro": the window stays above others
    bool silent = false;     // "-silent": no window, no prompt; each page's default button
    std::string email;       // "-email=ADDRESS": the unattended run registers in the cabinet

    static CommandLineSwitches parse(const std::vector<std::string>& args);
};
