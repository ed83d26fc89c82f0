// What the transfer writes and when it writes nothing: a loader that erases for longer than the
// pause after BEGIN, a block the loader leaves unanswered, and a device type that cannot be read.

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <utility>

#include "installer/firmware/flash_firmware.h"
#include "installer/firmware/loader_errors.h"
#include "tests/unit/firmware/firmware_fixture.h"

namespace {

using emulator::LoaderConfig;
using emulator::PrinterConfig;
using fwtest::FirmwareTest;

// A printer waiting in its loader at 19200 on COM4, and a four-block image of its type.
class TransferTest : public FirmwareTest {
protected:
    Printer& waitingPrinter(LoaderConfig loaderConfig = {}) {
        PrinterConfig config;
        config.baudRate = 19200;
        loaderConfig.startInLoader = true;
        return addPrinter("COM4", config, loaderConfig);
    }

    emulator::VirtualLoader& waitingLoader(LoaderConfig loaderConfig = {}) {
        return waitingPrinter(std::move(loaderConfig)).loader;
    }

    // The time of the last message of this name the loader took.
    static uint64_t lastAt(const emulator::VirtualLoader& loader, const std::string& name) {
        uint64_t at = 0;
        for (const auto& m : loader.messages()) {
            at = m.name == name ? m.atMs : at;
        }
        return at;
    }

