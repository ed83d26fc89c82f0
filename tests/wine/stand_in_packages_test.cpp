// The stand-in packages of the installer's payload, for real under wine. The bridge package:
// unpacked into a folder, its install.cmd run through cmd.exe with the five arguments, the
// "PortRelay" service relaying between the virtual printer on the physical port and the cash side
// of a virtual port pair, then stopped and uninstalled; scripts/wine_tests.sh provides the ports:
// VELMORA_TEST_RELAY_PRINTER_COM (the printer), VELMORA_TEST_BRIDGE_PORT and
// VELMORA_TEST_CASH_PORT (the two ends of a socat pair listed in the serial-port map). The agent
// and the legacy tool: what the installer starts, ends or runs of them.

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "installer/device/device.h"
#include "installer/device/port_probe.h"
#include "installer/services/service_manager.h"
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
#include "tests/support/test_context.h"
#include "tests/wine/wine_test_util.h"

namespace {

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

// A folder for one package and the real Windows of the prefix.
class PackageTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder = winetest::tempFolder() + "\\velmora-package-" + winetest::uniqueSuffix();
    }

    // Whatever a failed test left: the bridge service, which may hold a printer's port, and the
    // folder.
    void TearDown() override {
        if (ownsBridgeService) {
            (void)bridge::removeService(services, clock, "PortRelay", 30000);
        }
        (void)files.removeTree(folder);
    }

    // For a test that installs the bridge: there is none before it, and the test's is removed
    // after it.
    void takeBridgeService() {
        ASSERT_FALSE(openService("PortRelay").ok())
            << "a PortRelay service is registered before the test";
        ownsBridgeService = true;
    }

    // Unpacks the payload's package (such as "Setup/PortRelay.zip") into the folder, or the given
    // one, as the installer does.
    void unpack(const std::string& name) { unpackInto(name, folder); }
    void unpackInto(const std::string& name, const std::string& target) {
        auto payload = platform::zip::ZipReader::open(winetest::installerPayload());
        ASSERT_TRUE(payload.ok()) << "the installer's payload";
        auto package = payload->read(name);
        ASSERT_TRUE(package.ok()) << name << " in the payload";
        auto reader = platform::zip::ZipReader::open(std::move(*package));
        ASSERT_TRUE(reader.ok()) << name;
        ASSERT_TRUE(platform::zip::extractAll(*reader, files, target).ok()) << name;
    }

    platform::Result<std::unique_ptr<platform::Service>> openService(const std::string& name) {
        auto manager = services.openManager(svc::kManagerAllAccess);
        if (!manager) {
            return manager.status();
        }
        return (*manager)->openService(name, svc::kServiceAllAccess);
    }

    // The exit code of a program run the way the installer runs it (its path, a blank and the
    // arguments; the path quoted when it holds a blank), or ~0 when it did not end.
    uint32_t run(const std::string& application, const std::string& arguments) {
        platform::ProcessLaunch launch;
        launch.application = application;
        launch.commandLine =
            application.find(' ') == std::string::npos ? application : "\"" + application + "\"";
        launch.commandLine += " " + arguments;
        launch.waitMs = 120000;
        auto outcome = processes.create(launch);
        EXPECT_TRUE(outcome.ok()) << application << ": code " << outcome.code();
        return outcome && outcome->exited ? outcome->exitCode : ~0u;
    }

    bool running(const std::string& exeName) {
        auto entries = processes.snapshot();
        return entries && std::any_of(entries->begin(), entries->end(),
                                      [&](const auto& entry) { return entry.exeName == exeName; });
    }

    platform::Win32Clock clock;
    platform::Win32Files files;
    platform::Win32Registry registry;
    platform::Win32Services services;
    platform::Win32Processes processes;
    std::string folder;
    bool ownsBridgeService = false;
};

class BridgePackageTest : public PackageTest {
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
        PackageTest::SetUp();
        ASSERT_NO_FATAL_FAILURE(takeBridgeService());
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

    // Identifies the printer on the port: the model and firmware the virtual printer serves.
    void expectPrinterOn(const std::string& port) {
        Device probe(parts.context(device.platform(), probeLog));
        ASSERT_TRUE(ProbePort(probe, port, "COM")) << "no printer answers on " << port;
        EXPECT_EQ(probe.modelCode, 3);
        EXPECT_EQ(probe.VersionText(), "565.1.0");
    }

    platform::Win32Text text;
    platform::Win32SerialPorts serial;
    fakes::FakePlatform device;
    TLogFile probeLog{device.files, clock, text};  // no file opened: the probe logs nothing
    testsupport::ContextParts parts;
    std::string printerPort;
    std::string bridgePort;
    std::string cashPort;
};

