#pragma once

#include <memory>
#include <string>
#include <vector>

#include "emulator/memory_commands.h"
#include "platform/result.h"

namespace emulator {

// The runner's options for the memory commands.
struct MemoryRunnerOptions {
    bool enabled = false;
    std::string nvrImage;   // NVR content at start (else the pattern)
    std::string framImage;  // FRAM content at start (else the pattern)
    std::string nvrDump;    // where the NVR is written when the runner ends
    std::string framDump;
    std::vector<BlockFault> faults;
};

// Takes the memory options ("--memory", "--memory-...") out of args and leaves the others for
// the runner's own parser. Any of them switches the memory commands on. False with a message
// in error on a bad one.
bool takeMemoryOptions(std::vector<std::string>& args, MemoryRunnerOptions& options,
                       std::string& error);

// The usage lines of the memory options.
std::string memoryOptionsUsage();

// Installs the memory commands on the printer with the start content and faults the options
// name. Fails with the file's error code when a start image cannot be read.
platform::Result<std::shared_ptr<MemoryCommands>> startMemory(VirtualPrinter& printer,
                                                              const MemoryRunnerOptions& options);

// Writes the areas to the dump files the options name; false when one cannot be written.
bool saveMemoryDumps(const MemoryCommands& memory, const MemoryRunnerOptions& options);

}  // namespace emulator
