// A flash over a real pseudo-terminal through the POSIX serial backend, with the SET SPEED
// exchange and the reopening of the port. The installer's pauses run on a fake clock, the line in
// real time.

#include <gtest/gtest.h>

#include <memory>

#include "installer/firmware/flash_firmware.h"
#include "platform/posix/posix_clock.h"
#include "platform/posix/posix_serial.h"
#include "tests/support/pty_com_port.h"
#include "tests/unit/firmware/firmware_fixture.h"

namespace {

class PtyFlashTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(log.open("firmware.log"));

        emulator::PrinterConfig config;
        config.baudRate = 115200;  // where an earlier attempt left the loader
        printer_ = std::make_unique<emulator::VirtualPrinter>(lineClock_, text, config);
        emulator::LoaderConfig loaderConfig;
        loaderConfig.startInLoader = true;
        loaderConfig.eraseMs = 0;
        loader_ = std::make_unique<emulator::VirtualLoader>(*printer_, loaderConfig);
        ASSERT_NO_FATAL_FAILURE(port_.open(*printer_, "COM7"));
    }

    void TearDown() override {
        port_.close();
        loader_.reset();
    }

    platform::PosixText text;
    platform::PosixClock lineClock_;
    fakes::FakeClock clock;  // the installer's pauses
    platform::PosixSerialPorts serial;
    fakes::FakePlatform test{serial, text, clock};
    TLogFile log{test.files, clock, text};
    testsupport::ContextParts parts;
    std::unique_ptr<emulator::VirtualPrinter> printer_;
    std::unique_ptr<emulator::VirtualLoader> loader_;

private:
    testsupport::PtyComPort port_;
};

TEST_F(PtyFlashTest, ImageReachesTheLoaderAtTheChosenSpeed) {
    const std::string image = fwtest::makeImage(5000, 0x05);
    testsupport::shipPayload(test, parts.workspace, {{ShippedImageMember(kOstraImage), image}});

    ASSERT_TRUE(
        FlashFirmware(parts.context(test.platform(), log), kOstraImage, ComPort(7), 1).ok());

    EXPECT_EQ(loader_->flash(), fwtest::padded(image));
    const auto messages = loader_->messages();
    ASSERT_GE(messages.size(), 3u);
    EXPECT_EQ(messages[0].name, "SYNC");
    EXPECT_EQ(messages[1].name, "SET SPEED 3");
    EXPECT_EQ(messages.back().name, "FINISH");
}

}  // namespace
