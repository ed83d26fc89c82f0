#include "installer/services/run_process.h"

uint32_t runProcess(const OperationContext& context, const std::string& application,
                    const std::string& arguments, std::optional<uint32_t> timeoutMs) {
    platform::ProcessLaunch launch;
    launch.application = application;
    launch.commandLine = platform::quoteArgument(application) + " " + arguments;
    launch.hidden = !context.devMode();
    launch.waitMs = timeoutMs;
    auto outcome = context.platform().processes().create(launch);
    if (!outcome) {
        return outcome.code();
    }
    if (!outcome.value().exited) {
        return kProcessWaitTimedOut;
    }
    return outcome.value().exitCode;
}
