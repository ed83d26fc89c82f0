// The RESTART bytes and the NAK bound as settings, and the RESTART bytes on the line.

#include <gtest/gtest.h>

#include <map>

#include "installer/firmware/flash_firmware.h"
#include "tests/unit/firmware/firmware_fixture.h"

namespace {

using emulator::LoaderConfig;
using emulator::PrinterConfig;
using fwtest::FirmwareTest;

// Settings are built through the same lookup the environment uses; a name missing from the map
// answers nullopt, so only the given overrides differ from the defaults.
Settings fromMap(const std::map<std::string, std::string>& values) {
    return Settings::fromEnvironment([&](const std::string& name) -> std::optional<std::string> {
        auto it = values.find(name);
        return it == values.end() ? std::nullopt : std::optional<std::string>(it->second);
    });
}

// The default RESTART is six bytes: a zero byte, then five bytes in 0x20–0x7E. It must equal the
// emulated loader's default, so a default installer restarts a default printer.
TEST(RestartSettingTest, DefaultIsAZeroByteAndFivePrintableCharactersThePrinterKnows) {
    const std::string restart = Settings().loaderRestart;
    ASSERT_EQ(restart.size(), 6u);
    EXPECT_EQ(restart[0], '\0');
    for (size_t i = 1; i < restart.size(); ++i) {
        EXPECT_TRUE(restart[i] >= 0x20 && restart[i] <= 0x7E) << "byte " << i;
    }
    EXPECT_EQ(restart, emulator::LoaderConfig().restart);
}

TEST(RestartSettingTest, OverrideIsFivePrintableAsciiCharactersOrIgnored) {
    const std::string byDefault = Settings().loaderRestart;
    // Each row pairs an override with the loaderRestart it must produce. Five printable characters
    // get the zero byte put in front. Any other length, an embedded zero byte, a control byte,
    // 0x7F or a byte above 0x7E keeps the default.
    const struct {
        const char* name;
        std::string value;
        std::string expected;
    } rows[] = {
        {"five letters", "ABCDE", std::string("\0ABCDE", 6)},
        {"digits, space and punctuation", "1 ~?!",
         std::string("\0"
                     "1 ~?!",
                     6)},
        {"four", "ABCD", byDefault},
        {"six", "ABCDEF", byDefault},
        {"empty", "", byDefault},
        {"with the zero byte", std::string("\0ABCD", 5), byDefault},
        {"control character", "AB\tDE", byDefault},
        {"delete",
         "AB\x7F"
         "DE",
         byDefault},
        {"not ASCII",
         "\xD0\x96"
         "BCD",
         byDefault},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(fromMap({{"VELMORA_LOADER_RESTART", row.value}}).loaderRestart, row.expected)
            << row.name;
    }
}

// The NAK bound defaults to 3. A numeric override replaces it, zero included, and text that is not
// a number keeps 3.
TEST(RestartSettingTest, NakBoundOverride) {
    EXPECT_EQ(Settings().loaderNakRestarts, 3u);
    EXPECT_EQ(fromMap({{"VELMORA_LOADER_NAK_RESTARTS", "10"}}).loaderNakRestarts, 10u);
    EXPECT_EQ(fromMap({{"VELMORA_LOADER_NAK_RESTARTS", "0"}}).loaderNakRestarts, 0u);
    EXPECT_EQ(fromMap({{"VELMORA_LOADER_NAK_RESTARTS", "ten"}}).loaderNakRestarts, 3u);
}

// The printer restarts only when the bytes it receives match its own RESTART. In the mismatched
// row the flash fails with no restart counted, yet the installer's bytes still appear in what the
// host sent: they were sent and ignored.
TEST_F(FirmwareTest, PrinterRestartsOnlyOnTheBytesItKnows) {
    const struct {
        const char* name;
        std::string installer;
        std::string printer;
        bool flashed;
    } rows[] = {
        {"defaults", Settings().loaderRestart, LoaderConfig().restart, true},
        {"both set alike", std::string("\0QWERT", 6), std::string("\0QWERT", 6), true},
        {"installer differs", std::string("\0QWERT", 6), LoaderConfig().restart, false},
    };
    // Each row gets its own port, COM10, COM11 and COM12, so it flashes a printer that no earlier
    // row has touched.
    int port = 10;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string name = "COM" + std::to_string(port++);
        PrinterConfig config;
        config.baudRate = 19200;
        LoaderConfig loaderConfig;
        loaderConfig.restart = row.printer;
        auto& printer = addPrinter(name, config, loaderConfig);
        addImage(fwtest::makeImage(500, 0x05));
        Settings settings;
        settings.loaderRestart = row.installer;

        EXPECT_EQ(FlashOnPort(task(settings), shipped(), *ComPort::fromName(name), 3).ok(),
                  row.flashed);

        // A successful flash restarts the printer exactly once; a refused RESTART leaves the count
        // at zero.
        EXPECT_EQ(printer.loader.restarts(), row.flashed ? 1u : 0u);
        EXPECT_NE(printer.printer.bytesFromHost().find(row.installer), std::string::npos);
    }
}

}  // namespace
