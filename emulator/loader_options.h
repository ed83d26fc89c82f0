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
    // Where the link moves when an acknowledged FINISH restarts the printer into its firmware (a
    // USB printer that re-enumerates under another name); empty: it stays.
    std::string linkAfterFinish;
    // For as long as this after the restart the printer has no link at all: the old one is gone at
    // once, the new one comes once the gap is over (a USB device takes a while to enumerate).
    uint32_t linkGapMs = 0;
};

// Takes the loader options ("--loader", "--loader-...") out of args and leaves the others for the
// runner's own parser. Any of them switches the loader on. False with a message in error on a bad
// one.
bool takeLoaderOptions(std::vector<std::string>& args, LoaderRunnerOptions& options,
                       std::string& error);

// The usage lines of the loader options.
std::string loaderOptionsUsage();

}  // namespace emulator
