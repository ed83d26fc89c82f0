// Every way one attempt on one port fails, with the number of its one log line, and what the
// loader saw.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <ostream>

#include "installer/firmware/flash_firmware.h"
#include "installer/firmware/loader_errors.h"
#include "installer/firmware/loader_protocol.h"
#include "tests/unit/firmware/firmware_fixture.h"

namespace {

using emulator::LoaderConfig;
using emulator::PrinterConfig;
using fwtest::FirmwareTest;
using fwtest::LineFault;
using Kind = LineFault::Kind;

// How the printer on COM4 meets the attempt. Silent attaches the port with no printer behind it.
// ComFirmware leaves startInLoader off, so the attempt must restart the printer into its loader
// first. InLoader sets startInLoader. UsbInLoader sets both startInLoader and usb.
enum class Start { Silent, ComFirmware, InLoader, UsbInLoader };

// One failing attempt: its expected failure number, how the printer starts, the speed its firmware
// runs at, the speed index handed to FlashOnPort, and an optional fault put on the line. Fields a
// row leaves out keep their defaults: flags 0, no change to the loader config, and begun false.
struct ErrorRow {
    const char* name;
    int failure;  // the number of the attempt's error line
    Start start;
    uint32_t printerSpeed;
    uint32_t speedIndex;
    std::optional<LineFault> fault;
    // Goes into the image trailer through makeImage. The parameter rows set 0x01, the flag bit
    // that makes the parameter go before BEGIN (see
    // ParameterIsSentBeforeBeginOnlyWhenTheFlagAsksForIt).
    uint8_t imageFlags = 0;
    std::function<void(LoaderConfig&)> loader = nullptr;
    // The loader took BEGIN (the transfer had started) when the attempt failed.
    bool begun = false;
};

// The byte value that the SYNC rows pass to LineFault.
constexpr uint8_t kSync = 0x00;

// Rows are in failure-number order. Numbers 11 and 12 are absent because they come from the image
// file, not the line; ImageThatCannotBeHeldOrReadWhole covers them and also the short-image case
// of 14. begun is true only for rows whose fault falls at or after BEGIN's answer.
std::vector<ErrorRow> errorRows() {
    return {
        {"FirstSyncNotWritten", 1, Start::ComFirmware, 57600, 0,
         LineFault{Kind::FailWrite, kSync, 2, 1}},
        {"RestartNotWritten", 2, Start::ComFirmware, 57600, 0,
         LineFault{Kind::FailWrite, kSync, 6, 1}},
        {"SyncAfterRestartAt115200NotWritten", 3, Start::Silent, 57600, 0,
         LineFault{Kind::FailWrite, kSync, 2, 3}},
        {"SyncAfterRestartAt57600NotWritten", 4, Start::Silent, 57600, 0,
         LineFault{Kind::FailWrite, kSync, 2, 5}},
        {"NoLoaderAnswers", 5, Start::Silent, 57600, 0, std::nullopt},
        {"UsbPortDoesNotComeBack", 6, Start::UsbInLoader, 19200, 3,
         LineFault{Kind::FailOpensAfter, kSync, 2, 1}},
        {"SetSpeedNotWritten", 7, Start::InLoader, 19200, 0,
         LineFault{Kind::FailWrite, 0x07, 0, 1}},
        {"PortNotReopenedAtNewSpeed", 8, Start::InLoader, 19200, 0,
         LineFault{Kind::FailOpensAfter, 0x07, 0, 1}},
        {"SyncAtNewSpeedNotWritten", 9, Start::InLoader, 57600, 0,
         LineFault{Kind::FailWrite, kSync, 2, 2}},
        {"SyncAtNewSpeedNotAnswered", 10, Start::InLoader, 57600, 0,
         LineFault{Kind::FailReadAfter, kSync, 2, 2}},
        {"DeviceTypeNotWritten", 13, Start::InLoader, 19200, 3,
         LineFault{Kind::FailWrite, 0x05, 0, 1}},
        {"WrongDeviceType", 14, Start::InLoader, 19200, 3, std::nullopt, 0,
         [](LoaderConfig& c) { c.deviceType = 0x04; }},
        {"ParameterNotWritten", 15, Start::InLoader, 19200, 3,
         LineFault{Kind::FailWrite, 0x08, 0, 1}, 0x01},
        {"ParameterNotAnswered", 16, Start::InLoader, 19200, 3,
         LineFault{Kind::FailReadAfter, 0x08, 0, 1}, 0x01},
        {"BeginNotWritten", 17, Start::InLoader, 19200, 3, LineFault{Kind::FailWrite, 0x01, 1, 1}},
        {"BeginNotAnswered", 18, Start::InLoader, 19200, 3,
         LineFault{Kind::FailReadAfter, 0x01, 1, 1}, 0, nullptr, true},
        {"BlockNotWritten", 19, Start::InLoader, 19200, 3, LineFault{Kind::FailWrite, 0x02, 258, 2},
         0, nullptr, true},
        {"BlockAnswerNotRead", 20, Start::InLoader, 19200, 3,
         LineFault{Kind::FailReadAfter, 0x02, 258, 2}, 0, nullptr, true},
        {"FlashWriteFailsAtBlock", 21, Start::InLoader, 19200, 3, std::nullopt, 0,
         [](LoaderConfig& c) { c.faults.canBlock = 1; }, true},
        {"FinishNotWritten", 22, Start::InLoader, 19200, 3, LineFault{Kind::FailWrite, 0x04, 1, 1},
         0, nullptr, true},
        {"FinishAnswerNotRead", 23, Start::InLoader, 19200, 3,
         LineFault{Kind::FailReadAfter, 0x04, 1, 1}, 0, nullptr, true},
        {"FlashWriteFailsAtFinish", 24, Start::InLoader, 19200, 3, std::nullopt, 0,
         [](LoaderConfig& c) { c.faults.canFinish = true; }, true},
    };
}

// Lets gtest show a failing row by its name rather than by the bytes of the struct.
void PrintTo(const ErrorRow& row, std::ostream* os) {
    *os << row.name;
}

class AttemptFails : public FirmwareTest, public ::testing::WithParamInterface<ErrorRow> {};

TEST_P(AttemptFails, WithItsOneLogLine) {
    const ErrorRow& row = GetParam();
    // Block data that starts with the bytes of a message must not trip a fault meant for it.
    addImage(fwtest::makeImage(1000, 0x05, row.imageFlags));
    // Stays null for Silent rows, which have no loader, so the erase check at the end is skipped
    // for them.
    emulator::VirtualLoader* loader = nullptr;
    if (row.start == Start::Silent) {
        // The port exists and opens, but nothing ever answers on it.
        ports.attach("COM4", nullptr);
    } else {
        PrinterConfig config;
        config.baudRate = row.printerSpeed;
        LoaderConfig loaderConfig;
        loaderConfig.startInLoader = row.start != Start::ComFirmware;
        loaderConfig.usb = row.start == Start::UsbInLoader;
        // Only the device-type and flash-write rows change the loader config.
        if (row.loader) {
            row.loader(loaderConfig);
        }
        loader = &addPrinter("COM4", config, loaderConfig).loader;
    }
    // Set after the printer is attached, so the fault applies to this attempt. nullopt leaves the
    // line without faults.
    faultyPorts.setFault(row.fault);

    // A single attempt on a single port; no passes over the serial-port map follow a failure.
    const FlashResult result = FlashOnPort(task(), shipped(), ComPort(4), row.speedIndex);

    EXPECT_FALSE(result.ok());
    EXPECT_EQ(result.failure, row.failure);
    // The failure is logged exactly once, with the text LoaderErrorText gives for its number.
    EXPECT_EQ(countLog(LoaderErrorText(row.failure)), 1u);
    // Every failure path must leave COM4 closed, even when the fault struck mid-transfer.
    EXPECT_FALSE(ports.isOpen("COM4"));
    if (loader) {
        // The loader erases on BEGIN, so a nonzero count shows BEGIN was taken before the failure.
        EXPECT_EQ(loader->erases() > 0, row.begun);
    }
}

// Test names come from the row names, which is why those names are written as plain identifiers.
INSTANTIATE_TEST_SUITE_P(EveryPlace, AttemptFails, ::testing::ValuesIn(errorRows()),
                         [](const auto& info) { return std::string(info.param.name); });

// An image file that claims more than it gives, or more than can be held.
class FakeImage : public FirmwareFile {
public:
    // size is what Size() claims; gives is the total number of bytes Read will ever hand out.
    FakeImage(uint64_t size, size_t gives) : size_(size), gives_(gives) {}
    uint64_t Size() const override { return size_; }
    // Hands out at most gives bytes in total, all 0x05, then returns 0. A claimed size above gives
    // therefore ends in a short read.
    size_t Read(uint8_t* buffer, size_t count) override {
        const size_t n = std::min(count, gives_);
        std::fill(buffer, buffer + n, uint8_t{0x05});
        gives_ -= n;
        return n;
    }

private:
    uint64_t size_;
    size_t gives_;
};

// All rows reuse one printer that waits in its loader. With a 6-byte trailer, 5 bytes are one byte
// short of it, so that row fails like the empty image, with 14.
TEST_F(FirmwareTest, ImageThatCannotBeHeldOrReadWhole) {
    const struct {
        const char* name;
        uint64_t size;
        size_t gives;
        int failure;
    } rows[] = {
        {"too big to hold", ~uint64_t{0}, 0, 11},
        {"shorter than its size", 1000, 999, 12},
        {"empty", 0, 0, 14},
        {"shorter than its trailer", 5, 5, 14},
    };
    PrinterConfig config;
    config.baudRate = 19200;
    LoaderConfig loaderConfig;
    loaderConfig.startInLoader = true;
    auto& printer = addPrinter("COM4", config, loaderConfig);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        printer.printer.discardDue();
        // Counted first because messages accumulate across rows on the same loader.
        const size_t before = printer.loader.messages().size();
        FakeImage image(row.size, row.gives);
        // The port is opened by hand because RunLoaderProtocol takes an open port rather than a
        // port number.
        TSerialPort port(test.platform().serialPorts(), clock);
        ASSERT_TRUE(port.OpenPort(4, 19200));

        EXPECT_EQ(RunLoaderProtocol(task(), image, port, 3).failure, row.failure);

        port.Close();
        // Nothing after SYNC: no device type asked for, nothing erased.
        const auto messages = printer.loader.messages();
        // Exactly one new message, SYNC: the image is checked before the device type is asked for.
        ASSERT_EQ(messages.size(), before + 1);
        EXPECT_EQ(messages.back().name, "SYNC");
    }
}

