/*
 * Starts the installer's child programs. startChild checks that the program is named by an
 * absolute path and swaps in the system environment before handing the launch to the process
 * service. openProgram builds such a launch from a single path.
 */
#include "platform/child_process.h"

#include "platform/system.h"
#include "platform/system_environment.h"

namespace platform {

Result<ProcessOutcome> startChild(const Platform& platform, ProcessLaunch launch) {
    std::string program = launch.application;
    // With no application named, the command line's first argument decides; an empty command line
    // leaves an empty name, which the path check refuses.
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

Status openProgram(const Platform& platform, const std::string& program, bool shown) {
    ProcessLaunch launch;
    launch.application = program;
    launch.commandLine = quoteArgument(program);
    const size_t separator = program.find_last_of("\\/");
    // "C:\Tools\setup.exe" gets "C:\Tools" as its working folder.
    launch.workingDirectory = separator == std::string::npos ? "" : program.substr(0, separator);
    launch.hidden = !shown;
    launch.waitMs = 0;
    auto started = startChild(platform, std::move(launch));
    // Only the outcome's success or error code is passed back; the ProcessOutcome itself is
    // dropped.
    return started ? ok() : failure(started.code());
}

}  // namespace platform
