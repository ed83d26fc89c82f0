// The stand-in bridge's settings file: what install.cmd and the running bridge write, read back
// with the installer's own readers.

#include "testbed/bridge/settings_text.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "installer/device/bridge_settings.h"
#include "tests/fakes/fake_platform.h"
#include "velmora_test_paths.h"

namespace {

using bridge::installedSettings;
using bridge::settingValue;
using bridge::withSettings;

// Read in binary mode so that the template's CRLF line ends come through unchanged.
std::string packageTemplate() {
    std::ifstream in(VELMORA_SOURCE_DIR "/testbed/bridge/package/PortRelay.template.ini",
                     std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Fields in order: install folder, physical port, virtual port, outgoing virtual port, baud rate.
// The baud rate is written twice, once for the physical port and once for the virtual port.
const bridge::InstallArguments kInstall = {"C:\\PortRelay", "COM3", "COM10", "COM11", 38400};

TEST(BridgeSettingsText, InstallAppendsThePortSettingsInOrderBelowTheTemplate) {
    // A template that lacks a final line end gets a CRLF before the appended lines, and each
    // appended line ends in CRLF, including log_level=INFO.
    EXPECT_EQ(installedSettings("# bridge\r\nkeep=1", kInstall),
              "# bridge\r\nkeep=1\r\n"
              "physical_port=COM3\r\n"
              "physical_port_baudrate=38400\r\n"
              "virtual_port=COM10\r\n"
              "virtual_port_out=COM11\r\n"
              "virtual_port_baudrate=38400\r\n"
              "log_level=INFO\r\n");
    // An empty template gets no leading blank line; 20 is the length of "physical_port=COM3\r\n".
    EXPECT_EQ(installedSettings("", kInstall).substr(0, 20), "physical_port=COM3\r\n");
}

TEST(BridgeSettingsText, TheInstallersReadersFindWhatInstallAndTheRunningBridgeWrote) {
    fakes::FakePlatform test;
    const std::string path = bridgeSettingsPath(test.platform());
    const std::string installed = installedSettings(packageTemplate(), kInstall);
    test.files.addFile(path, installed);
    // Before the bridge runs, only the install's keys are there.
    EXPECT_EQ(readPhysicalPort(test.platform()), "COM3");
    EXPECT_EQ(readVirtualPortOut(test.platform()), "COM11");
    EXPECT_EQ(readConnectionType(test.platform()), "");
    EXPECT_EQ(readCashVirtualPortOut(test.platform()), "");
    EXPECT_EQ(readFiscalIpAddress(test.platform()), "");

    // Adds the three keys the running bridge writes, on top of what the install wrote.
    test.files.addFile(path, withSettings(installed, {{bridge::kConnectionType, "COM"},
                                                      {bridge::kCashVirtualPortOut, "COM11"},
                                                      {bridge::kFiscalIpAddress, "127.0.0.2"}}));
    EXPECT_EQ(readPhysicalPort(test.platform()), "COM3");
    EXPECT_EQ(readVirtualPortOut(test.platform()), "COM11");
    EXPECT_EQ(readConnectionType(test.platform()), "COM");
    EXPECT_EQ(readCashVirtualPortOut(test.platform()), "COM11");
    EXPECT_EQ(readFiscalIpAddress(test.platform()), "127.0.0.2");
}

TEST(BridgeSettingsText, SettingsReplaceTheirFirstLineDropLaterOnesAndAppendTheRest) {
    const std::string text =
        "# cash_virtual_port_out is written by the bridge\n"
        "fr_connection_type=USB\r\n"
        "virtual_port_out=COM11\n"
        "fr_connection_type=COM\r\n"
        "last=1";
    // All line ends become CRLF. The comment line names a key but does not start with "key=", so
    // it stays. The first fr_connection_type line takes the new value and the later one is
    // dropped. The absent key is appended after "last=1", which gains its own CRLF.
    EXPECT_EQ(
        withSettings(text, {{"fr_connection_type=", "COM"}, {"cash_virtual_port_out=", "COM7"}}),
        "# cash_virtual_port_out is written by the bridge\r\n"
        "fr_connection_type=COM\r\n"
        "virtual_port_out=COM11\r\n"
        "last=1\r\n"
        "cash_virtual_port_out=COM7\r\n");
}

TEST(BridgeSettingsText, AValueIsReadFromTheLineThatBeginsWithItsKey) {
    const std::string text =
        "#physical_port=COM1\r\ncash_virtual_port_out=COM7\r\nvirtual_port_out=COM11\r\n"
        "physical_port= COM3 \r\n";
    // A key counts only at the start of a line, so "#physical_port=COM1" is skipped, and the value
    // is returned untrimmed, as " COM3 " shows.
    EXPECT_EQ(settingValue(text, "virtual_port_out="), "COM11");
    EXPECT_EQ(settingValue(text, "physical_port="), " COM3 ");
    // "virtual_port=" is not a prefix of "virtual_port_out=COM11", so nothing is found.
    EXPECT_FALSE(settingValue(text, "virtual_port="));
}

}  // namespace