TEST_F(BridgePackageTest, InstallRelaysThePrinterToTheCashPortAndUninstallRemovesIt) {
    // Unpacked as the installer does: the package's entries into the install folder.
    ASSERT_NO_FATAL_FAILURE(unpack("Setup/PortRelay.zip"));

    const std::string arguments = "/C " + folder + "\\install.cmd " + folder + " " + printerPort +
                                  " " + bridgePort + " " + cashPort + " 57600";
    ASSERT_EQ(run(systemFolder() + "\\cmd.exe", arguments), 0u) << arguments;

    // The service: registered for automatic start, its key naming the program in the folder.
    {
        auto service = openService("PortRelay");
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

    // Stopped as the installer stops it, the service ends the runtime, and with it its hold on
    // the printer's port.
    {
        CServiceManager bridgeService(services, clock, "PortRelay", 30000);
        ASSERT_TRUE(bridgeService.openService()) << bridgeService.lastError;
        ASSERT_TRUE(bridgeService.stopService()) << bridgeService.lastError;
    }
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
    EXPECT_EQ(openService("PortRelay").code(), platform::err::kServiceDoesNotExist);
    EXPECT_FALSE(
        registry
            .openKey(platform::RegRoot::LocalMachine, kServiceKey, platform::RegAccess::Read, false)
            .ok());
    EXPECT_FALSE(listed(bridgePort));
    EXPECT_FALSE(listed(cashPort));
}

TEST_F(PackageTest, TheAgentRunsUntilItsProcessIsEnded) {
    ASSERT_NO_FATAL_FAILURE(unpack("Setup/Skylet.zip"));
    EXPECT_TRUE(files.exists(folder + "\\Skylet.jar"));
    EXPECT_TRUE(files.isDirectory(folder + "\\agent\\libs"));

    platform::ProcessLaunch launch;
    launch.application = folder + "\\Skylet.exe";
    launch.commandLine = "\"" + launch.application + "\"";
    launch.waitMs = 2000;
    auto started = processes.create(launch);
    ASSERT_TRUE(started.ok()) << "code " << started.code();
    EXPECT_FALSE(started->exited) << "exit code " << started->exitCode;
    EXPECT_TRUE(running("Skylet.exe"));

    ASSERT_TRUE(processes.terminate(started->pid, 0xFFFFFFF7));
    for (int i = 0; i < 100 && running("Skylet.exe"); ++i) {
        Sleep(100);
    }
    EXPECT_FALSE(running("Skylet.exe"));
}

TEST_F(PackageTest, TheLegacyToolRemovesTheOldServiceAndIsContentWithoutIt) {
    ASSERT_NO_FATAL_FAILURE(unpack("Setup/serbox.zip"));
    {
        auto manager = services.openManager(svc::kManagerAllAccess);
        ASSERT_TRUE(manager.ok());
        auto created = (*manager)->createService(
            "ZentorCommander", "ZentorCommander",
            "\"" + winetest::ownFolder() + "\\test_service.exe\"", svc::kDemandStart);
        ASSERT_TRUE(created.ok()) << "code " << created.code();
        ASSERT_TRUE((*created)->start());
    }
    const std::string tool = folder + "\\serbox.exe";
    EXPECT_EQ(run(tool, "-remove"), 0u);
    EXPECT_EQ(openService("ZentorCommander").code(), platform::err::kServiceDoesNotExist);
    EXPECT_EQ(run(tool, "-remove"), 0u) << "nothing left to remove";
    EXPECT_EQ(run(tool, ""), 87u) << "no command";
}

// The package unpacked in one folder and installed into another: install.cmd copies it there.
// The service's command line quotes a path with a blank. The printer's port does not exist here,
// which the bridge waits out.
TEST_F(PackageTest, InstallCopiesThePackageIntoItsFolderAfterCheckingTheArguments) {
    ASSERT_NO_FATAL_FAILURE(takeBridgeService());
    const std::string package = folder + "\\package";
    const std::string target = folder + "\\Port Relay";
    ASSERT_NO_FATAL_FAILURE(unpackInto("Setup/PortRelay.zip", package));
    const std::string cmd = systemFolder() + "\\cmd.exe";
    const std::string script = "/C " + package + "\\install.cmd \"" + target + "\" ";

    EXPECT_EQ(run(cmd, script + "COM150 COM151 COM151 57600"), 87u) << "the pair's ports are one";
    EXPECT_EQ(run(cmd, script + "COM150 COM151 COM152"), 87u) << "four arguments";
    EXPECT_FALSE(files.exists(target)) << "nothing is copied before the arguments are checked";
    EXPECT_FALSE(openService("PortRelay").ok());

    ASSERT_EQ(run(cmd, script + "COM150 COM151 COM152 115200"), 0u);
    for (const char* name : {"PortRelayService.exe", "PortRelay.jar", "jre\\bin\\javaw.exe",
                             "c0c\\setupc.exe", "c0c\\uninstall.exe", "uninstallService.cmd"}) {
        EXPECT_TRUE(files.exists(target + "\\" + name)) << name;
    }
    const std::string settings = files.readFile(target + "\\PortRelay.ini").valueOr("");
    EXPECT_EQ(bridge::settingValue(settings, "virtual_port_baudrate="), "115200");
    {
        auto service = openService("PortRelay");
        ASSERT_TRUE(service.ok()) << "code " << service.code();
        auto config = (*service)->queryConfig();
        ASSERT_TRUE(config.ok());
        EXPECT_EQ(config->binaryPath, "\"" + target + "\\PortRelayService.exe\" /service");
        EXPECT_EQ((*service)->queryStatus().value().currentState, svc::kStateRunning);
    }

    EXPECT_EQ(run(target + "\\PortRelayService.exe", "/uninstall"), 0u);
    EXPECT_EQ(openService("PortRelay").code(), platform::err::kServiceDoesNotExist);
    EXPECT_FALSE(running("javaw.exe"));
    EXPECT_EQ(run(target + "\\c0c\\setupc.exe", "remove"), 0u);
}

}  // namespace
