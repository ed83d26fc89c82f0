/*
 * Fills a platform::ProcessLaunch from the arguments and hands it to platform::startChild. It then
 * maps the outcome onto ProcessRun's three ends: a failed start keeps the start's code, an
 * unfinished wait gives StillRunning with 0, and an exit keeps the exit code.
 */
#include "installer/services/run_process.h"

#include "platform/child_process.h"

ProcessRun runProcess(const OperationContext& context, const std::string& application,
                      const std::string& arguments, const std::string& workingDirectory,
                      std::optional<uint32_t> timeoutMs) {
    platform::ProcessLaunch launch;
    launch.application = application;
    launch.commandLine = platform::quoteArgument(application) + " " + arguments;
    launch.workingDirectory = workingDirectory;
    launch.hidden = !context.devMode();
    launch.waitMs = timeoutMs;
    auto outcome = platform::startChild(context.platform(), std::move(launch));
    if (!outcome) {
        return {ProcessRun::End::NotStarted, outcome.code()};
    }
    if (!outcome.value().exited) {
        return {ProcessRun::End::StillRunning, 0};
    }
    return {ProcessRun::End::Exited, outcome.value().exitCode};
}
