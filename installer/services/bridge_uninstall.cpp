// PortRelayManager::uninstall: removes an installed bridge completely.
#include "installer/services/bridge_places.h"
#include "installer/services/command_interpreter.h"
#include "installer/services/kill_bridge_processes.h"
#include "installer/services/port_relay_manager.h"
#include "installer/services/process_running.h"
#include "installer/services/run_process.h"
#include "installer/services/service_folder.h"
#include "installer/services/uninstall_script.h"

namespace {

constexpr uint32_t kPauseAfterCallsMs = 5000;
constexpr uint32_t kUninstallerTimeoutMs = 600000;
constexpr uint32_t kDriverToolPollMs = 1000;

}  // namespace

void PortRelayManager::removeOlderInstallation(const std::string& serviceFolder) {
    const auto& platform = context_.platform();
    const auto& settings = context_.settings();
    const auto cmd = bridgeCommandInterpreter(platform);
    const auto net = platform::systemProgram(platform.system(), "net.exe");
    const auto netStop =
        net ? commandInterpreterArguments(*net, "stop ZentorCommander") : std::nullopt;
    if (!cmd || !netStop) {
        Log("Uninstall PortRelay, no usable system folder: older installations are not looked for");
        return;
    }
    // Neither call runs a script of ours: the system folder is their working folder.
    const std::string systemFolder = platform.system().systemFolder();
    if (runProcess(context_, *cmd, *netStop, systemFolder, settings.bridgeNetStopTimeoutMs)
            .stillRunning()) {
        Log("Uninstall PortRelay, net stop ZentorCommander did not end within " +
            std::to_string(settings.bridgeNetStopTimeoutMs) + " ms");
    }
    platform.clock().sleepMs(kPauseAfterCallsMs);
    // The folder comes from the registry: whatever it holds stays inside the path's quotes, and a
    // folder that cmd would read even there is not used.
    const auto serbox =
        commandInterpreterArguments(platform::joinPath(serviceFolder, "serbox.exe"), "-remove");
    if (!serbox) {
        Log("Uninstall PortRelay, serbox.exe -remove not run: the service folder \"" +
            serviceFolder + "\" holds characters cmd.exe reads even in quotes");
        return;
    }
    if (runProcess(context_, *cmd, *serbox, systemFolder, settings.bridgeSerboxTimeoutMs)
            .stillRunning()) {
        Log("Uninstall PortRelay, serbox.exe -remove did not end within " +
            std::to_string(settings.bridgeSerboxTimeoutMs) + " ms");
    }
}

platform::Result<std::string> PortRelayManager::uninstallProgram() {
    auto& files = context_.platform().files();
    const std::string script = platform::joinPath(installDir, "uninstallService.cmd");
    if (!files.exists(script)) {
        return platform::joinPath(installDir, "c0c\\uninstall.exe");
    }
    auto text = files.readFile(script);
    if (!text) {
        return text.status();
    }
    if (auto written = files.writeFile(script, uninstallScriptWithoutPauses(text.value()));
        !written) {
        return written;
    }
    return script;
}

ProcessRun PortRelayManager::runUninstallProgram(const std::string& program) {
    const auto& platform = context_.platform();
    if (!program.ends_with(".cmd")) {
        return runProcess(context_, program, "/S", installDir, kUninstallerTimeoutMs);
    }
    // A script goes to cmd.exe of the system folder, not to the interpreter Windows would pick
    // for a script given as the program.
    const auto cmd = bridgeCommandInterpreter(platform);
    const auto arguments = commandInterpreterArguments(program, "/S");
    if (!cmd || !arguments) {
        return {ProcessRun::End::NotStarted, platform::err::kPathNotFound};
    }
    return runProcess(context_, *cmd, *arguments, installDir, kUninstallerTimeoutMs);
}

void PortRelayManager::waitForDriverTool() {
    auto& clock = context_.platform().clock();
    const uint32_t boundMs = context_.settings().bridgeSetupcWaitMs;
    const uint64_t start = clock.monotonicMs();
    do {
        clock.sleepMs(kDriverToolPollMs);
        if (!processRunning(context_.platform().processes(), "setupc.exe", false)) {
            return;
        }
    } while (clock.monotonicMs() - start < boundMs);
    Log("Uninstall PortRelay, setupc.exe still runs after " + std::to_string(boundMs) + " ms");
}

uint32_t PortRelayManager::uninstall() {
    const auto& platform = context_.platform();
    Log("Uninstall PortRelay");
    openService();
    stopService();

    std::optional<std::string> serviceFolder;
    bool keyOpened = false;
    if (auto key =
            platform.registry().openKey(platform::RegRoot::LocalMachine, kPortRelayServiceKey,
                                        platform::RegAccess::Read, false)) {
        keyOpened = true;
        if (auto imagePath = key.value()->readValue("ImagePath");
            imagePath && imagePath->isString()) {
            serviceFolder = serviceFolderOf(imagePath->text());
        }
    }
    if (serviceFolder) {
        removeOlderInstallation(*serviceFolder);
    } else if (keyOpened) {
        Log("Uninstall PortRelay, no usable ImagePath: older installations are not looked for");
    }

    auto failed = [this](uint32_t code) {
        Log("Uninstall PortRelay error " + std::to_string(code));
        return code;
    };

    Log("kill process");
    killBridgeProcesses(platform);
    Log("Delete");
    deleteService();

    if (installDir.empty()) {
        installDir = bridgeInstallFolder(platform);
    }
    // The uninstall script is rewritten and run with administrator rights. An older installer
    // left the folder open to every user: only administrators may change it before anything in
    // it is read or run, and a link in its place, or a folder that cannot be given that access,
    // runs nothing.
    if (auto protectedFolder = platform.files().protectFolder(installDir);
        !protectedFolder && !platform::isNotFound(protectedFolder.code())) {
        Log("Uninstall PortRelay, protect " + installDir + " error " +
            std::to_string(protectedFolder.code()) + ": nothing in it is run");
    } else {
        auto program = uninstallProgram();
        if (!program) {
            return failed(program.code());
        }
        if (const ProcessRun run = runUninstallProgram(program.value()); run.stillRunning()) {
            Log("Uninstall PortRelay, " + program.value() + " did not end within " +
                std::to_string(kUninstallerTimeoutMs) + " ms");
        } else if (!run.exited()) {
            Log("Uninstall PortRelay, " + program.value() + " could not be started, error " +
                std::to_string(run.code));
        }
    }
    platform.clock().sleepMs(kPauseAfterCallsMs);

    Log("Uninstall PortRelay, wait setupc");
    waitForDriverTool();

    Log("Uninstall PortRelay, Delete " + installDir);
    // The uninstall script may have taken the folder with it already.
    if (platform.files().exists(installDir)) {
        if (auto removed = platform.files().removeTree(installDir); !removed) {
            return failed(removed.code());
        }
    }
    installed = false;

    Log("Uninstall PortRelay, Delete SYSTEM\\CurrentControlSet\\Services\\PortRelay");
    if (platform.registry()
            .openKey(platform::RegRoot::LocalMachine, kPortRelayServiceKey,
                     platform::RegAccess::Full, false)
            .ok()) {
        if (auto deleted = platform.registry().deleteTree(platform::RegRoot::LocalMachine,
                                                          kPortRelayServiceKey);
            !deleted) {
            return failed(deleted.code());
        }
    }
    Log("Uninstall PortRelay done");
    return 0;
}