// With 1000 bytes the image is four 256-byte blocks. Progress is shown only when it rises above
// the last percentage shown, and percentages are truncated: 256/1000 is 25.6, shown as 25;
// 768/1000 is 76.8, shown as 76.
TEST_F(FirmwareTest, NakStartsTheWholeTransferAgainFromBegin) {
    PrinterConfig config;
    config.baudRate = 19200;
    LoaderConfig loaderConfig;
    loaderConfig.startInLoader = true;
    loaderConfig.faults.nakBlocks = {{2, 1}};
    auto& printer = addPrinter("COM4", config, loaderConfig);
    const std::string image = fwtest::makeImage(1000, 0x05);
    addImage(image);

    ASSERT_TRUE(FlashFirmware(task(), kOstraImage, ComPort(4), 3).ok());

    EXPECT_EQ(
        printer.loader.names(),
        (std::vector<std::string>{"SYNC", "DEVICE TYPE", "BEGIN", "BLOCK 0", "BLOCK 1", "BLOCK 2",
                                  "BEGIN", "BLOCK 0", "BLOCK 1", "BLOCK 2", "BLOCK 3", "FINISH"}));
    // The resent blocks leave no trace: memory equals a single clean flash.
    EXPECT_EQ(printer.loader.flash(), fwtest::padded(image));
    // The progress already shown is not shown again.
    EXPECT_EQ(sink.progress, (std::vector<int>{25, 51, 76, 100}));
}

