// The loader protocol's own pauses on the fake clock: the pauses the installer sleeps, in order.

#include <gtest/gtest.h>

#include <mutex>

#include "installer/firmware/flash_firmware.h"
#include "tests/unit/firmware/firmware_fixture.h"

namespace {

using emulator::LoaderConfig;
using emulator::PrinterConfig;
using fwtest::FirmwareTest;

// The installer's clock: every sleep is recorded, the time is the fake clock's. The virtual ports
// keep the bare fake clock, so their read time-outs are not among the sleeps.
class SleepRecorder : public platform::Clock {
public:
    explicit SleepRecorder(fakes::FakeClock& clock) : clock_(clock) {}
    platform::LocalTime now() override { return clock_.now(); }
    uint64_t monotonicMs() override { return clock_.monotonicMs(); }
    void sleepMs(uint32_t ms) override {
        {
            std::lock_guard lock(mutex_);
            sleeps_.push_back(ms);
        }
        clock_.sleepMs(ms);
    }
    std::vector<uint32_t> sleeps() {
        std::lock_guard lock(mutex_);
        return sleeps_;
    }

private:
    fakes::FakeClock& clock_;
    std::mutex mutex_;
    std::vector<uint32_t> sleeps_;
};

struct PauseRow {
    const char* name;
    uint32_t printerSpeed;
    bool startInLoader;
    bool usb;
    uint32_t speedIndex;
    std::vector<uint32_t> sleeps;
};

class LoaderPauses : public FirmwareTest, public ::testing::WithParamInterface<PauseRow> {};

TEST_P(LoaderPauses, AreSleptInOrder) {
    const PauseRow& row = GetParam();
    SleepRecorder recorder(clock);
    test.useClock(recorder);
    PrinterConfig config;
    config.baudRate = row.printerSpeed;
    LoaderConfig loaderConfig;
    loaderConfig.startInLoader = row.startInLoader;
    loaderConfig.usb = row.usb;
    addPrinter("COM4", config, loaderConfig);
    addImage(fwtest::makeImage(300, 0x05));

    ASSERT_TRUE(FlashOnPort(task(), shipped(), ComPort(4), row.speedIndex).ok());

    EXPECT_EQ(recorder.sleeps(), row.sleeps);
}

INSTANTIATE_TEST_SUITE_P(
    Table, LoaderPauses,
    ::testing::Values(
        // The firmware at 57600 ignores RESTART at 19200 and at 115200; each RESTART way reopens
        // after 1000 ms, waits 100 ms before its SYNC and reopens at 19200 after 1000 ms; BEGIN's
        // erase takes 10 s.
        PauseRow{"RestartWays", 57600, false, false, 3, {1000, 100, 1000, 1000, 100, 1000, 10000}},
        // A USB loader's port comes back after 3000 ms.
        PauseRow{"UsbReopen", 19200, true, true, 3, {3000, 10000}},
        // After SET SPEED the port reopens at the new speed after 1000 ms.
        PauseRow{"SetSpeedReopen", 57600, true, false, 0, {1000, 10000}}),
    [](const ::testing::TestParamInfo<PauseRow>& info) { return info.param.name; });

TEST_F(FirmwareTest, UsbLoaderAnsweringEverySyncWithUsbReadyTakesTheImageAtAnotherSpeed) {
    // Found at 57600: after SET SPEED the loader says it listens with 08 again, as on every SYNC.
    PrinterConfig config;
    config.baudRate = 57600;
    LoaderConfig loaderConfig;
    loaderConfig.usb = true;
    auto& printer = addPrinter("COM4", config, loaderConfig);
    const std::string image = fwtest::makeImage(600, 0x05);
    addImage(image);

    ASSERT_TRUE(FlashOnPort(task(), shipped(), ComPort(4), 0).ok());

    for (const auto& m : printer.loader.messages()) {
        if (m.name == "SYNC") {
            EXPECT_EQ(m.answer, "\x08");
        }
    }
    EXPECT_EQ(printer.loader.flash(), fwtest::padded(image));
}

}  // namespace
