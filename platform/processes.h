#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/result.h"

namespace platform {

struct ProcessEntry {
    uint32_t pid = 0;
    std::string exeName;  // file name only, as the snapshot reports it
};

struct ProcessLaunch {
    std::string application;  // may be empty: then the command line names the program
    std::string commandLine;
    std::string workingDirectory;  // empty: the caller's
    bool hidden = true;
    // How long to wait for the end; none waits without bound, 0 does not wait.
    std::optional<uint32_t> waitMs;
};

struct ProcessOutcome {
    uint32_t pid = 0;
    bool exited = false;  // false: still running when the wait ended (it is left running)
    uint32_t exitCode = 0;
};

class Processes {
public:
    virtual ~Processes() = default;
    virtual Result<std::vector<ProcessEntry>> snapshot() = 0;
    virtual Result<std::string> imagePath(uint32_t pid) = 0;
    virtual Status terminate(uint32_t pid, uint32_t exitCode) = 0;
    virtual Result<ProcessOutcome> create(const ProcessLaunch& launch) = 0;
    // ShellExecute with the verb ("open", ...); shown or hidden window.
    virtual Status shellOpen(const std::string& file, const std::string& parameters,
                             const std::string& verb, bool shown) = 0;
};

}  // namespace platform
