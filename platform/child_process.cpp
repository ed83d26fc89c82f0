#include "platform/child_process.h"

#include "platform/system.h"
#include "platform/system_environment.h"

namespace platform {

Result<ProcessOutcome> startChild(const Platform& platform, ProcessLaunch launch) {
    std::string program = launch.application;
    if (program.empty()) {
        const auto arguments = splitCommandLine(launch.commandLine);
        program = arguments.empty() ? std::string() : arguments.front();
    }
    if (!isAbsoluteWindowsPath(program)) {
        return failure(err::kInvalidParameter);
    }
    launch.environment = systemEnvironment(platform.registry(), platform.system());
    return platform.processes().create(launch);
}

}  // namespace platform