    const std::string image = fwtest::makeImage(1000, 0x05);
};

// --- BEGIN: the erase may take longer than the pause ---

struct EraseRow {
    const char* name;
    uint32_t eraseMs;
    bool flashed;
};

void PrintTo(const EraseRow& row, std::ostream* os) {
    *os << row.name;
}

class SlowErase : public TransferTest, public ::testing::WithParamInterface<EraseRow> {};

TEST_P(SlowErase, IsWaitedForUpToTheBoundAndErasedOnce) {
    const EraseRow& row = GetParam();
    LoaderConfig loaderConfig;
    loaderConfig.eraseMs = row.eraseMs;
    auto& loader = waitingLoader(loaderConfig);
    addImage(image);

    const FlashResult result = FlashOnPort(task(), shipped(), ComPort(4), 3);

    EXPECT_EQ(result.ok(), row.flashed);
    EXPECT_EQ(loader.erases(), 1u) << "BEGIN is sent once";
    if (row.flashed) {
        EXPECT_EQ(loader.flash(), fwtest::padded(image));
    } else {
        EXPECT_EQ(result.failure, 18);
        EXPECT_EQ(loader.names().back(), "BEGIN") << "no block follows an unacknowledged BEGIN";
        const uint64_t waited = clock.monotonicMs() - lastAt(loader, "BEGIN");
        EXPECT_GE(waited, parts.settings.loaderEraseLimitMs);
        EXPECT_LE(waited, parts.settings.loaderEraseLimitMs + 1000);
    }
}

INSTANTIATE_TEST_SUITE_P(EraseTimes, SlowErase,
                         ::testing::Values(EraseRow{"WithinThePause", 2000, true},
                                           EraseRow{"JustPastThePause", 10500, true},
                                           EraseRow{"LongerThanElevenSeconds", 12000, true},
                                           EraseRow{"JustWithinTheBound", 59000, true},
                                           EraseRow{"PastTheBound", 61000, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(TransferTest, ASlowEraseIsNotRepeatedOnTheOtherPorts) {
    LoaderConfig loaderConfig;
    loaderConfig.eraseMs = 15000;
    auto& loader = waitingLoader(loaderConfig);
    listPorts({{"\\Device\\Serial0", "COM4"}});
    addImage(image);

    ASSERT_EQ(FlashFirmware(task(), kOstraImage, ComPort(4), 3).port, ComPort(4));

    EXPECT_EQ(loader.erases(), 1u);
    EXPECT_EQ(loader.flash(), fwtest::padded(image));
}

// --- a block the loader leaves unanswered ---

struct SilentBlockRow {
    const char* name;
    uint32_t block;  // from 0, of the image's four
};

void PrintTo(const SilentBlockRow& row, std::ostream* os) {
    *os << row.name;
}

class SilentBlock : public TransferTest, public ::testing::WithParamInterface<SilentBlockRow> {};

// The loader took the block without an answer and without writing it: going on would put every
// later block a place off. The transfer starts again from BEGIN, after a quiet line.
TEST_P(SilentBlock, StartsTheTransferAgainFromBegin) {
    const uint32_t silent = GetParam().block;
    LoaderConfig loaderConfig;
    loaderConfig.faults.silentBlocks = {{silent, 1}};
    auto& loader = waitingLoader(loaderConfig);
    addImage(image);

    ASSERT_TRUE(FlashOnPort(task(), shipped(), ComPort(4), 3).ok());

    EXPECT_EQ(loader.flash(), fwtest::padded(image));
    std::vector<std::string> expected = {"SYNC", "DEVICE TYPE", "BEGIN"};
    for (uint32_t b = 0; b <= silent; ++b) {
        expected.push_back("BLOCK " + std::to_string(b));
    }
    expected.push_back("BEGIN");
    for (uint32_t b = 0; b < 4; ++b) {
        expected.push_back("BLOCK " + std::to_string(b));
    }
    expected.push_back("FINISH");
    EXPECT_EQ(loader.names(), expected);
    // The loader drops what it may still hold of the block before BEGIN comes again.
    const auto messages = loader.messages();
    const size_t again = silent + 4;
    ASSERT_EQ(messages[again].name, "BEGIN");
    EXPECT_GE(messages[again].atMs - messages[again - 1].atMs, parts.settings.loaderQuietMs);
    EXPECT_TRUE(sink.hasStatus("Обновление успешно завершено!"));
}

INSTANTIATE_TEST_SUITE_P(Blocks, SilentBlock,
                         ::testing::Values(SilentBlockRow{"First", 0}, SilentBlockRow{"Middle", 2},
                                           SilentBlockRow{"Last", 3}),
                         [](const auto& info) { return std::string(info.param.name); });

class SilentBlockBound : public TransferTest, public ::testing::WithParamInterface<uint32_t> {};

TEST_P(SilentBlockBound, EndsTheAttemptWithoutFinish) {
    LoaderConfig loaderConfig;
    loaderConfig.faults.silentBlocks = {{1, 1000}};
    auto& loader = waitingLoader(loaderConfig);
    addImage(image);
    Settings settings = parts.settings;
    settings.loaderSilentRestarts = GetParam();

    EXPECT_EQ(FlashOnPort(task(settings), shipped(), ComPort(4), 3).failure, kLoaderSilent);

    EXPECT_EQ(loader.erases(), GetParam() + 1);
    EXPECT_EQ(loader.finishes(), 0u);
    EXPECT_FALSE(sink.hasStatus("Обновление успешно завершено!"));
}

INSTANTIATE_TEST_SUITE_P(Bounds, SilentBlockBound, ::testing::Values(0u, 1u, 3u));

TEST_F(TransferTest, ALoaderLostAfterABlockTakesNoFinish) {
    LoaderConfig loaderConfig;
    loaderConfig.faults.silentAfterBlock = 1;
    auto& loader = waitingLoader(loaderConfig);
    addImage(image);

    EXPECT_EQ(FlashOnPort(task(), shipped(), ComPort(4), 3).failure, 18)
        << "the BEGIN after the unanswered block finds nobody";

    EXPECT_EQ(loader.finishes(), 0u);
}

TEST_F(TransferTest, AnAnswerThatIsNeitherAckNorNakIsNoAcknowledgement) {
    auto& printer = waitingPrinter();
    bool replaced = false;
    printer.loader.setMessageObserver([&](const emulator::LoaderMessage& m) {
        if (m.name == "BLOCK 1" && !replaced) {
            replaced = true;
            printer.printer.discardDue();  // the ACK is lost on the line, noise comes instead
            printer.printer.send("\x7E");
        }
    });
    addImage(image);

    ASSERT_TRUE(FlashOnPort(task(), shipped(), ComPort(4), 3).ok());

    EXPECT_EQ(printer.loader.erases(), 2u);
    EXPECT_EQ(printer.loader.flash(), fwtest::padded(image));
}

// --- DEVICE TYPE ---

struct DeviceTypeRow {
    const char* name;
    bool silent;         // the loader leaves DEVICE TYPE unanswered
    bool readFails;      // the read call of its answer fails
    uint8_t loaderType;  // the type the loader names when it answers
    int failure;         // 0: the image is written
};

void PrintTo(const DeviceTypeRow& row, std::ostream* os) {
    *os << row.name;
}

class DeviceType : public TransferTest, public ::testing::WithParamInterface<DeviceTypeRow> {};

TEST_P(DeviceType, NothingIsErasedBeforeTheTypeIsKnownToFit) {
    const DeviceTypeRow& row = GetParam();
    LoaderConfig loaderConfig;
    loaderConfig.deviceType = row.loaderType;
    loaderConfig.faults.silentDeviceType = row.silent;
    auto& loader = waitingLoader(loaderConfig);
    addImage(image);
    if (row.readFails) {
        faultyPorts.setFault(fwtest::LineFault{fwtest::LineFault::Kind::FailReadAfter, 0x05, 1, 1});
    }

    EXPECT_EQ(FlashOnPort(task(), shipped(), ComPort(4), 3).failure, row.failure);

    if (row.failure != 0) {
        EXPECT_EQ(loader.erases(), 0u);
        EXPECT_TRUE(loader.flash().empty());
    } else {
        EXPECT_EQ(loader.flash(), fwtest::padded(image));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Answers, DeviceType,
    ::testing::Values(DeviceTypeRow{"AnsweredAndFits", false, false, 0x05, 0},
                      DeviceTypeRow{"AnsweredWithAnotherType", false, false, 0x04, 14},
                      DeviceTypeRow{"Silent", true, false, 0x05, kDeviceTypeUnread},
                      // A loader of another family whose answer cannot be read: never written.
                      DeviceTypeRow{"ReadCallFails", false, true, 0x04, kDeviceTypeUnread},
                      DeviceTypeRow{"ReadCallFailsOnALoaderThatWouldFit", false, true, 0x05,
                                    kDeviceTypeUnread}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
