// PortRelayService.exe: the bridge's service program and the steps of its install script.
//
//   PortRelayService.exe /service                      run as the "PortRelay" service (its
//                                                      registered command line)
//   PortRelayService.exe /check FOLDER PHYSICAL BRIDGE CASH SPEED
//                                                      check install.cmd's five arguments
//   PortRelayService.exe /configure FOLDER PHYSICAL BRIDGE CASH SPEED
//                                                      write FOLDER\PortRelay.ini from the
//                                                      template beside it and the port settings
//   PortRelayService.exe /install FOLDER               register "PortRelay" with automatic
//                                                      start for FOLDER\PortRelayService.exe and
//                                                      start it
//   PortRelayService.exe /uninstall                    stop and delete "PortRelay"
//
// Exit code 0 on success; otherwise a Windows error code, with the reason on standard error.
#include <windows.h>

#include <string>
#include <variant>
#include <vector>

#include "platform/win32/win32_clock.h"
#include "platform/win32/win32_files.h"
#include "platform/win32/win32_services.h"
#include "testbed/bridge/install_arguments.h"
#include "testbed/bridge/service_setup.h"
#include "testbed/bridge/settings_text.h"
#include "testbed/bridge/win32/bridge_service.h"
#include "testbed/win32/program_support.h"

namespace {

// Prefix for every message written to standard error.
constexpr const char* kProgram = "PortRelayService";
constexpr const char* kServiceName = "PortRelay";

// Writes the reason to standard error and passes the Windows code through unchanged as the exit
// code.
int fail(const std::string& text, uint32_t code) {
    testbed::complain(kProgram, text);
    return static_cast<int>(code);
}

// Holds either the parsed arguments or an exit code whose reason has already been reported.
// args[0] is the command itself and is dropped before parsing.
std::variant<bridge::InstallArguments, int> checked(const std::vector<std::string>& args) {
    auto parsed = bridge::parseInstallArguments({args.begin() + 1, args.end()});
    if (auto* refused = std::get_if<std::string>(&parsed)) {
        return fail(*refused, ERROR_INVALID_PARAMETER);
    }
    return std::get<bridge::InstallArguments>(parsed);
}

// Reads the template beside the settings file and writes installedSettings() of it in the settings
// file's place. A template that cannot be read ends with that read's error code.
int configure(const bridge::InstallArguments& args) {
    platform::Win32Files files;
    const std::string templatePath = platform::joinPath(args.folder, bridge::kSettingsTemplate);
    const std::string settingsPath = platform::joinPath(args.folder, bridge::kSettingsFile);
    auto templateText = files.readFile(templatePath);
    if (!templateText) {
        return fail("cannot read " + templatePath + ": " + testbed::errorText(templateText.code()),
                    templateText.code());
    }
    // Writes to a ".new" file first and then replaces the settings with it, so a failed write
    // leaves the old PortRelay.ini as it was. The ".new" file is removed after either step fails.
    const std::string next = settingsPath + ".new";
    platform::Status written =
        files.writeFile(next, bridge::installedSettings(*templateText, args));
    if (written) {
        written = files.replaceFile(next, settingsPath);
    }
    if (!written) {
        (void)files.removeFile(next);
        return fail("cannot write " + settingsPath + ": " + testbed::errorText(written.code()),
                    written.code());
    }
    return 0;
}

// Refuses a folder that normalInstallFolder() turns into empty text, then a folder without
// PortRelayService.exe. Both checks come before touching the service manager, because the
// registered command line points at that program.
int install(const std::string& folderArgument) {
    const std::string folder = bridge::normalInstallFolder(folderArgument);
    if (folder.empty()) {
        return fail("\"" + folderArgument + "\" is not an install folder", ERROR_INVALID_PARAMETER);
    }
    const std::string program = platform::joinPath(folder, "PortRelayService.exe");
    platform::Win32Files files;
    if (!files.exists(program)) {
        return fail(program + " is missing", ERROR_FILE_NOT_FOUND);
    }
    platform::Win32Services services;
    platform::Win32Clock clock;
    const std::string commandLine =
        bridge::serviceCommandLine(folder, "PortRelayService.exe", "/service");
    auto installed =
        bridge::installService(services, clock, kServiceName, commandLine, bridge::kServiceWaitMs);
    // An existing service gets its own message pointing at the uninstall script. Any other failure
    // is reported as the service not starting.
    if (installed.code() == ERROR_SERVICE_EXISTS) {
        return fail("the service PortRelay is installed already; run uninstallService.cmd first",
                    installed.code());
    }
    if (!installed) {
        return fail("the service PortRelay did not start: " + testbed::errorText(installed.code()),
                    installed.code());
    }
    return 0;
}

// A failure to stop or delete the service exits with the error code from removeService().
int uninstall() {
    platform::Win32Services services;
    platform::Win32Clock clock;
    auto removed = bridge::removeService(services, clock, kServiceName, bridge::kServiceWaitMs);
    if (!removed) {
        return fail("cannot remove the service PortRelay: " + testbed::errorText(removed.code()),
                    removed.code());
    }
    return 0;
}

int usage() {
    return fail(
        "usage: PortRelayService.exe /service | /check FOLDER PHYSICAL BRIDGE CASH SPEED | "
        "/configure FOLDER PHYSICAL BRIDGE CASH SPEED | /install FOLDER | /uninstall",
        ERROR_INVALID_PARAMETER);
}

// /service and /uninstall must stand alone, and /install takes exactly one folder. The argument
// count of /check and /configure is left to parseInstallArguments(). Anything else prints the
// usage and exits with ERROR_INVALID_PARAMETER.
int run() {
    const std::vector<std::string> args = testbed::programArguments();
    const std::string command = args.empty() ? std::string() : args.front();
    if (command == "/service" && args.size() == 1) {
        // The service's result becomes the program's exit code.
        return static_cast<int>(bridge::runBridgeService());
    }
    if (command == "/check" || command == "/configure") {
        auto parsed = checked(args);
        if (auto* code = std::get_if<int>(&parsed)) {
            return *code;
        }
        // /check runs the same parsing as /configure and stops there, so the install script can
        // test its arguments before anything is written.
        return command == "/check" ? 0 : configure(std::get<bridge::InstallArguments>(parsed));
    }
    if (command == "/install" && args.size() == 2) {
        return install(args[1]);
    }
    if (command == "/uninstall" && args.size() == 1) {
        return uninstall();
    }
    return usage();
}

}  // namespace

// Any exception, such as a failed allocation, is reported as out of memory with
// ERROR_NOT_ENOUGH_MEMORY.
int wmain() {
    try {
        return run();
    } catch (...) {
        return fail("out of memory", ERROR_NOT_ENOUGH_MEMORY);
    }
}
