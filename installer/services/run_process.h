#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "installer/context/operation_context.h"

// runProcess answers this when the process was still running at the end of the time-out; it is
// left running.
inline constexpr uint32_t kProcessWaitTimedOut = platform::err::kTimeout;

// Starts application with the command line "application arguments" (the application quoted when
// it needs it, the arguments as given) and waits for its end, at most timeoutMs when one is
// given. Its console stays hidden unless the run is in "-dev". Returns the process's exit code;
// the Windows code when it could not be started; kProcessWaitTimedOut when it had not ended in
// time. The process's handles are closed before it returns.
uint32_t runProcess(const OperationContext& context, const std::string& application,
                    const std::string& arguments, std::optional<uint32_t> timeoutMs);
