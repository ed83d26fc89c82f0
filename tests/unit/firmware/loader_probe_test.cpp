// The search for a printer left in its loader: which ports it asks, what it takes as a loader and
// that it never orders a running printer into its loader.

#include <algorithm>
#include <string>
#include <vector>

#include "installer/device/device.h"
#include "installer/device/device_tables.h"
#include "installer/firmware/loader_probe.h"
#include "installer/firmware/loader_restore.h"
#include "installer/services/printer_search.h"
#include "tests/unit/firmware/firmware_fixture.h"

namespace {

using fwtest::FirmwareTest;

// A printer that powered up in its loader at 19200 after an update was cut off.
emulator::LoaderConfig waitingLoader(uint8_t deviceType, bool usb = false) {
    emulator::LoaderConfig config;
    config.startInLoader = true;
    config.startSpeed = 19200;
    config.deviceType = deviceType;
    config.usb = usb;
    return config;
}

emulator::PrinterConfig silentPrinter() {
    emulator::PrinterConfig config;
    config.faults.silent = true;
    return config;
}

// What the line carried to the loader before the probe.
enum class Before {
    Nothing,
    // The search for the firmware: ENQ at each speed, the loader's DEVICE TYPE answer taken as
    // ACK, a model query frame left half-read, and its 30-second wait.
    Search,
    // A frame's first bytes a moment ago: the loader is still inside that message.
    PartialMessage,
};

struct ProbeRow {
    const char* name;
    const char* device;  // the loader's value name in the serial-port map
    bool usb;            // the loader answers SYNC with 08
    Before before;
    uint32_t workers;  // scanWorkers
    const char* connectionType;
};

class LoaderProbe : public FirmwareTest, public ::testing::WithParamInterface<ProbeRow> {};

// Three ports, the loader on the second: found there, with its device type, and asked nothing
// but SYNC and DEVICE TYPE.
TEST_P(LoaderProbe, FindsTheLoaderOnTheSecondOfThreePorts) {
    const ProbeRow& row = GetParam();
    parts.settings.scanWorkers = row.workers;
    addPrinter("COM1", silentPrinter());
    auto& loader = addPrinter("COM3", {}, waitingLoader(0x05, row.usb));
    addPrinter("COM5", silentPrinter());
    listPorts({{"\\Device\\Serial0", "COM1"}, {row.device, "COM3"}, {"\\Device\\Serial2", "COM5"}});
    if (row.before == Before::Search) {
        Device device(task());
        ASSERT_EQ(searchPrinter(device.context(), device).end, SearchEnd::NotFound);
        ASSERT_FALSE(device.found);
        ASSERT_FALSE(loader.loader.names().empty()) << "the search reached the loader";
    } else if (row.before == Before::PartialMessage) {
        TSerialPort port(ports, clock);
        ASSERT_TRUE(port.OpenPort(3, 19200));
        const uint8_t frameStart[] = {0x02, 'W', 'Q', 'J', 'X', 0x21, 0x02};
        ASSERT_TRUE(port.Write(frameStart, sizeof frameStart));
        port.Close();
    }
    const size_t before = loader.loader.names().size();

    const auto found = FindWaitingLoader(task());

    ASSERT_TRUE(found);
    EXPECT_EQ(found->port, ComPort(3));
    EXPECT_EQ(found->deviceType, 0x05);
    EXPECT_EQ(found->connectionType, row.connectionType);
    const auto names = loader.loader.names();
    ASSERT_GE(names.size(), before + 2);
    EXPECT_EQ(names.back(), "DEVICE TYPE");
    EXPECT_EQ(names[names.size() - 2], "SYNC");
    EXPECT_EQ(loader.loader.restarts(), 0u);
    EXPECT_EQ(loader.loader.erases(), 0u);
    // Once by the probe (the search before it may have heard the loader too).
    EXPECT_EQ(countLog("Loader waiting on COM3 (" + std::string(row.connectionType) +
                       "), device type 0x05"),
              row.before == Before::Search ? 2u : 1u);
    // Each port's lines stay together, in the map's order.
    const auto lines = logLines();
    const auto at = [&](const std::string& line) {
        const auto found = std::find(lines.begin(), lines.end(), line);
        EXPECT_NE(found, lines.end()) << "\"" << line << "\" is not in the log";
        return found - lines.begin();
    };
    const std::string mapType =
        std::string(row.device).find("USBSER") == std::string::npos ? "COM" : "USB";
    EXPECT_LT(at("Loader probe: no loader on COM1"),
              at("Loader probe: COM3, connectType " + mapType));
    EXPECT_LT(
        at("Loader waiting on COM3 (" + std::string(row.connectionType) + "), device type 0x05"),
        at("Loader probe: COM5, connectType COM"));
}

INSTANTIATE_TEST_SUITE_P(
    Table, LoaderProbe,
    ::testing::Values(
        ProbeRow{"SideBySide", "\\Device\\Serial1", false, Before::Nothing, 8, "COM"},
        ProbeRow{"OneAfterAnother", "\\Device\\Serial1", false, Before::Nothing, 1, "COM"},
        ProbeRow{"UsbLoaderAnswersEight", "\\Device\\Serial1", true, Before::Nothing, 8, "USB"},
        ProbeRow{"UsbSerialDevice", "\\Device\\USBSER000", false, Before::Nothing, 8, "USB"},
        ProbeRow{"AfterTheSideBySideSearch", "\\Device\\Serial1", false, Before::Search, 8, "COM"},
        ProbeRow{"AfterTheOneAfterAnotherSearch", "\\Device\\Serial1", false, Before::Search, 1,
                 "COM"},
        // The first SYNC completes nothing; the second, after the quiet wait, is understood.
        ProbeRow{"WhileTheLoaderIsInsideAMessage", "\\Device\\Serial1", false,
                 Before::PartialMessage, 8, "COM"}),
    [](const ::testing::TestParamInfo<ProbeRow>& info) { return info.param.name; });

// What kind of line the loader is on.
enum class Line {
    Com,        // a serial port; the loader answers SYNC with ACK
    UsbReady,   // the loader answers SYNC with 08
    UsbSerial,  // a USB serial device in the map ("USBSER"); the loader answers ACK
};

struct SpeedRow {
    uint32_t speed;  // the loader listens at this speed
    Line line;
};

class WaitingLoaderAtAnySpeed : public FirmwareTest,
                                public ::testing::WithParamInterface<SpeedRow> {};

// The PC's side of an update was cut off: the loader still listens at the speed the update set.
// The probe finds it at that speed, and the restore writes the image there.
TEST_P(WaitingLoaderAtAnySpeed, IsFoundAtItsSpeedAndRestored) {
    const SpeedRow& row = GetParam();
    addPrinter("COM1", silentPrinter());
    emulator::LoaderConfig loaderConfig = waitingLoader(0x05, row.line == Line::UsbReady);
    loaderConfig.startSpeed = row.speed;
    loaderConfig.flashedVersion = {"665", "4", "32"};
    auto& printer = addPrinter("COM3", {}, loaderConfig);
    // A second printer of the same family, running its firmware.
    auto& other = addPrinter("COM5");
    listPorts({{"\\Device\\Serial0", "COM1"},
               {row.line == Line::UsbSerial ? "\\Device\\USBSER000" : "\\Device\\Serial1", "COM3"},
               {"\\Device\\Serial2", "COM5"}});
    const std::string image = fwtest::makeImage(1000, 0x05);
    addImage(image);

    const auto found = FindWaitingLoader(task());

    ASSERT_TRUE(found) << "no loader found at " << row.speed;
    EXPECT_EQ(found->port, ComPort(3));
    EXPECT_EQ(found->deviceType, 0x05);
    EXPECT_EQ(found->connectionType, row.line == Line::Com ? "COM" : "USB");
    ASSERT_LT(found->speedIndex, kSpeedTable.size());
    EXPECT_EQ(kSpeedTable[found->speedIndex], row.speed);
    EXPECT_EQ(countLog("Loader probe: COM3 answered at " + std::to_string(row.speed)),
              row.speed == 19200 ? 0u : 1u);
    EXPECT_EQ(printer.loader.erases(), 0u);

    const auto chosen = ImageForLoader(task(), found->deviceType);
    ASSERT_TRUE(chosen);
    Device device(task());
    EXPECT_EQ(RestoreFromLoader(task(), device, *found, *chosen).end, FlashEnd::Ok);

    EXPECT_EQ(printer.loader.flash(), fwtest::padded(image));
    EXPECT_EQ(printer.loader.restarts(), 0u) << "a waiting loader is never sent RESTART";
    EXPECT_TRUE(device.found);
    EXPECT_EQ(device.VersionText(), "665.4.32");
    EXPECT_EQ(other.loader.restarts(), 0u);
    EXPECT_TRUE(other.printer.exchanges().empty()) << "the second printer was asked nothing";
}

std::vector<SpeedRow> speedRows() {
    std::vector<SpeedRow> rows;
    for (const uint32_t speed : kSpeedTable) {
        for (const Line line : {Line::Com, Line::UsbReady, Line::UsbSerial}) {
            rows.push_back({speed, line});
        }
    }
    return rows;
}

std::string speedRowName(const ::testing::TestParamInfo<SpeedRow>& info) {
    const char* lines[] = {"Com", "UsbReady", "UsbSerial"};
    return "At" + std::to_string(info.param.speed) + lines[static_cast<int>(info.param.line)];
}

INSTANTIATE_TEST_SUITE_P(SpeedByLine, WaitingLoaderAtAnySpeed, ::testing::ValuesIn(speedRows()),
                         speedRowName);

TEST_F(FirmwareTest, ARunningPrinterIsNeverOrderedIntoItsLoader) {
    auto& printer = addPrinter("COM3");  // COM firmware with a loader behind RESTART
    listPorts({{"\\Device\\Serial0", "COM3"}});

    EXPECT_FALSE(FindWaitingLoader(task()));

    EXPECT_EQ(printer.loader.restarts(), 0u);
    EXPECT_FALSE(printer.loader.inLoader());
    EXPECT_EQ(countLog("Loader probe: no loader on COM3"), 1u);
    EXPECT_EQ(countLog("Loader probe: no loader waiting"), 1u);
}

TEST_F(FirmwareTest, TheBridgesOwnPortsAreNotProbed) {
    test.system.setWindowsFolder("C:\\Windows");
    test.files.addFile("C:\\PortRelay\\PortRelay.ini",
                       "virtual_port_out=COM11\r\ncash_virtual_port_out=com12\r\n");
    addPrinter("COM3", {}, waitingLoader(0x04));
    addPrinter("COM11", {}, waitingLoader(0x05));
    addPrinter("COM12", {}, waitingLoader(0x05));
    listPorts({{"\\Device\\RelayPair_COM11", "COM11"},
               {"\\Device\\RelayPair_COM12", "COM12"},
               {"\\Device\\Serial0", "COM3"}});

    const auto found = FindWaitingLoader(task());

    ASSERT_TRUE(found);
    EXPECT_EQ(found->port, ComPort(3));
    EXPECT_EQ(found->deviceType, 0x04);
    for (const auto& path : ports.openAttempts()) {
        EXPECT_EQ(path.find("COM1"), std::string::npos) << path << " was opened";
    }
    EXPECT_EQ(countLog("Loader probe: COM12 is the bridge's own port, not probed"), 1u);
}

}  // namespace
