// Whole flashes through the loader: the printer's memory afterwards equals the image, whichever
// firmware the printer starts in and at whichever speed it was found.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <tuple>

#include "installer/device/device_tables.h"
#include "installer/firmware/flash_firmware.h"
#include "tests/unit/firmware/firmware_fixture.h"

namespace {

using emulator::LoaderConfig;
using emulator::PrinterConfig;
using emulator::Variant;
using fwtest::FirmwareTest;

// Which firmware the printer runs when the update begins, or whether it already waits in its
// loader.
enum class Start { ComFirmware, PppFirmware, InLoader };

// Gives the name used to build the test names below.
std::string startName(Start start) {
    switch (start) {
        case Start::ComFirmware:
            return "ComFirmware";
        case Start::PppFirmware:
            return "PppFirmware";
        case Start::InLoader:
            return "InLoader";
    }
    // Reached only for a value outside the three enumerators.
    return {};
}

// Returns names.size() when the name is absent; tests compare against that to assert absence.
size_t indexOf(const std::vector<std::string>& names, const std::string& name) {
    return static_cast<size_t>(std::find(names.begin(), names.end(), name) - names.begin());
}

class FlashEverySpeed : public FirmwareTest,
                        public ::testing::WithParamInterface<std::tuple<Start, uint32_t>> {};

TEST_P(FlashEverySpeed, MemoryEqualsTheImage) {
    const auto [start, speedIndex] = GetParam();
    // From the tests here, index 0 is 57600, index 2 is 38400 and index 3 is 19200.
    const uint32_t speed = kSpeedTable[speedIndex];
    PrinterConfig config;
    config.baudRate = speed;  // the firmware's speed, or the speed the loader was left at
    config.variant = start == Start::PppFirmware ? Variant::Ppp : Variant::Com;
    LoaderConfig loaderConfig;
    loaderConfig.startInLoader = start == Start::InLoader;
    auto& printer = addPrinter("COM4", config, loaderConfig);
    const std::string image = fwtest::makeImage(1000, 0x05);
    addImage(image);

    const auto started = std::chrono::steady_clock::now();
    // Taken at the first attempt, on the printer's own port.
    ASSERT_EQ(FlashFirmware(task(), kOstraImage, ComPort(4), speedIndex).port, ComPort(4))
        << ::testing::PrintToString(logLines());
    // The waits in the protocol run on the fake clock, so a whole flash takes little real time.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(500));

    EXPECT_EQ(printer.loader.flash(), fwtest::padded(image));
    EXPECT_EQ(printer.loader.finishes(), 1u);
    EXPECT_EQ(printer.loader.erases(), 1u);
    const auto names = printer.loader.names();
    if (start == Start::InLoader) {
        // The loader answers the first SYNC: no RESTART crosses the line.
        ASSERT_FALSE(names.empty());
        EXPECT_EQ(names[0], "SYNC");
        EXPECT_EQ(printer.loader.messages()[0].answer, "\x06");
        // The restart sequence from the default Settings never reached the printer.
        EXPECT_EQ(printer.printer.bytesFromHost().find(Settings().loaderRestart),
                  std::string::npos);
    } else {
        EXPECT_EQ(printer.loader.restarts(), 1u);
    }
    // The speed: none asked for at 19200; else the loader's code and a reopening at that speed.
    const auto setSpeed = std::find_if(names.begin(), names.end(), [](const std::string& n) {
        // rfind with position 0 checks only for a prefix.
        return n.rfind("SET SPEED", 0) == 0;
    });
    // Indexed by speedIndex; index 3, 19200, takes no code.
    const char* codes[] = {"SET SPEED 2", "SET SPEED 3", "SET SPEED 1", ""};
    if (speed == 19200) {
        EXPECT_EQ(setSpeed, names.end());
    } else {
        ASSERT_NE(setSpeed, names.end());
        EXPECT_EQ(*setSpeed, codes[speedIndex]);
    }
    // Every block went at the chosen speed, 10 seconds after BEGIN.
    const auto messages = printer.loader.messages();
    // 1000 bytes make four blocks: three full and one of 232 padded with 0xFF.
    const size_t begin = indexOf(names, "BEGIN");
    ASSERT_LT(begin + 5, names.size());
    EXPECT_EQ(
        (std::vector<std::string>(names.begin() + begin, names.end())),
        (std::vector<std::string>{"BEGIN", "BLOCK 0", "BLOCK 1", "BLOCK 2", "BLOCK 3", "FINISH"}));
    // The 10-second gap is measured on the fake clock, from BEGIN to the first block.
    EXPECT_EQ(messages[begin + 1].atMs - messages[begin].atMs, 10000u);
    for (size_t i = begin; i < messages.size(); ++i) {
        EXPECT_EQ(messages[i].lineSpeed, speed) << messages[i].name;
    }
    EXPECT_EQ(sink.events.back(), "status Обновление успешно завершено!");
}

INSTANTIATE_TEST_SUITE_P(StartsAndSpeeds, FlashEverySpeed,
                         ::testing::Combine(::testing::Values(Start::ComFirmware,
                                                              Start::PppFirmware, Start::InLoader),
                                            ::testing::Values(0u, 1u, 2u, 3u)),
                         [](const auto& info) {
                             // Test names look like ComFirmware_57600.
                             return startName(std::get<0>(info.param)) + "_" +
                                    std::to_string(kSpeedTable[std::get<1>(info.param)]);
                         });

// Speed index 2 is 38400, the speed the printer's loader waits at on COM12.
TEST_F(FirmwareTest, StatusNamesImagePortAndSpeedAndProgressOnlyGrows) {
    PrinterConfig config;
    config.baudRate = 38400;
    LoaderConfig loaderConfig;
    loaderConfig.startInLoader = true;
    addPrinter("COM12", config, loaderConfig);
    addImage(fwtest::makeImage(1000, 0x05));

    ASSERT_TRUE(FlashFirmware(task(), kOstraImage, ComPort(12), 2).ok());

    EXPECT_EQ(sink.events,
              (std::vector<std::string>{
                  "status Загрузка " + ShippedImagePath(task(), kOstraImage) + " по COM12 38400",
                  "status Установка (обновление) устройства 25%",
                  "progress 25",
                  "status Установка (обновление) устройства 51%",
                  "progress 51",
                  "status Установка (обновление) устройства 76%",
                  "progress 76",
                  "status Установка (обновление) устройства 100%",
                  "progress 100",
                  "status Обновление успешно завершено!",
              }));
}

TEST_F(FirmwareTest, ParameterIsSentBeforeBeginOnlyWhenTheFlagAsksForIt) {
    // 0xFE and 0xFF differ only in bit 0, so the pair shows that only the low bit decides.
    for (const uint8_t flags : {0x00, 0x01, 0xFE, 0xFF}) {
        SCOPED_TRACE("flags " + std::to_string(flags));
        // Each flags value gets its own port: 0, 1, 254 and 255 modulo 7 are 0, 1, 2 and 3, giving
        // COM20 to COM23.
        const ComPort port(static_cast<uint8_t>(20 + flags % 7));
        LoaderConfig loaderConfig;
        loaderConfig.startInLoader = true;
        PrinterConfig config;
        config.baudRate = 19200;
        auto& printer = addPrinter(port.name(), config, loaderConfig);
        const std::string image = fwtest::makeImage(700, 0x05, flags);
        addImage(image);

        ASSERT_TRUE(FlashFirmware(task(), kOstraImage, port, 3).ok());

        const auto names = printer.loader.names();
        // 0A0B0C0D is the default parameter makeImage writes into the trailer.
        const size_t parameter = indexOf(names, "PARAMETER 0A0B0C0D");
        if (flags & 0x01) {
            EXPECT_EQ(parameter + 1, indexOf(names, "BEGIN"));
            EXPECT_EQ(indexOf(names, "DEVICE TYPE") + 1, parameter);
        } else {
            // An absent PARAMETER makes indexOf return names.size().
            EXPECT_EQ(parameter, names.size());
        }
        EXPECT_EQ(printer.loader.flash(), fwtest::padded(image));
    }
}

TEST_F(FirmwareTest, UsbAnswerReopensAtLoaderSpeedAfterThreeSeconds) {
    PrinterConfig config;
    config.baudRate = 19200;
    LoaderConfig loaderConfig;
    loaderConfig.startInLoader = true;
    loaderConfig.usb = true;
    auto& printer = addPrinter("COM6", config, loaderConfig);
    const std::string image = fwtest::makeImage(300, 0x05);
    addImage(image);

    ASSERT_TRUE(FlashFirmware(task(), kOstraImage, ComPort(6), 3).ok());

    EXPECT_TRUE(sink.hasStatus("Начало обновления по USB"));
    // The open and the reopening after the USB answer are both at 19200, the loader's speed.
    EXPECT_EQ(ports.speedsSet("COM6"), (std::vector<uint32_t>{19200, 19200}));
    const auto messages = printer.loader.messages();
    ASSERT_GE(messages.size(), 2u);
    EXPECT_EQ(messages[0].name, "SYNC");
    EXPECT_EQ(messages[0].answer, "\x08");
    EXPECT_EQ(messages[1].name, "DEVICE TYPE");
    // The 3-second wait before the reopening shows on the fake clock as the gap between SYNC and
    // DEVICE TYPE.
    EXPECT_EQ(messages[1].atMs - messages[0].atMs, 3000u);
    EXPECT_EQ(printer.loader.flash(), fwtest::padded(image));
}

TEST_F(FirmwareTest, SpeedIndexZeroSwitchesTheLoaderToFiftySevenSixAndReopens) {
    PrinterConfig config;
    config.baudRate = 57600;
    auto& printer = addPrinter("COM4", config);
    addImage(fwtest::makeImage(600, 0x05));

    ASSERT_TRUE(FlashFirmware(task(), kOstraImage, ComPort(4), 0).ok());

    // Found at 57600; RESTART there and at 115200 and 57600 with SYNC at 19200; then SET SPEED 2
    // and the reopening at 57600.
    EXPECT_EQ(ports.speedsSet("COM4"), (std::vector<uint32_t>{57600, 115200, 19200, 57600}));
    const auto names = printer.loader.names();
    // SYNC comes twice: once to reach the loader, and once again after the reopening at the new
    // speed.
    EXPECT_EQ((std::vector<std::string>(names.begin(), names.begin() + 4)),
              (std::vector<std::string>{"RESTART", "SYNC", "SET SPEED 2", "SYNC"}));
}

TEST_F(FirmwareTest, LoaderThatIgnoresSetSpeedIsServedAtTheSpeedInUse) {
    PrinterConfig config;
    config.baudRate = 57600;
    LoaderConfig loaderConfig;
    loaderConfig.faults.ignoreSetSpeed = true;
    auto& printer = addPrinter("COM4", config, loaderConfig);
    const std::string image = fwtest::makeImage(1000, 0x05);
    addImage(image);

    ASSERT_TRUE(FlashFirmware(task(), kOstraImage, ComPort(4), 0).ok());

    // No reopening at 57600 follows, because the loader never acknowledged the speed change.
    EXPECT_EQ(ports.speedsSet("COM4"), (std::vector<uint32_t>{57600, 115200, 19200}));
    for (const auto& m : printer.loader.messages()) {
        EXPECT_EQ(m.lineSpeed, 19200u) << m.name;
    }
    EXPECT_EQ(printer.loader.flash(), fwtest::padded(image));
}

TEST_F(FirmwareTest, FinishWithoutAnAnswerIsSuccess) {
    // The printer may restart into its new firmware at once.
    PrinterConfig config;
    config.baudRate = 19200;
    LoaderConfig loaderConfig;
    loaderConfig.startInLoader = true;
    auto& printer = addPrinter("COM4", config, loaderConfig);
    addImage(fwtest::makeImage(300, 0x05));
    // On FINISH, what the printer has pending is discarded, so FINISH goes unanswered.
    printer.loader.setMessageObserver([&](const emulator::LoaderMessage& m) {
        if (m.name == "FINISH") {
            printer.printer.discardDue();
        }
    });

    EXPECT_TRUE(FlashFirmware(task(), kOstraImage, ComPort(4), 3).ok());
}

}  // namespace
