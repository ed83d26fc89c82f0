/*
 * Gathers what the window needs before it opens, in this order: the log, whether the agent was
 * running, the payload's outcome and the switches. The log comes first so that a payload failure
 * can be written to it.
 */
#include "installer/app/startup.h"

#include "installer/app/open_log.h"

namespace {

bool agentIsRunning(platform::Processes& processes) {
    auto snapshot = processes.snapshot();
    // A failed process snapshot counts as no agent running.
    if (!snapshot) {
        return false;
    }
    for (const auto& process : *snapshot) {
        if (process.exeName == "Skylet.exe") {
            return true;
        }
    }
    return false;
}

}  // namespace

StartupState runStartup(platform::Platform& platform, const Workspace& workspace) {
    StartupState state;
    state.log = openLog(platform, workspace);
    state.agentWasRunning = agentIsRunning(platform.processes());

    state.payload = extractPayload(platform, workspace);
    // A missing resource returns at once, leaving resultCode at 0 and the switches
    // default-constructed.
    if (state.payload.resourceMissing) {
        return state;
    }
    if (state.payload.errorCode != 0) {
        state.resultCode = state.payload.errorCode;
        state.log->writeLine("Payload extraction failed (" +
                             std::to_string(state.payload.errorCode) +
                             "): " + state.payload.message);
    }
    state.switches = CommandLineSwitches::parse(platform.system().commandLineArgs());
    return state;
}
