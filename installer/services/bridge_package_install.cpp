// PortRelayManager::install: puts the bridge package in front of the printer's port.
#include <algorithm>
#include <vector>

#include "installer/context/shipped_file.h"
#include "installer/device/serial_port.h"
#include "installer/services/bridge_places.h"
#include "installer/services/port_relay_manager.h"
#include "installer/services/run_process.h"
#include "platform/zip/zip_extract.h"
#include "platform/zip/zip_reader.h"

namespace {

constexpr int kFirstVirtualPortNumber = 10;
constexpr int kWantedPortNames = 4;
constexpr int kWantedAddresses = 2;
constexpr const char* kFallbackAddress = "192.168.0.1";

// What install answers when it cannot start: a malformed port number or speed index, or no free
// port names for the virtual pair (the serial-port map cannot be read).
constexpr uint32_t kBadArguments = platform::err::kInvalidParameter;
constexpr uint32_t kNoFreePortNames = platform::err::kFileNotFound;

bool sameName(const std::string& a, const std::string& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        auto up = [](char c) {
            return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
        };
        return up(x) == up(y);
    });
}

bool isPortNumber(const std::string& text) {
    return !text.empty() && text.size() <= 3 &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

bool PortRelayManager::choosePortNames(const std::string& previousVirtualPort) {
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
    // The cash software keeps its port; the bridge's own end must then not take the same name.
    virtualPort = sameName(names[0], previousVirtualPort) ? names[1] : names[0];
    virtualPortOut = previousVirtualPort.empty() ? names[1] : previousVirtualPort;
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
    const auto speed = bridgeSpeedOfIndex(speedIndex);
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
        uninstall();
    }
    if (!choosePortNames(previousVirtualPort)) {
        return kNoFreePortNames;
    }
    chooseAddress(addresses);

    Log("Install PortRelay, подготовка");
    cmdPath = bridgeCommandInterpreter(platform);
    installDir = bridgeInstallFolder(platform);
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

    // Every part is ours: the drive root of the Windows folder, port names we chose and a number.
    const std::string arguments = "/C " + platform::joinPath(installDir, "install.cmd") + " " +
                                  installDir + " COM" + portNumberText + " " + virtualPort + " " +
                                  virtualPortOut + " " + std::to_string(*speed);
    Log("Install PortRelay, run " + arguments);
    const uint32_t boundMs = context_.settings().bridgeInstallScriptTimeoutMs;
    const uint32_t result = runProcess(context_, cmdPath, arguments, boundMs);
    if (result == kProcessWaitTimedOut) {
        Log("Install PortRelay, install.cmd did not end within " + std::to_string(boundMs) + " ms");
    }
    // The script copies and changes files in the folder and may make it anew: its access is
    // set once more, and what inside inherits it takes it. Done after a failed script too, for
    // what that left behind.
    if (auto protectedAgain = files.protectFolder(installDir); !protectedAgain) {
        Log("Install PortRelay, protect " + installDir + " error " +
            std::to_string(protectedAgain.code()));
        return result != 0 ? result : protectedAgain.code();
    }
    return result;
}
