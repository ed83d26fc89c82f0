// PortRelayManager::install: puts the bridge package in front of the printer's port.
#include <algorithm>
#include <optional>
#include <vector>

#include "installer/context/bridge_places.h"
#include "installer/context/shipped_file.h"
#include "installer/device/device_tables.h"
#include "installer/device/serial_port.h"
#include "installer/services/command_interpreter.h"
#include "installer/services/port_relay_manager.h"
#include "installer/services/protected_folder.h"
#include "installer/services/run_process.h"
#include "platform/zip/zip_extract.h"
#include "platform/zip/zip_reader.h"

namespace {

constexpr int kFirstVirtualPortNumber = 10;
constexpr int kWantedPortNames = 4;
constexpr int kWantedAddresses = 2;
constexpr const char* kFallbackAddress = "192.168.0.1";

// What install answers when it cannot start: a malformed port number or speed index, no free
// port names for the virtual pair (the serial-port map cannot be read), or no command line for
// the install script (the system folder is unknown, or the install folder is no plain path).
constexpr uint32_t kBadArguments = platform::err::kInvalidParameter;
constexpr uint32_t kNoFreePortNames = platform::err::kFileNotFound;
constexpr uint32_t kNoCommandInterpreter = platform::err::kPathNotFound;

bool isDigits(const std::string& text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool isPortNumber(const std::string& text) {
    return !text.empty() && text.size() <= 3 && isDigits(text);
}

// The number of a port name "COM<1 to 3 digits>", letter case ignored as Windows ignores it;
// none for any other text, blanks around it included.
std::optional<int> portNameNumber(const std::string& name) {
    if (name.size() < 4 || name.size() > 6) {
        return std::nullopt;
    }
    std::string prefix = name.substr(0, 3);
    for (char& c : prefix) {
        c = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    }
    const std::string digits = name.substr(3);
    if (prefix != "COM" || !isDigits(digits)) {
        return std::nullopt;
    }
    return std::stoi(digits);
}

}  // namespace

std::string PortRelayManager::keptCashPort(const std::string& previousVirtualPort,
                                           int printerPort) const {
    if (previousVirtualPort.empty()) {
        return {};
    }
    // The name comes from the bridge's settings file, which the bridge writes in a folder that
    // others may write to as well: it reaches the install script's command line only when it is
    // a port name and nothing else.
    const auto number = portNameNumber(previousVirtualPort);
    if (!number) {
        Log("Install PortRelay, previous cash port \"" + previousVirtualPort +
            "\" is not COM and 1 to 3 digits: not kept");
        return {};
    }
    if (*number == printerPort) {
        Log("Install PortRelay, previous cash port " + previousVirtualPort +
            " is the printer's own port: not kept");
        return {};
    }
    return previousVirtualPort;
}

bool PortRelayManager::choosePortNames(const std::string& keptPort) {
    Log("Searching free COM-ports");
    std::vector<std::string> names;
    if (!TSerialPort::FindFreePortNames(context_.platform().registry(), names,
                                        kFirstVirtualPortNumber, kWantedPortNames)) {
        Log("Install PortRelay, no free COM-ports: the serial-port map cannot be read");
        return false;
    }
    for (const auto& name : names) {
        Log(name);
    }
    // The cash software keeps its port; the bridge's own end must then not take the same port.
    const bool firstIsKept =
        !keptPort.empty() && portNameNumber(names[0]) == portNameNumber(keptPort);
    virtualPort = firstIsKept ? names[1] : names[0];
    virtualPortOut = keptPort.empty() ? names[1] : keptPort;
    return true;
}

void PortRelayManager::chooseAddress(FreeAddressSearch& addresses) {
    if (!ipAddress.empty()) {
        return;
    }
    Log("Searching free IP ports");
    std::vector<std::string> found;
    if (addresses.findFreeAddresses(found, kWantedAddresses) && found.size() >= 2) {
        Log(found[1] + " and " + found[0]);
        ipAddress = found[0];
    } else {
        Log("Free IP ports not found");
        ipAddress = kFallbackAddress;
    }
}

uint32_t PortRelayManager::install(const std::string& portNumberText, uint32_t speedIndex,
                                   const std::string& previousVirtualPort,
                                   FreeAddressSearch& addresses) {
    const auto& platform = context_.platform();
    auto& files = platform.files();
    Log("Install PortRelay");
    const auto speed = speedOfIndex(speedIndex);
    if (!isPortNumber(portNumberText) || !speed) {
        Log("Install PortRelay, no such port or speed: COM" + portNumberText + ", speed index " +
            std::to_string(speedIndex));
        return kBadArguments;
    }
    // Read and checked before the installed bridge goes: a package that is not the program's
    // own leaves the computer as it was.
    const std::string packagePath = shippedFilePath(context_.workspace(), kPackage);
    auto package = readShippedFile(platform, context_.workspace(), kPackage);
    if (!package) {
        Log("Install PortRelay, package error " + std::to_string(package.code()) + ": " +
            package.message());
        return package.code();
    }
    if (installed) {
        // The install has always gone on after a failed removal, whose error is in the log: a
        // folder left behind is deleted below, or that delete fails the install.
        (void)uninstall();
    }
    if (!choosePortNames(keptCashPort(previousVirtualPort, std::stoi(portNumberText)))) {
        return kNoFreePortNames;
    }
    chooseAddress(addresses);

    Log("Install PortRelay, подготовка");
    installDir = bridgeInstallFolder(platform);
    // The kept port passed its check, the other names are ours, the folder is the drive root of
    // the Windows folder: the arguments are plain words, and the builder refuses anything else.
    const auto interpreter = bridgeCommandInterpreter(platform);
    const auto arguments =
        commandInterpreterArguments(platform::joinPath(installDir, "install.cmd"),
                                    installDir + " COM" + portNumberText + " " + virtualPort + " " +
                                        virtualPortOut + " " + std::to_string(*speed));
    if (!interpreter || !arguments) {
        Log("Install PortRelay, install.cmd cannot be run: system folder \"" +
            platform.system().systemFolder() + "\", install folder \"" + installDir + "\"");
        return kNoCommandInterpreter;
    }
    cmdPath = *interpreter;
    // What is left of an earlier folder cannot be trusted: it may have been open to every user.
    if (files.exists(installDir) || files.isLink(installDir)) {
        Log("Install PortRelay, Delete " + installDir);
        if (auto removed = files.removeTree(installDir); !removed) {
            Log("Install PortRelay, Delete error " + std::to_string(removed.code()));
            return removed.code();
        }
    }

    // The service runs what is unpacked here as LocalSystem: only administrators may change it.
    // A folder that appeared in its place since the deletion is not taken over.
    Log("Install PortRelay, CreateDirectory " + installDir);
    if (auto created = files.createProtectedFolder(installDir); !created) {
        Log("Install PortRelay, CreateDirectory error " + std::to_string(created.code()));
        return created.code();
    }
    Log("Install PortRelay, ExtractAll " + packagePath);
    platform::zip::ZipStatus extracted;
    if (auto archive = platform::zip::ZipReader::open(std::move(*package))) {
        extracted = platform::zip::extractAll(archive.value(), files, installDir);
    } else {
        extracted = archive.error();
    }
    if (!extracted) {
        Log("Install PortRelay, ExtractAll error " + std::to_string(extracted.code()));
        Log(extracted.message());
        return extracted.code();
    }

    Log("Install PortRelay, run " + *arguments);
    const uint32_t boundMs = context_.settings().bridgeInstallScriptTimeoutMs;
    // The script's own folder is its working folder: a bare name in it is looked up there (a
    // folder of ours) rather than in the installer's, which may be the user's downloads.
    const ProcessRun run = runProcess(context_, cmdPath, *arguments, installDir, boundMs);
    switch (run.end) {
        case ProcessRun::End::StillRunning:
            Log("Install PortRelay, install.cmd did not end within " + std::to_string(boundMs) +
                " ms");
            break;
        case ProcessRun::End::NotStarted:
            Log("Install PortRelay, cmd.exe could not be started, error " +
                std::to_string(run.code));
            break;
        case ProcessRun::End::Exited:
            if (run.code != 0) {
                Log("Install PortRelay, install.cmd ended with exit code " +
                    std::to_string(run.code));
            }
            break;
    }
    // The script copies and changes files in the folder and may make it anew: its access is
    // set once more, and what inside inherits it takes it. Done after a failed script too, for
    // what that left behind.
    if (auto protectedAgain = files.protectFolder(installDir); !protectedAgain) {
        Log("Install PortRelay, protect " + installDir + " error " +
            std::to_string(protectedAgain.code()));
        return run.resultCode() != 0 ? run.resultCode() : protectedAgain.code();
    }
    // Made by this run and administrators' only: later runs know it as such without reading its
    // access back.
    if (auto recorded = recordProtectedFolder(platform); !recorded) {
        Log("Install PortRelay, record " + installDir + " error " +
            std::to_string(recorded.code()));
    }
    return run.resultCode();
}
