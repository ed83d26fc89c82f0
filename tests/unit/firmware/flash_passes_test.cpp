// FlashFirmware's passes over the serial-port map when the printer's own port fails.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "installer/firmware/flash_firmware.h"
#include "installer/firmware/loader_errors.h"
#include "installer/firmware/printer_ports.h"
#include "tests/unit/firmware/firmware_fixture.h"

namespace {

using emulator::LoaderConfig;
using emulator::PrinterConfig;
using fwtest::FirmwareTest;

// Counts exact matches, used on open paths and sink events.
size_t count(const std::vector<std::string>& list, const std::string& item) {
    return static_cast<size_t>(std::count(list.begin(), list.end(), item));
}

TEST_F(FirmwareTest, UsbPrinterBackUnderAnotherNameIsFlashedThereOnTheNextPass) {
    PrinterConfig config;  // COM firmware at 57600
    LoaderConfig loaderConfig;
    loaderConfig.usb = true;
    auto& printer = addPrinter("COM4", config, loaderConfig);
    // COM1 is attached but silent, so the next pass tries it and gets no answer.
    ports.attach("COM1", nullptr);
    listPorts({{"\\Device\\Serial0", "COM1"}, {"\\Device\\USBSER000", "COM4"}});
    // Runs when the loader restarts. It moves the printer from COM4 to COM9 and rewrites the map
    // to list only COM9, which the next pass reads.
    printer.loader.setRestartObserver([&] {
        ports.detach("COM4");
        ports.attach("COM9", &printer.printer);
        listPorts({{"\\Device\\USBSER000", "COM9"}});
    });
    const std::string image = fwtest::makeImage(1000, 0x05);
    addImage(image);

    EXPECT_EQ(FlashFirmware(task(), kOstraImage, ComPort(4), 0).port, ComPort(9));

    EXPECT_EQ(printer.loader.flash(), fwtest::padded(image));
    // COM4 vanished under the restart; COM1 is silent; COM9 has the loader.
    EXPECT_EQ(countLog(LoaderErrorText(3)), 1u);
    EXPECT_EQ(countLog(LoaderErrorText(5)), 1u);
    // Restarted only once: on COM9 the printer already waits in its loader.
    EXPECT_EQ(printer.loader.restarts(), 1u);
    EXPECT_TRUE(sink.hasStatus("Начало обновления по USB"));
    const auto attempts = ports.openAttempts();
    ASSERT_FALSE(attempts.empty());
    EXPECT_EQ(attempts.back(), "\\\\.\\COM9");
    // Opened, then reopened at each speed of the table in both rounds of SYNCs: one pass.
    EXPECT_EQ(count(attempts, "\\\\.\\COM1"), 9u);
}

TEST_F(FirmwareTest, ASecondPrintersFirmwareOnAnotherPortIsNeverRestarted) {
    const struct {
        const char* name;
        // A fault that makes the flash on COM4 fail, so the passes over the map begin.
        std::function<void(LoaderConfig&)> cut;  // how the update on COM4 fails
        uint32_t secondSpeed;
    } rows[] = {
        {"flash write fails", [](LoaderConfig& c) { c.faults.canBlock = 1; }, 57600},
        {"loader falls silent", [](LoaderConfig& c) { c.faults.silentAfterBlock = 1; }, 57600},
        {"second printer at 19200", [](LoaderConfig& c) { c.faults.canBlock = 1; }, 19200},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        PrinterConfig config;  // the same family: the image fits both
        LoaderConfig loaderConfig;
        row.cut(loaderConfig);
        auto& printer = addPrinter("COM4", config, loaderConfig);
        PrinterConfig secondConfig;
        secondConfig.baudRate = row.secondSpeed;
        // Left at the default loader config, so this printer runs its firmware rather than its
        // loader.
        auto& second = addPrinter("COM5", secondConfig);
        listPorts({{"\\Device\\USBSER000", "COM4"}, {"\\Device\\USBSER001", "COM5"}});
        addImage(fwtest::makeImage(1000, 0x05));

        EXPECT_FALSE(FlashFirmware(task(), kOstraImage, ComPort(4), 0).ok());

        // The printer on COM4 is restarted once, by the first attempt.
        EXPECT_EQ(printer.loader.restarts(), 1u);
        EXPECT_EQ(second.loader.restarts(), 0u);
        // The second printer never entered its loader and got no loader message; its memory was
        // never written.
        EXPECT_FALSE(second.loader.inLoader());
        EXPECT_TRUE(second.loader.messages().empty());
        EXPECT_TRUE(second.loader.flash().empty());
    }
}

TEST_F(FirmwareTest, ALoaderOnAPortThatWasAnotherDevicesBeforeTheFlashIsLeftAlone) {
    // Another printer of the family already waits in its loader on COM5; the update on COM4 fails
    // and the printer stays where it was.
    LoaderConfig loaderConfig;
    loaderConfig.faults.canBlock = 1;
    auto& printer = addPrinter("COM4", {}, loaderConfig);
    LoaderConfig waiting;
    waiting.startInLoader = true;
    auto& second = addPrinter("COM5", {}, waiting);
    listPorts({{"\\Device\\USBSER000", "COM4"}, {"\\Device\\USBSER001", "COM5"}});
    addImage(fwtest::makeImage(1000, 0x05));
    // COM5 belongs to another device from before the flash, so it is handed to
    // FlashFirmwareByDeviceType to be kept out of the passes.
    const std::vector<ComPort> others = PortsOfOtherDevices(task(), ComPort(4));
    ASSERT_EQ(others, std::vector<ComPort>{ComPort(5)});

    EXPECT_FALSE(FlashFirmwareByDeviceType(task(), {kOstraImage}, ComPort(4), 0, others).ok());

    EXPECT_EQ(printer.loader.restarts(), 1u);
    EXPECT_TRUE(second.loader.messages().empty());
    EXPECT_TRUE(second.loader.flash().empty());
}

// The relay's ini names its two ports, one in lower case; both are listed in the map ahead of the
// printer's own port.
TEST_F(FirmwareTest, ThePassesNeverOpenTheBridgesOwnPorts) {
    test.system.setWindowsFolder("C:\\Windows");
    test.files.addFile("C:\\PortRelay\\PortRelay.ini",
                       "virtual_port_out=COM11\r\ncash_virtual_port_out=com12\r\n");
    // The printer restarts into its loader and comes back as COM9; the bridge's ports are listed
    // before it.
    LoaderConfig loaderConfig;
    loaderConfig.usb = true;
    auto& printer = addPrinter("COM4", {}, loaderConfig);
    ports.attach("COM11", nullptr);
    ports.attach("COM12", nullptr);
    listPorts({{"\\Device\\RelayPair_COM11", "COM11"},
               {"\\Device\\RelayPair_COM12", "COM12"},
               {"\\Device\\USBSER000", "COM4"}});
    // The same move as in the USB test above, with the relay's two ports still listed first.
    printer.loader.setRestartObserver([&] {
        ports.detach("COM4");
        ports.attach("COM9", &printer.printer);
        listPorts({{"\\Device\\RelayPair_COM11", "COM11"},
                   {"\\Device\\RelayPair_COM12", "COM12"},
                   {"\\Device\\USBSER000", "COM9"}});
    });
    const std::string image = fwtest::makeImage(1000, 0x05);
    addImage(image);

    ASSERT_TRUE(FlashFirmware(task(), kOstraImage, ComPort(4), 0).ok());

    EXPECT_EQ(printer.loader.flash(), fwtest::padded(image));
    for (const auto& path : ports.openAttempts()) {
        // Searching for "COM1" catches any open of COM11 or COM12.
        EXPECT_EQ(path.find("COM1"), std::string::npos) << path << " was opened";
    }
    EXPECT_EQ(countLog("Flash: COM12 is the bridge's own port, not probed"), 1u);
}

// Speed index 3 is 19200, the speed the loader already waits at.
TEST_F(FirmwareTest, FlashWriteFailureTriesEveryPortInThreePasses) {
    PrinterConfig config;
    config.baudRate = 19200;
    LoaderConfig loaderConfig;
    loaderConfig.startInLoader = true;
    loaderConfig.faults.canBlock = 1;
    auto& printer = addPrinter("COM4", config, loaderConfig);
    ports.attach("COM1", nullptr);
    listPorts({{"\\Device\\Serial0", "COM1"}, {"\\Device\\USBSER000", "COM4"}});
    addImage(fwtest::makeImage(1000, 0x05));

    const FlashResult result = FlashFirmware(task(), kOstraImage, ComPort(4), 3);

    EXPECT_FALSE(result.ok());
    EXPECT_EQ(result.failure, 21) << "COM1's silence tells less than COM4's failed write";
    // COM4 fails on the first attempt and again in each of the three passes, and each failure
    // comes after an erase: four erases in all.
    EXPECT_EQ(printer.loader.erases(), 4u);
    const std::string loading = "status Загрузка " + ShippedImagePath(task(), kOstraImage) + " по ";
    EXPECT_EQ(count(sink.events, loading + "COM4 19200"), 4u);
    // COM1 is tried once per pass; it is not the port given, so it gets no first attempt.
    EXPECT_EQ(count(sink.events, loading + "COM1 19200"), 3u);
}

TEST_F(FirmwareTest, FirstPortFailingWithAMapThatCannotBeOpenedEndsWithFalse) {
    // The map is missing in one round and refuses to open in the other; both must end as a plain
    // failure.
    for (const bool refused : {false, true}) {
        SCOPED_TRACE(refused ? "map refused" : "no map");
        fakes::FakeRegistry& registry = test.registry;
        if (refused) {
            listPorts({{"\\Device\\Serial0", "COM1"}});
            registry.refuseOpen(platform::RegRoot::LocalMachine, kSerialCommKey, 5);
        }
        ports.attach("COM4", nullptr);
        addImage(fwtest::makeImage(1000, 0x05));
        // Taken first because the loop's second round reuses the same ports and their open
        // history.
        const size_t opened = ports.openAttempts().size();

        const FlashResult result = FlashFirmware(task(), kOstraImage, ComPort(4), 0);

        EXPECT_FALSE(result.ok());
        EXPECT_EQ(result.failure, 5);
        // Only COM4 was tried: the open, then the four reopenings.
        EXPECT_EQ(ports.openAttempts().size(), opened + 5);
    }
}

// No image is added, so each attempt fails when it opens the file, before any port is touched.
TEST_F(FirmwareTest, MissingImageFailsEveryAttemptWithoutOpeningAPort) {
    PrinterConfig config;
    LoaderConfig loaderConfig;
    loaderConfig.startInLoader = true;
    addPrinter("COM4", config, loaderConfig);
    listPorts({{"\\Device\\Serial0", "COM1"}, {"\\Device\\USBSER000", "COM4"}});

    EXPECT_FALSE(FlashFirmware(task(), kOstraImage, ComPort(4), 0).ok());

    const std::string missing =
        "status Ошибка при открытии файла: " + ShippedImagePath(task(), kOstraImage);
    EXPECT_EQ(count(sink.events, missing), 7u);  // the port given, then three passes over two
    // A missing image never gets as far as opening a port.
    EXPECT_TRUE(ports.openAttempts().empty());
}

}  // namespace
