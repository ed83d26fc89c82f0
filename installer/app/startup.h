#pragma once

#include <cstdint>
#include <memory>

#include "installer/app/command_line.h"
#include "installer/app/payload.h"
#include "installer/context/workspace.h"
#include "installer/logging/log_file.h"
#include "platform/platform.h"

// What start-up leaves for the window: the log, the switches and the first result.
struct StartupState {
    std::unique_ptr<TLogFile> log;
    CommandLineSwitches switches;
    bool agentWasRunning = false;  // "Skylet.exe" was running when the installer started
    uint32_t resultCode = 0;       // 0, or the Windows error code of a failed payload extraction
    PayloadOutcome payload;
};

// Runs the start-up sequence up to the first page: opens the log, looks for a running agent,
// unpacks the payload (a failure there sets resultCode and start-up goes on) and reads the command
// line. The window's step 0 folds resultCode into the exit code. A missing payload resource leaves
// payload.resourceMissing set: the program cannot go on.
StartupState runStartup(platform::Platform& platform, const Workspace& workspace);
