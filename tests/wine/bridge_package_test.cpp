// The bridge package of the installer's payload, for real under wine: unpacked into a folder, its
// install.cmd run through cmd.exe with the five arguments, the "PortRelay" service relaying
// between the virtual printer on the physical port and the cash side of a virtual port pair,
// then stopped and uninstalled. scripts/wine_tests.sh provides the ports:
// VELMORA_TEST_RELAY_PRINTER_COM (the printer), VELMORA_TEST_BRIDGE_PORT and
// VELMORA_TEST_CASH_PORT (the two ends of a socat pair listed in the serial-port map).

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "installer/device/device.h"
#include "platform/win32/win32_clock.h"
#include "platform/win32/win32_files.h"
#include "platform/win32/win32_processes.h"
#include "platform/win32/win32_registry.h"
#include "platform/win32/win32_serial.h"
#include "platform/win32/win32_services.h"
#include "platform/win32/win32_text.h"
#include "platform/zip/zip_extract.h"
#include "platform/zip/zip_reader.h"
#include "testbed/bridge/service_setup.h"
#include "testbed/bridge/settings_text.h"
#include "tests/fakes/fake_platform.h"
#include "tests/wine/wine_test_util.h"

namespace {

using platform::win32::toWide;
namespace svc = platform::svc;

constexpr const char* kServiceKey = "SYSTEM\\CurrentControlSet\\Services\\PortRelay";
constexpr const char* kSerialPortMap = "HARDWARE\\DEVICEMAP\\SERIALCOMM";

std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

std::string systemFolder() {
    wchar_t folder[MAX_PATH] = {};
    GetSystemDirectoryW(folder, MAX_PATH);
    return platform::win32::fromWide(folder);
}

// The bytes of the payload built into the installer next to the tests.
std::string installerPayload() {
    const std::string exe = winetest::ownFolder() + "\\..\\VelmoraInstaller.exe";
    HMODULE module = LoadLibraryExW(toWide(exe).c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    if (!module) {
        return {};
    }
    std::string bytes;
    if (HRSRC found = FindResourceW(module, L"INSTALL_PACKAGES", MAKEINTRESOURCEW(10))) {
        if (HGLOBAL loaded = LoadResource(module, found)) {
            bytes.assign(static_cast<const char*>(LockResource(loaded)),
                         SizeofResource(module, found));
        }
    }
    FreeLibrary(module);
    return bytes;
}

// The script's lines that are "pause" between blanks become "timeout 5".
std::string withoutPauses(const std::string& script) {
    std::string result;
    size_t start = 0;
    while (start < script.size()) {
        size_t end = script.find("\r\n", start);
        end = end == std::string::npos ? script.size() : end;
        std::string line = script.substr(start, end - start);
        const size_t first = line.find_first_not_of(" \t");
        const size_t last = line.find_last_not_of(" \t");
        if (first != std::string::npos && line.substr(first, last - first + 1) == "pause") {
            line = "timeout 5";
        }
        result += line + "\r\n";
        start = end + 2;
    }
    return result;
}

class BridgePackageTest : public ::testing::Test {
protected:
    BridgePackageTest() {
        device.useSerialPorts(serial);
        device.useClock(clock);
        device.useText(text);
    }

    void SetUp() override {
        printerPort = environment("VELMORA_TEST_RELAY_PRINTER_COM");
        bridgePort = environment("VELMORA_TEST_BRIDGE_PORT");
        cashPort = environment("VELMORA_TEST_CASH_PORT");
        if (printerPort.empty() || bridgePort.empty() || cashPort.empty()) {
            GTEST_SKIP() << "VELMORA_TEST_RELAY_PRINTER_COM, VELMORA_TEST_BRIDGE_PORT and "
                            "VELMORA_TEST_CASH_PORT are not set; scripts/wine_tests.sh sets them";
        }
        auto service = openService();
        ASSERT_FALSE(service.ok()) << "a PortRelay service is registered before the test";
        folder = winetest::tempFolder() + "\\velmora-bridge-" + winetest::uniqueSuffix();
    }

    // Whatever a failed test left: the service (which holds the printer's port) and the folder.
    void TearDown() override {
        if (!folder.empty()) {
            (void)bridge::removeService(services, clock, "PortRelay", 30000);
            (void)files.removeTree(folder);
        }
    }

    platform::Result<std::unique_ptr<platform::Service>> openService() {
        auto manager = services.openManager(svc::kManagerAllAccess);
        if (!manager) {
            return manager.status();
        }
        return (*manager)->openService("PortRelay", svc::kServiceAllAccess);
    }

    // The exit code of a program run the way the installer runs it, or ~0 when it did not end.
    uint32_t run(const std::string& application, const std::string& arguments) {
        platform::ProcessLaunch launch;
        launch.application = application;
        launch.commandLine = application + " " + arguments;
        launch.waitMs = 120000;
        auto outcome = processes.create(launch);
        EXPECT_TRUE(outcome.ok()) << application << ": code " << outcome.code();
        return outcome && outcome->exited ? outcome->exitCode : ~0u;
    }

    std::string settings() { return files.readFile(folder + "\\PortRelay.ini").valueOr(""); }
    std::string bridgeLog() { return files.readFile(folder + "\\PortRelay.log").valueOr(""); }

    // Waits up to 20 s for the running bridge to record its findings.
    bool awaitRunningSettings() {
        for (int i = 0; i < 200; ++i) {
            if (bridge::settingValue(settings(), "fiscal_ip_address=")) {
                return true;
            }
            Sleep(100);
        }
        return false;
    }

    bool listed(const std::string& port) {
        auto key = registry.openKey(platform::RegRoot::LocalMachine, kSerialPortMap,
                                    platform::RegAccess::Read, false);
        if (!key) {
            return false;
        }
        auto values = (*key)->values();
        return values && std::any_of(values->begin(), values->end(), [&](const auto& value) {
                   return value.isString() && value.text() == port;
               });
    }

    bool running(const std::string& exeName) {
        auto entries = processes.snapshot();
        return entries && std::any_of(entries->begin(), entries->end(),
                                      [&](const auto& entry) { return entry.exeName == exeName; });
    }

    // Identifies the printer on the port: the model and firmware the virtual printer serves.
    void expectPrinterOn(const std::string& port) {
        Device probe(device.platform(), nullptr);
        ASSERT_TRUE(probe.ProbePort(port, "COM")) << "no printer answers on " << port;
        EXPECT_EQ(probe.modelCode, 3);
        EXPECT_EQ(probe.VersionText(), "565.1.0");
    }

    platform::Win32Clock clock;
    platform::Win32Text text;
    platform::Win32SerialPorts serial;
    platform::Win32Files files;
    platform::Win32Registry registry;
    platform::Win32Services services;
    platform::Win32Processes processes;
    fakes::FakePlatform device;
    std::string printerPort;
    std::string bridgePort;
    std::string cashPort;
    std::string folder;
};

TEST_F(BridgePackageTest, InstallRelaysThePrinterToTheCashPortAndUninstallRemovesIt) {
    // Unpacked as the installer does: the package's entries into the install folder.
    auto payload = platform::zip::ZipReader::open(installerPayload());
    ASSERT_TRUE(payload.ok()) << "the installer's payload";
    auto package = payload->read("Setup/PortRelay.zip");
    ASSERT_TRUE(package.ok()) << "Setup/PortRelay.zip in the payload";
    auto bridgePackage = platform::zip::ZipReader::open(std::move(*package));
    ASSERT_TRUE(bridgePackage.ok());
    ASSERT_TRUE(platform::zip::extractAll(*bridgePackage, files, folder).ok());

    const std::string arguments = "/C " + folder + "\\install.cmd " + folder + " " + printerPort +
                                  " " + bridgePort + " " + cashPort + " 57600";
    ASSERT_EQ(run(systemFolder() + "\\cmd.exe", arguments), 0u) << arguments;

    // The service: registered for automatic start, its key naming the program in the folder.
    {
        auto service = openService();
        ASSERT_TRUE(service.ok()) << "code " << service.code();
        auto status = (*service)->queryStatus();
        ASSERT_TRUE(status.ok());
        EXPECT_EQ(status->currentState, svc::kStateRunning);
        auto config = (*service)->queryConfig();
        ASSERT_TRUE(config.ok());
        EXPECT_EQ(config->startType, svc::kAutoStart);
    }
    auto key = registry.openKey(platform::RegRoot::LocalMachine, kServiceKey,
                                platform::RegAccess::Read, false);
    ASSERT_TRUE(key.ok());
    EXPECT_EQ((*key)->readValue("ImagePath").value().text(),
              folder + "\\PortRelayService.exe /service");
    key = platform::failure(platform::err::kFileNotFound);  // no handle kept on the key
    EXPECT_TRUE(listed(bridgePort));
    EXPECT_TRUE(listed(cashPort));

    // The settings: the install's at once, the running bridge's soon after.
    const std::string installed = settings();
    EXPECT_EQ(bridge::settingValue(installed, "physical_port="), printerPort);
    EXPECT_EQ(bridge::settingValue(installed, "physical_port_baudrate="), "57600");
    EXPECT_EQ(bridge::settingValue(installed, "virtual_port="), bridgePort);
    EXPECT_EQ(bridge::settingValue(installed, "virtual_port_out="), cashPort);
    EXPECT_EQ(bridge::settingValue(installed, "virtual_port_baudrate="), "57600");
    EXPECT_EQ(bridge::settingValue(installed, "log_level="), "INFO");
    ASSERT_TRUE(awaitRunningSettings()) << settings() << "\nthe bridge's log:\n" << bridgeLog();
    EXPECT_EQ(bridge::settingValue(settings(), "fr_connection_type="), "COM");
    EXPECT_EQ(bridge::settingValue(settings(), "cash_virtual_port_out="), cashPort);
    EXPECT_FALSE(bridge::settingValue(settings(), "fiscal_ip_address=").value_or("").empty());

    // The bridge relays the cash software's requests to the printer. (Wine does not refuse a
    // second open of a serial device, so that the bridge holds the printer's port shows here
    // only through the relay, and its release through the runtime's end.)
    EXPECT_TRUE(running("javaw.exe"));
    expectPrinterOn(cashPort);
    EXPECT_FALSE(HasFailure()) << "the bridge's log:\n" << bridgeLog();

    // Stopped, the service ends the runtime, and with it its hold on the printer's port.
    ASSERT_TRUE(bridge::stopService(services, clock, "PortRelay", 30000));
    EXPECT_FALSE(running("javaw.exe"));
    expectPrinterOn(printerPort);

    // The uninstall script, run as the installer runs it, with its lines "pause" (which wait
    // for a key nobody presses) replaced, removes the service and the driver's ports.
    const std::string script = folder + "\\uninstallService.cmd";
    const std::string original = files.readFile(script).valueOr("");
    EXPECT_NE(original.find("\r\npause\r\n"), std::string::npos);
    ASSERT_TRUE(files.writeFile(script, withoutPauses(original)));
    EXPECT_EQ(run(script, "/S"), 0u);
    for (int i = 0; i < 300 && running("setupc.exe"); ++i) {
        Sleep(100);
    }
    EXPECT_EQ(openService().code(), platform::err::kServiceDoesNotExist);
    EXPECT_FALSE(
        registry
            .openKey(platform::RegRoot::LocalMachine, kServiceKey, platform::RegAccess::Read, false)
            .ok());
    EXPECT_FALSE(listed(bridgePort));
    EXPECT_FALSE(listed(cashPort));
}

}  // namespace