// 65536 bytes are 256 blocks of 256, so each block adds 0.39 %.
TEST_F(FirmwareTest, ProgressZeroIsShownForEveryBlockThatStillRoundsToIt) {
    PrinterConfig config;
    config.baudRate = 19200;
    LoaderConfig loaderConfig;
    loaderConfig.startInLoader = true;
    loaderConfig.faults.nakBlocks = {{3, 1}};
    addPrinter("COM4", config, loaderConfig);
    addImage(fwtest::makeImage(65536, 0x05));

    ASSERT_TRUE(FlashFirmware(task(), kOstraImage, ComPort(4), 3).ok());

    // 256 and 512 bytes of 65536 are both 0 %. After the NAK the first two blocks show 0 % again,
    // and from there the bar climbs anew.
    std::vector<int> expected = {0, 0, 1, 0, 0};
    // From the restart on, each percentage from 1 to 100 appears once.
    for (int p = 1; p <= 100; ++p) {
        expected.push_back(p);
    }
    EXPECT_EQ(sink.progress, expected);
}

// The parameter is Settings::loaderNakRestarts, the number of restarts from BEGIN the attempt
// allows.
class NakBound : public FirmwareTest, public ::testing::WithParamInterface<uint32_t> {};

TEST_P(NakBound, EndlessNaksEndTheAttemptAfterTheBound) {
    PrinterConfig config;
    config.baudRate = 19200;
    LoaderConfig loaderConfig;
    loaderConfig.startInLoader = true;
    // Every block is NAKed, so each transfer restarts from BEGIN until the bound is used up.
    loaderConfig.faults.nakEveryBlock = true;
    auto& printer = addPrinter("COM4", config, loaderConfig);
    addImage(fwtest::makeImage(1000, 0x05));
    // Kept local, it outlives the FlashOnPort call, as task(settings) requires.
    Settings settings;
    settings.loaderNakRestarts = GetParam();

    EXPECT_EQ(FlashOnPort(task(settings), shipped(), ComPort(4), 3).failure, kTooManyNaks);

    // One erase for the first BEGIN plus one for each allowed restart: a bound of 3 gives 4.
    EXPECT_EQ(printer.loader.erases(), GetParam() + 1);
}

