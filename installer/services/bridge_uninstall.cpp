// PortRelayManager::uninstall: removes an installed bridge completely.
#include "installer/context/bridge_places.h"
#include "installer/services/command_interpreter.h"
#include "installer/services/foreign_code.h"
#include "installer/services/installed_program.h"
#include "installer/services/kill_bridge_processes.h"
#include "installer/services/port_relay_manager.h"
#include "installer/services/process_running.h"
#include "installer/services/protected_folder.h"
#include "installer/services/run_process.h"
#include "installer/services/service_folder.h"
#include "installer/services/uninstall_script.h"

namespace {

constexpr uint32_t kPauseAfterCallsMs = 5000;
constexpr uint32_t kUninstallerTimeoutMs = 600000;
constexpr uint32_t kDriverToolPollMs = 1000;

// The older installations' clean-up tool, in its package.
constexpr const char* kLegacyPackage = "Setup/serbox.zip";
constexpr const char* kLegacyTool = "serbox.exe";
// The uninstall script in the bridge package, and the programs of the package it runs.
constexpr const char* kUninstallScript = "uninstallService.cmd";
constexpr const char* kDriverUninstaller = "c0c/uninstall.exe";
constexpr const char* kScriptPrograms[] = {"PortRelayService.exe", kDriverUninstaller};

// A package's member name as a path below folder.
std::string memberPath(const std::string& folder, std::string name) {
    for (char& c : name) {
        c = c == '/' ? '\\' : c;
    }
    return platform::joinPath(folder, name);
}

}  // namespace

bool PortRelayManager::clearForeignCode() {
    const auto& platform = context_.platform();
    // The folders the package's programs start from, and what of the packages may lie in each.
    const std::pair<std::string, std::string> folders[] = {{installDir, ""},
                                                           {memberPath(installDir, "c0c"), "c0c/"}};
    for (const auto& place : folders) {
        const std::string& folder = place.first;
        const std::string& prefix = place.second;
        if (!platform.files().isDirectory(folder)) {
            continue;
        }
        auto removed = removeForeignCode(platform, folder, [&](const std::string& name) {
            if (prefix.empty() && name == kLegacyTool) {
                return PackageMember{kLegacyPackage, name};
            }
            return PackageMember{kPackage, prefix + name};
        });
        if (!removed) {
            Log("Uninstall PortRelay, clear " + folder + " error " +
                std::to_string(removed.code()) + ": nothing in it is run");
            return false;
        }
        for (const auto& path : *removed) {
            Log("Uninstall PortRelay, removed " + path + ": not the package's own");
        }
    }
    return true;
}

void PortRelayManager::removeOlderInstallation(const std::string& serviceFolder,
                                               bool folderProtected) {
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
    const std::string serboxPath = platform::joinPath(serviceFolder, kLegacyTool);
    const auto serbox = commandInterpreterArguments(serboxPath, "-remove");
    if (!serbox) {
        Log("Uninstall PortRelay, serbox.exe -remove not run: the service folder \"" +
            serviceFolder + "\" holds characters cmd.exe reads even in quotes");
        return;
    }
    // Run with administrator rights from a folder an older installer may have left open to every
    // user: only the tool this program carries, in a place nobody else can change; held while
    // it runs.
    const InstalledProgram tool =
        checkInstalledProgram(platform, serboxPath, folderProtected, kLegacyPackage, kLegacyTool);
    if (!tool.trusted()) {
        Log("Uninstall PortRelay, serbox.exe -remove not run: " + tool.refusal + ": " + serboxPath);
        return;
    }
    if (runProcess(context_, *cmd, *serbox, systemFolder, settings.bridgeSerboxTimeoutMs)
            .stillRunning()) {
        Log("Uninstall PortRelay, serbox.exe -remove did not end within " +
            std::to_string(settings.bridgeSerboxTimeoutMs) + " ms");
    }
}

