#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/processes.h"

namespace platform {

// Processes of the local computer. Failures carry GetLastError() of the call that failed.
//
// create: a hidden launch gives console programs (and command scripts, which run in cmd.exe) no
// console window and asks GUI programs to keep their first window hidden (STARTF_USESHOWWINDOW
// with SW_HIDE). A shown launch creates the process normally. Handles are not inherited. A launch
// with an environment passes it as a UTF-16 block (CREATE_UNICODE_ENVIRONMENT); one without gets
// this process's own. The process is left running when the wait ends first. shellOpen: returns once
// the shell has handed the file over, so the caller may exit right after.
class Win32Processes : public Processes {
public:
    Result<std::vector<ProcessEntry>> snapshot() override;
    Result<std::string> imagePath(uint32_t pid) override;
    Status terminate(uint32_t pid, uint32_t exitCode) override;
    Result<ProcessOutcome> create(const ProcessLaunch& launch) override;
    Status shellOpen(const std::string& file, const std::string& parameters,
                     const std::string& verb, bool shown) override;
};

}  // namespace platform
