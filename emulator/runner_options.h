#pragma once

#include <string>
#include <vector>

#include "emulator/virtual_printer.h"

namespace emulator {

struct RunnerOptions {
    PrinterConfig printer;
    std::string linkPath;  // empty: only print the slave's path
    std::string logPath;   // the record of events (JSON lines); empty: none
    bool verbose = false;  // each exchange on stderr
    bool help = false;
};

// Parses the runner's arguments (without the program name). On a bad argument returns false
// with a message in error.
bool parseRunnerOptions(const std::vector<std::string>& args, RunnerOptions& options,
                        std::string& error);

// The usage text.
std::string runnerUsage();

}  // namespace emulator