INSTANTIATE_TEST_SUITE_P(Bounds, NakBound, ::testing::Values(0u, 1u, 3u));

TEST_F(FirmwareTest, SilentPortAfterAHealthyOneStillFails) {
    // The ACKs of the first port's exchanges are not taken for the second port's answers.
    PrinterConfig config;
    config.baudRate = 19200;
    LoaderConfig loaderConfig;
    loaderConfig.startInLoader = true;
    addPrinter("COM2", config, loaderConfig);
    ports.attach("COM3", nullptr);
    addImage(fwtest::makeImage(1000, 0x05));

    // Leaves COM2's answers behind, which the COM3 attempt must not read as its own.
    ASSERT_TRUE(FlashOnPort(task(), shipped(), ComPort(2), 3).ok());
    // 5 is the failure for a port where no loader answers.
    EXPECT_EQ(FlashOnPort(task(), shipped(), ComPort(3), 3).failure, 5);

    // The four ways: at the speed in use, then RESTART at 115200 and at 57600 with SYNC at 19200.
    EXPECT_EQ(ports.speedsSet("COM3"), (std::vector<uint32_t>{19200, 115200, 19200, 57600, 19200}));
}

// Speed index 0 with a map whose names all fail to parse as COM plus a port number.
TEST_F(FirmwareTest, MapNamesThatAreNotComAndANumberOpenNothing) {
    // The printer's own port is gone; the map offers only names that name no port.
    addImage(fwtest::makeImage(1000, 0x05));
    // COM256 is outside the range of the uint8_t a ComPort holds, and COM-1 has a sign, so neither
    // names a port.
    listPorts({{"\\Device\\Serial0", "COM"},
               {"\\Device\\Serial1", "COMx"},
               {"\\Device\\Serial2", "COM256"},
               {"\\Device\\Serial3", "COM-1"},
               {"\\Device\\Serial4", ""}});
    // COM4 was never attached, so its open fails before any protocol step; failure stays 0.
    const FlashResult result = FlashFirmware(task(), kOstraImage, ComPort(4), 0);
    EXPECT_FALSE(result.ok());
    EXPECT_EQ(result.failure, 0) << "the protocol never ran";
    // The single open is COM4 under its device path; none of the map's names reached an open.
    EXPECT_EQ(ports.openAttempts(), std::vector<std::string>{"\\\\.\\COM4"});
}

}  // namespace
