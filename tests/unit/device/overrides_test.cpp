// Settings read from the environment once reach the operations through the one context: a dropped
// override shows, because the service and the printer below insist on the overridden values.

#include <gtest/gtest.h>

#include <map>

#include "installer/services/printer_search.h"
#include "tests/unit/device/device_fixture.h"

namespace {

using devtest::DeviceTest;

Settings fromVariables(const std::map<std::string, std::string>& variables) {
    return Settings::fromEnvironment([&](const std::string& name) -> std::optional<std::string> {
        auto it = variables.find(name);
        return it == variables.end() ? std::nullopt : std::optional<std::string>(it->second);
    });
}

TEST_F(DeviceTest, EnvironmentOverridesReachTheBridgeStopAndThePrinterLink) {
    parts.settings = fromVariables(
        {{"VELMORA_SERVICE_STOP_TIMEOUT_MS", "1500"}, {"VELMORA_LINK_PASSWORD", "Q7#z"}});
    // A bridge whose service takes the stop and never stops, in front of a printer that takes
    // only the overridden password (any other is answered with an error and identifies nothing).
    test.registry.setString(platform::RegRoot::LocalMachine, kPortRelayServiceKey, "ImagePath",
                            "C:\\PortRelay\\PortRelay.exe");
    test.files.addFile(bridgeSettingsPath(test.platform()),
                       "physical_port=COM3\r\nfr_connection_type=COM\r\n");
    fakes::ServiceScript stuck;
    stuck.neverStops = true;
    stuck.waitHint = 250;
    test.services.addService("PortRelay", stuck);
    emulator::PrinterConfig config;
    config.password = "Q7#z";
    auto& printer = addPrinter("COM3", config);
    Device configured(context());

    const uint64_t start = clock.monotonicMs();
    EXPECT_FALSE(searchPrinterForUpdate(configured.context(), configured).bridgeStopped)
        << "the service never stopped";
    const uint64_t stopped =
        printer.exchanges().empty() ? clock.monotonicMs() : printer.exchanges().front().atMs;

    EXPECT_TRUE(logHas("Stop portRelay 1053"));
    EXPECT_GE(stopped - start, 1500u);
    EXPECT_LT(stopped - start, 1500u + 2000u) << "the stop waited for the default bound";
    EXPECT_TRUE(configured.found) << "the printer refused the password";
    EXPECT_EQ(configured.VersionText(), "565.1.0");
}

}  // namespace
