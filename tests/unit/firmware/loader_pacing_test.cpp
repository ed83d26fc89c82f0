// The virtual loader's paced line, which the flash benchmark relies on: every byte takes 10 bits
// at the line speed in each direction.

#include <gtest/gtest.h>

#include "installer/firmware/flash_firmware.h"
#include "tests/unit/firmware/firmware_fixture.h"

namespace {

using fwtest::FirmwareTest;

class PacedLine : public FirmwareTest, public ::testing::WithParamInterface<uint32_t> {};

TEST_P(PacedLine, TransferTakesTheLineTimeOfItsBytesAfterTheErasePause) {
    const uint32_t speed = GetParam();
    emulator::PrinterConfig config;
    config.baudRate = speed;
    emulator::LoaderConfig loaderConfig;
    loaderConfig.startInLoader = true;
    loaderConfig.paceLine = true;
    loaderConfig.eraseMs = 0;
    auto& printer = addPrinter("COM4", config, loaderConfig);
    const size_t blocks = 40;
    addImage(fwtest::makeImage(blocks * 256, 0x05));
    const uint32_t index = speed == 19200 ? 3 : speed == 38400 ? 2 : speed == 57600 ? 0 : 1;

    ASSERT_TRUE(FlashFirmware(task(), kOstraImage, ComPort(4), index).ok());

    const auto messages = printer.loader.messages();
    uint64_t begin = 0;
    uint64_t finish = 0;
    for (const auto& m : messages) {
        begin = m.name == "BEGIN" ? m.atMs : begin;
        finish = m.name == "FINISH" ? m.atMs : finish;
    }
    // From BEGIN's arrival to FINISH's: BEGIN's answer, the erase pause, then every block with its
    // answer, and FINISH itself. The clock counts whole milliseconds; rounding must not add up.
    const double lineMs = (2.0 + blocks * 259.0 + 1.0) * 10.0 * 1000.0 / speed;
    const double elapsed = static_cast<double>(finish - begin) - 10000.0;
    EXPECT_NEAR(elapsed, lineMs, 3.0) << "at " << speed;
}

INSTANTIATE_TEST_SUITE_P(Speeds, PacedLine, ::testing::Values(19200u, 38400u, 57600u, 115200u));

}  // namespace
