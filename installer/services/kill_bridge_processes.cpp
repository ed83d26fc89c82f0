#include "installer/services/kill_bridge_processes.h"

#include "installer/context/bridge_places.h"

namespace {

// The exit code the bridge's runtime ends with (-9).
constexpr uint32_t kKilledExitCode = 0xFFFFFFF7;

}  // namespace

void killBridgeProcesses(const platform::Platform& platform) {
    const std::string target =
        platform::joinPath(bridgeInstallFolder(platform), "jre\\bin\\javaw.exe");
    auto& processes = platform.processes();
    auto list = processes.snapshot();
    if (!list) {
        return;
    }
    for (const auto& process : list.value()) {
        if (process.exeName != "javaw.exe") {
            continue;
        }
        auto image = processes.imagePath(process.pid);
        if (image && image.value() == target) {
            // A process that cannot be ended is found again by the uninstall's later steps.
            (void)processes.terminate(process.pid, kKilledExitCode);
        }
    }
}
