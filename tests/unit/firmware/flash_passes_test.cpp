// FlashFirmware's passes over the serial-port map when the printer's own port fails.

#include <gtest/gtest.h>

#include <algorithm>

#include "installer/firmware/flash_firmware.h"
#include "tests/unit/firmware/firmware_fixture.h"

namespace {

using emulator::LoaderConfig;
using emulator::PrinterConfig;
using fwtest::FirmwareTest;

size_t count(const std::vector<std::string>& list, const std::string& item) {
    return static_cast<size_t>(std::count(list.begin(), list.end(), item));
}

TEST_F(FirmwareTest, UsbPrinterBackUnderAnotherNameIsFlashedThereOnTheNextPass) {
    PrinterConfig config;  // COM firmware at 57600
    LoaderConfig loaderConfig;
    loaderConfig.usb = true;
    auto& printer = addPrinter("COM4", config, loaderConfig);
    ports.attach("COM1", nullptr);
    listPorts({{"\\Device\\Serial0", "COM1"}, {"\\Device\\USBSER000", "COM4"}});
    printer.loader.setRestartObserver([&] {
        ports.detach("COM4");
        ports.attach("COM9", &printer.printer);
        listPorts({{"\\Device\\USBSER000", "COM9"}});
    });
    const std::string image = fwtest::makeImage(1000, 0x05);
    addImage(image);

    ASSERT_TRUE(FlashFirmware(task(), kOstraImage, "COM4", 0));

    EXPECT_EQ(printer.loader.flash(), fwtest::padded(image));
    // COM4 vanished under the restart; COM1 is silent; COM9 has the loader.
    EXPECT_EQ(errorLines(), (std::vector<std::string>{"Error write port 3", "Error read port 5"}));
    EXPECT_EQ(printer.loader.restarts(), 1u);
    EXPECT_TRUE(sink.hasStatus("Начало обновления по USB"));
    const auto attempts = ports.openAttempts();
    ASSERT_FALSE(attempts.empty());
    EXPECT_EQ(attempts.back(), "\\\\.\\COM9");
    // Opened, then reopened twice for each RESTART at 115200 and at 57600: one pass.
    EXPECT_EQ(count(attempts, "\\\\.\\COM1"), 5u);
}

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

    EXPECT_FALSE(FlashFirmware(task(), kOstraImage, "COM4", 3));

    EXPECT_EQ(errorLines(), (std::vector<std::string>{"Error flash writing 21", "Error read port 5",
                                                      "Error flash writing 21", "Error read port 5",
                                                      "Error flash writing 21", "Error read port 5",
                                                      "Error flash writing 21"}));
    EXPECT_EQ(printer.loader.erases(), 4u);
    const std::string loading = "status Загрузка " + ShippedImagePath(task(), kOstraImage) + " по ";
    EXPECT_EQ(count(sink.events, loading + "COM4 19200"), 4u);
    EXPECT_EQ(count(sink.events, loading + "COM1 19200"), 3u);
}

TEST_F(FirmwareTest, FirstPortFailingWithAMapThatCannotBeOpenedEndsWithFalse) {
    for (const bool refused : {false, true}) {
        SCOPED_TRACE(refused ? "map refused" : "no map");
        fakes::FakeRegistry& registry = test.registry;
        if (refused) {
            listPorts({{"\\Device\\Serial0", "COM1"}});
            registry.refuseOpen(platform::RegRoot::LocalMachine, kSerialCommKey, 5);
        }
        ports.attach("COM4", nullptr);
        addImage(fwtest::makeImage(1000, 0x05));
        const size_t opened = ports.openAttempts().size();

        EXPECT_FALSE(FlashFirmware(task(), kOstraImage, "COM4", 0));

        EXPECT_EQ(errorLines().back(), "Error read port 5");
        // Only COM4 was tried: the open, then the four reopenings.
        EXPECT_EQ(ports.openAttempts().size(), opened + 5);
    }
}

TEST_F(FirmwareTest, MissingImageFailsEveryAttemptWithoutOpeningAPort) {
    PrinterConfig config;
    LoaderConfig loaderConfig;
    loaderConfig.startInLoader = true;
    addPrinter("COM4", config, loaderConfig);
    listPorts({{"\\Device\\Serial0", "COM1"}, {"\\Device\\USBSER000", "COM4"}});

    EXPECT_FALSE(FlashFirmware(task(), kOstraImage, "COM4", 0));

    const std::string missing =
        "status Ошибка при открытии файла: " + ShippedImagePath(task(), kOstraImage);
    EXPECT_EQ(count(sink.events, missing), 7u);  // the port given, then three passes over two
    EXPECT_TRUE(ports.openAttempts().empty());
}

}  // namespace
