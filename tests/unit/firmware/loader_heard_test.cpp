// A printer left in its loader takes the search's ENQ for its DEVICE TYPE message and answers ACK
// and its device type: the search knows it for a loader right there. The restore then writes at
// the speed an update of a printer found as usual writes at.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "installer/device/device.h"
#include "installer/device/device_tables.h"
#include "installer/firmware/loader_restore.h"
#include "installer/services/printer_search.h"
#include "tests/unit/firmware/firmware_fixture.h"

namespace {

using fwtest::FirmwareTest;

// A printer in its loader listening at this speed, its firmware at 57600 once it runs again.
emulator::LoaderConfig loaderAt(uint32_t speed, bool usb) {
    emulator::LoaderConfig config;
    config.startInLoader = true;
    config.startSpeed = speed;
    config.usb = usb;
    config.deviceType = 0x05;
    config.flashedVersion = {{"665", "4", "32"}};
    return config;
}

struct HeardRow {
    const char* name;
    const char* device;  // the loader's value name in the serial-port map
    bool usb;            // SYNC answered with 08
    uint32_t speed;      // where the loader listens
    const char* connectionType;
    uint32_t speedIndex;
};

class LoaderHeard : public FirmwareTest, public ::testing::WithParamInterface<HeardRow> {};

TEST_P(LoaderHeard, TheSearchNamesTheLoaderAndAsksItNoQuery) {
    const HeardRow& row = GetParam();
    auto& printer = addPrinter("COM3", {}, loaderAt(row.speed, row.usb));
    listPorts({{row.device, "COM3"}});
    Device device(task());
    const uint64_t start = clock.monotonicMs();

    EXPECT_EQ(searchPrinter(device.context(), device).end, SearchEnd::NotFound);

    EXPECT_FALSE(device.found);
    ASSERT_TRUE(device.waitingLoader) << "the loader's answer was not recognised";
    EXPECT_EQ(device.waitingLoader->port, ComPort(3));
    EXPECT_EQ(device.waitingLoader->connectionType, row.connectionType);
    EXPECT_EQ(device.waitingLoader->deviceType, 0x05);
    EXPECT_EQ(device.waitingLoader->speedIndex, row.speedIndex);
    EXPECT_EQ(countLog(std::string("Loader waiting on COM3 (") + row.connectionType +
                       "), device type 0x05"),
              1u);
    EXPECT_EQ(countLog("Получение информации о модели устройства"), 0u)
        << "the loader was sent the model query";
    EXPECT_LT(clock.monotonicMs() - start, 30'000u) << "the model query's time limit was waited";
    EXPECT_EQ(printer.loader.names(), std::vector<std::string>{"DEVICE TYPE"});
}

INSTANTIATE_TEST_SUITE_P(
    Table, LoaderHeard,
    ::testing::Values(HeardRow{"ComAfterPowerUp", "\\Device\\Serial0", false, 19200, "COM", 3},
                      HeardRow{"UsbAfterPowerUp", "\\Device\\USBSER000", true, 19200, "USB", 3},
                      HeardRow{"ComLeftAtTheUpdatesSpeed", "\\Device\\Serial0", false, 57600, "COM",
                               0},
                      HeardRow{"UsbLeftAt115200", "\\Device\\USBSER000", true, 115200, "USB", 1}),
    [](const auto& info) { return std::string(info.param.name); });

// Firmware that still has an answer on its way sends that answer's frame right after its ACK to
// ENQ: the frame's STX is no loader's device type.
TEST_F(FirmwareTest, AnAnswerFrameAfterTheAckIsFirmwareNotALoader) {
    emulator::PrinterConfig config;
    config.faults.afterEnqReply = std::string(
        "\x02!0200\x1c"
        "3\x03"
        "00",
        11);
    addPrinter("COM3", config);
    listPorts({{"\\Device\\Serial0", "COM3"}});
    Device device(task());

    EXPECT_EQ(searchPrinter(device.context(), device).end, SearchEnd::Ok);

    EXPECT_TRUE(device.found);
    EXPECT_FALSE(device.waitingLoader);
    EXPECT_EQ(device.modelCode, 3);
    EXPECT_EQ(countLog("Loader waiting on COM3 (COM), device type 0x02"), 0u);
}

// --- the restore's speed ---

struct SpeedRow {
    const char* name;
    uint32_t listening;  // the loader's speed when found
    bool takesSetSpeed;  // the loader acknowledges SET SPEED
    uint32_t blocksAt;   // the line speed of every block
};

class RestoreSpeed : public FirmwareTest, public ::testing::WithParamInterface<SpeedRow> {};

TEST_P(RestoreSpeed, BlocksGoAtTheUsualUpdateSpeedWhenTheLoaderTakesIt) {
    const SpeedRow& row = GetParam();
    emulator::LoaderConfig config = loaderAt(row.listening, false);
    config.faults.ignoreSetSpeed = !row.takesSetSpeed;
    auto& printer = addPrinter("COM3", {}, config);
    listPorts({{"\\Device\\Serial0", "COM3"}});
    const std::string image = fwtest::makeImage(1000, 0x05);
    addImage(image);
    uint32_t index = 0;
    while (kSpeedTable[index] != row.listening) {
        ++index;
    }
    Device device(task());

    const FlashOutcome outcome = RestoreFromLoader(
        task(), device, WaitingLoader{ComPort(3), "COM", 0x05, index}, kOstraImage);

    EXPECT_EQ(outcome.end, FlashEnd::Ok);
    EXPECT_EQ(printer.loader.flash(), fwtest::padded(image));
    size_t blocks = 0;
    for (const auto& message : printer.loader.messages()) {
        if (message.name.rfind("BLOCK", 0) == 0) {
            ++blocks;
            EXPECT_EQ(message.lineSpeed, row.blocksAt) << message.name;
        }
    }
    EXPECT_GT(blocks, 0u);
    EXPECT_EQ(printer.loader.restarts(), 0u) << "RESTART was sent to a waiting loader";
}

INSTANTIATE_TEST_SUITE_P(Table, RestoreSpeed,
                         ::testing::Values(SpeedRow{"FromTheLoadersOwnSpeed", 19200, true, 57600},
                                           SpeedRow{"FromAnotherSpeed", 38400, true, 57600},
                                           SpeedRow{"AlreadyAtIt", 57600, true, 57600},
                                           SpeedRow{"LoaderRefusesTheSwitch", 19200, false, 19200}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
