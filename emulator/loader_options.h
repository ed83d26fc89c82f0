#pragma once

#include <string>
#include <vector>

#include "emulator/loader_mode.h"

namespace emulator {

// The runner's options for the printer's loader.
struct LoaderRunnerOptions {
    bool enabled = false;
    LoaderConfig config;
    std::string dumpPath;  // the flash memory is written here after every FINISH and at the end
    bool verbose = false;  // every loader message on standard error
    // Where the link to the slave moves when the firmware restarts into the loader (a USB printer
    // that comes back under another name); empty: it stays.
    std::string linkAfterRestart;
};

// Takes the loader options ("--loader", "--loader-...") out of args and leaves the others for the
// runner's own parser. Any of them switches the loader on. False with a message in error on a bad
// one.
bool takeLoaderOptions(std::vector<std::string>& args, LoaderRunnerOptions& options,
                       std::string& error);

// The usage lines of the loader options.
std::string loaderOptionsUsage();

}  // namespace emulator
