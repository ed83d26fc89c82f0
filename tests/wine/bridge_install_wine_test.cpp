// Wine tier: the bridge stage for real. installBridge unpacks the stand-in PortRelay package of the
// installer's payload into "PortRelay" at the drive root, runs its install.cmd in wine's cmd.exe
// and leaves the "PortRelay" service running; a second stage uninstalls the first bridge and
// installs it again; the test's end uninstalls it the way the stage does. The printer's port
// comes from scripts/wine_tests.sh (VELMORA_TEST_RELAY_PRINTER_COM, VELMORA_TEST_CASH_PORT).

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "installer/context/bridge_places.h"
#include "installer/context/shipped_file.h"
#include "installer/device/bridge_settings.h"
#include "installer/services/agent_update.h"
#include "installer/services/bridge_install.h"
#include "installer/services/jar_version_check.h"
#include "installer/services/port_relay_manager.h"
#include "platform/win32/wide.h"
#include "platform/zip/zip_reader.h"
#include "tests/fakes/fake_resources.h"
#include "tests/support/test_context.h"
#include "tests/wine/wine_test_util.h"

namespace {

std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// A package out of the payload built into the installer next to the tests ("Setup/NAME").
std::string payloadPackage(const std::string& name) {
    auto payload = platform::zip::ZipReader::open(winetest::installerPayload());
    if (!payload) {
        return {};
    }
    auto package = payload->read("Setup/" + name);
    return package ? std::move(*package) : std::string();
}

// Nothing is probed: the stage records its fallback address.
class NoAddresses : public FreeAddressSearch {
public:
    bool findFreeAddresses(std::vector<std::string>&, int) override { return false; }
};

class BridgeInstallWineTest : public ::testing::Test {
protected:
    void SetUp() override {
        printerPort = environment("VELMORA_TEST_RELAY_PRINTER_COM");
        cashPort = environment("VELMORA_TEST_CASH_PORT");
        if (printerPort.size() < 4 || cashPort.empty()) {
            GTEST_SKIP() << "VELMORA_TEST_RELAY_PRINTER_COM and VELMORA_TEST_CASH_PORT are not "
                            "set; scripts/wine_tests.sh sets them";
        }
        ASSERT_FALSE(manager().installed) << "a PortRelay bridge is installed before the test";
        work = winetest::tempFolder() + "\\velmora-bridge-" + winetest::uniqueSuffix();
        parts.workspace = testsupport::ContextParts::workspaceAt(work);
        auto& files = native.platform().files();
        ASSERT_TRUE(files.createDirectories(parts.workspace.setupFolder));
        for (const char* name : {"PortRelay.zip", "Skylet.zip"}) {
            const std::string package = payloadPackage(name);
            ASSERT_FALSE(package.empty()) << name << " in the installer's payload";
            ASSERT_TRUE(files.writeFile(parts.workspace.setupFolder + "\\" + name, package));
        }
        ASSERT_TRUE(log.open(work + "\\Velmora Installer.log"));
        // The stages check each package against the program's own payload: here the installer's.
        resources.put(kPayloadResource, winetest::installerPayload());
        owns = true;
    }

    void TearDown() override {
        if (owns) {
            PortRelayManager bridge(context());
            if (bridge.installed) {
                EXPECT_EQ(bridge.uninstall().end, BridgeUninstallEnd::Ok) << logText();
            }
            log.close();
            (void)native.platform().files().removeTree(work);
        }
    }

    OperationContext context() { return parts.context(platform, log); }
    PortRelayManager manager() { return PortRelayManager(context()); }
    std::string logText() {
        return native.platform().files().readFile(work + "\\Velmora Installer.log").valueOr("");
    }
    bool serviceRunning() {
        PortRelayManager bridge(context());
        return bridge.openService() && bridge.status.currentState == platform::svc::kStateRunning;
    }

    platform::NativePlatform native;
    fakes::FakeResources resources;
    // The real system with the installer's payload in place of this program's resources.
    const platform::Platform& real = native.platform();
    platform::Platform platform{real.registry(),    real.services(), real.processes(),
                                real.serialPorts(), real.http(),     real.net(),
                                real.sockets(),     real.clock(),    real.text(),
                                real.files(),       real.system(),   resources};
    TLogFile log{native.platform().files(), native.platform().clock(), native.platform().text()};
    testsupport::ContextParts parts;
    NoAddresses addresses;
    std::string printerPort;
    std::string cashPort;
    std::string work;
    bool owns = false;
};

TEST_F(BridgeInstallWineTest, InstallsTheStandInBridgeAndASecondInstallReplacesIt) {
    const std::string portNumber = printerPort.substr(3);
    const BridgeInstallOutcome first = installBridge(context(), portNumber, 0, cashPort, addresses);
    ASSERT_EQ(first.end, BridgeInstallEnd::Ok) << first.code << "\n" << logText();
    EXPECT_EQ(first.port, ComPort::fromName(printerPort));
    EXPECT_TRUE(manager().installed);
    EXPECT_TRUE(serviceRunning());
    const std::string installDir = bridgeInstallFolder(native.platform());
    EXPECT_EQ(bridgeSettingsPath(native.platform()), installDir + "\\PortRelay.ini");
    EXPECT_EQ(readPhysicalPort(native.platform()), printerPort);
    EXPECT_EQ(readVirtualPortOut(native.platform()), cashPort);
    EXPECT_EQ(readBridgeKey(native.platform(), "physical_port_baudrate="), "57600");

    // The second stage removes the first bridge completely before it installs again.
    ASSERT_TRUE(installBridge(context(), portNumber, 1, cashPort, addresses).ok()) << logText();
    const std::string text = logText();
    for (const std::string& line :
         {std::string("Uninstall PortRelay"), std::string("kill process"),
          "Uninstall PortRelay, Delete " + installDir, std::string("Uninstall PortRelay done")}) {
        EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
    }
    EXPECT_TRUE(serviceRunning());
    EXPECT_EQ(readBridgeKey(native.platform(), "physical_port_baudrate="), "115200");

    // Uninstalled as the stage does it: service, key and folder gone.
    PortRelayManager bridge(context());
    ASSERT_EQ(bridge.uninstall().end, BridgeUninstallEnd::Ok) << logText();
    EXPECT_FALSE(manager().installed);
    EXPECT_FALSE(manager().openService());
    EXPECT_FALSE(native.platform().files().exists(installDir));
}

// The agent package unpacked over the installed bridge's service folder: both installed
// components then declare the shipped versions.
TEST_F(BridgeInstallWineTest, TheAgentIsUnpackedOverTheServiceFolderAndIsThenCurrent) {
    ASSERT_TRUE(installBridge(context(), printerPort.substr(3), 0, cashPort, addresses).ok())
        << logText();
    EXPECT_TRUE(isJarVersionCurrent(context(), kBridgeJar)) << logText();
    EXPECT_FALSE(isJarVersionCurrent(context(), kAgentJar)) << "no agent before its update";

    const AgentUpdateOutcome agent = updateAgent(context());
    ASSERT_EQ(agent.end, AgentUpdateEnd::Ok) << agent.code << "\n" << logText();
    EXPECT_TRUE(isJarVersionCurrent(context(), kAgentJar)) << logText();
    EXPECT_TRUE(
        native.platform().files().exists(bridgeInstallFolder(native.platform()) + "\\Skylet.exe"));
}

}  // namespace