std::optional<std::string> PortRelayManager::uninstallProgram(
    std::vector<InstalledProgram>& checked) {
    const auto& platform = context_.platform();
    auto& files = platform.files();
    // Every program that runs is the package's own and held until the run is over: the folder
    // may hold what somebody put there before it became administrators' only.
    auto check = [&](const char* member) {
        const std::string path = memberPath(installDir, member);
        checked.push_back(checkInstalledProgram(platform, path, true, kPackage, member));
        if (!checked.back().trusted()) {
            Log("Uninstall PortRelay, nothing in " + installDir +
                " is run: " + checked.back().refusal + ": " + path);
            return false;
        }
        return true;
    };
    const std::string script = platform::joinPath(installDir, kUninstallScript);
    if (!files.exists(script)) {
        return check(kDriverUninstaller) ? std::optional(memberPath(installDir, kDriverUninstaller))
                                         : std::nullopt;
    }
    if (!check(kUninstallScript) || !check(kScriptPrograms[0]) || !check(kScriptPrograms[1])) {
        return std::nullopt;
    }
    const auto timeout = platform::systemProgram(platform.system(), "timeout.exe");
    if (!timeout) {
        Log("Uninstall PortRelay, nothing in " + installDir + " is run: no system folder");
        return std::nullopt;
    }
    // Rewritten from the bytes checked; the script is let go only for its rewrite.
    const std::string text = checked.front().held->bytes();
    checked.erase(checked.begin());
    if (auto written = files.writeFile(
            script, uninstallScriptWithoutPauses(text, platform::quoteArgument(*timeout) + " 5"));
        !written) {
        Log("Uninstall PortRelay, " + script + " not written, error " +
            std::to_string(written.code()) + ": nothing is run");
        return std::nullopt;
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

BridgeUninstallOutcome PortRelayManager::uninstall() {
    const auto& platform = context_.platform();
    Log("Uninstall PortRelay");
    // Neither is needed for what follows: a service that is not there or does not stop is
    // deleted all the same, and the steps below log their own failures.
    (void)openService();
    (void)stopService();

    if (installDir.empty()) {
        installDir = bridgeInstallFolder(platform);
    }
    // Before anything in it runs (the older installations' tool may lie there too): only
    // administrators may change the folder and what it holds, whoever made them; and what they
    // did not make may have left beside the programs what Windows would load into them.
    const bool wasProtected = isProtectedFolder(platform, installDir);
    bool protectedInstallDir = true;
    if (auto protectedFolder = platform.files().protectFolder(installDir);
        !protectedFolder && !platform::isNotFound(protectedFolder.code())) {
        protectedInstallDir = false;
        Log("Uninstall PortRelay, protect " + installDir + " error " +
            std::to_string(protectedFolder.code()) + ": nothing in it is run");
    } else if (protectedFolder && !wasProtected) {
        protectedInstallDir = clearForeignCode();
    }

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
        removeOlderInstallation(*serviceFolder, isBridgeInstallFolder(platform, *serviceFolder)
                                                    ? protectedInstallDir
                                                    : isProtectedFolder(platform, *serviceFolder));
    } else if (keyOpened) {
        Log("Uninstall PortRelay, no usable ImagePath: older installations are not looked for");
    }

    auto failed = [this](BridgeUninstallEnd end, uint32_t code) {
        Log("Uninstall PortRelay error " + std::to_string(code));
        return BridgeUninstallOutcome{end, code};
    };

    Log("kill process");
    killBridgeProcesses(platform);
    Log("Delete");
    deleteService();

    // A link in the folder's place, or a folder that cannot be given administrators-only
    // access, runs nothing.
    if (protectedInstallDir) {
        std::vector<InstalledProgram> checked;
        if (const auto program = uninstallProgram(checked)) {
            if (const ProcessRun run = runUninstallProgram(*program); run.stillRunning()) {
                Log("Uninstall PortRelay, " + *program + " did not end within " +
                    std::to_string(kUninstallerTimeoutMs) + " ms");
            } else if (!run.exited()) {
                Log("Uninstall PortRelay, " + *program + " could not be started, error " +
                    std::to_string(run.code));
            }
        }
    }
    platform.clock().sleepMs(kPauseAfterCallsMs);

    Log("Uninstall PortRelay, wait setupc");
    waitForDriverTool();

    Log("Uninstall PortRelay, Delete " + installDir);
    // The uninstall script may have taken the folder with it already.
    if (platform.files().exists(installDir)) {
        if (auto removed = platform.files().removeTree(installDir); !removed) {
            return failed(BridgeUninstallEnd::FolderNotDeleted, removed.code());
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
            return failed(BridgeUninstallEnd::KeyNotDeleted, deleted.code());
        }
    }
    Log("Uninstall PortRelay done");
    return {BridgeUninstallEnd::Ok};
}
