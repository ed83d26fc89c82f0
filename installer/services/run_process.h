#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "installer/context/operation_context.h"

// The code the callers report for a process that was still running at the end of its time-out.
inline constexpr uint32_t kProcessWaitTimedOut = platform::err::kTimeout;

// How one started process ended, as far as runProcess saw it.
struct ProcessRun {
    enum class End {
        Exited,        // code: the process's exit code
        NotStarted,    // code: the Windows code of the failed start
        StillRunning,  // at the end of the time-out; it is left running (code 0)
    };
    End end = End::NotStarted;
    uint32_t code = 0;

    bool exited() const { return end == End::Exited; }
    bool stillRunning() const { return end == End::StillRunning; }
    // The one number the callers hand on: the exit code, the Windows code, or
    // kProcessWaitTimedOut for a process still running. A process that itself exits with
    // kProcessWaitTimedOut gives the same number; `end` tells the two apart.
    uint32_t resultCode() const { return stillRunning() ? kProcessWaitTimedOut : code; }
};

// Starts application (an absolute path) with the command line "application arguments" (the
// application quoted when it needs it, the arguments as given) in workingDirectory (empty: the
// installer's own) through platform::startChild, so with the system's environment, and waits for
// its end, at most timeoutMs when one is given. Its console stays hidden unless the run is in
// "-dev". The process's handles are closed before it returns. Logs nothing; the caller logs what
// the end means for its step.
[[nodiscard]] ProcessRun runProcess(const OperationContext& context, const std::string& application,
                                    const std::string& arguments,
                                    const std::string& workingDirectory,
                                    std::optional<uint32_t> timeoutMs);
