// The loader's faults that decide what a flash writes, with the host's side played by the test.

#include <gtest/gtest.h>

#include "emulator/loader_mode.h"
#include "emulator/virtual_printer.h"
#include "platform/posix/posix_text.h"
#include "tests/fakes/fake_clock.h"

namespace {

using namespace emulator;

// The same speed is used for the printer's configuration and every exchange, so bytes are never
// refused for speed.
constexpr uint32_t kBaud = 19200;

class VirtualLoaderFaults : public ::testing::Test {
protected:
    // Each call replaces the printer and the loader. loader is declared after printer, so it is
    // destroyed first and never outlives the printer it refers to.
    VirtualLoader& make(LoaderFaults faults) {
        PrinterConfig config;
        config.baudRate = kBaud;
        printer = std::make_unique<VirtualPrinter>(clock, text, config);
        LoaderConfig loaderConfig;
        loaderConfig.startInLoader = true;
        loaderConfig.eraseMs = 0;
        loaderConfig.faults = std::move(faults);
        loader = std::make_unique<VirtualLoader>(*printer, loaderConfig);
        return *loader;
    }

    // Sends bytes and returns what is answered within a second.
    std::string exchange(const std::string& bytes) {
        printer->receive(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), kBaud);
        // The fake clock moves a full second, so any answer that is due has come by the time of
        // the read. At most 16 bytes are read.
        clock.sleepMs(1000);
        uint8_t buffer[16];
        const size_t n = printer->transmit(buffer, sizeof buffer, kBaud);
        return std::string(reinterpret_cast<char*>(buffer), n);
    }

    // BLOCK with 256 bytes of fill and their sum.
    static std::string block(char fill) {
        std::string message(1, '\x02');
        message.append(256, fill);
        // The message is 0x02, then 256 copies of fill, then a zero checksum byte, since 256 times
        // any byte is a multiple of 256.
        message += '\0';  // 256 equal bytes sum to 0 modulo 256
        return message;
    }

    fakes::FakeClock clock;
    platform::PosixText text;
    std::unique_ptr<VirtualPrinter> printer;
    std::unique_ptr<VirtualLoader> loader;
};

TEST_F(VirtualLoaderFaults, ASilentBlockIsNotWrittenAndTheNextTakesItsPlace) {
    LoaderFaults faults;
    // Block 1 goes unanswered once. The next block sent is taken as block 1, so flash holds A then
    // C and the names list BLOCK 1 twice.
    faults.silentBlocks = {{1, 1}};
    auto& l = make(faults);
    ASSERT_EQ(exchange("\x01"), "\x06");
    EXPECT_EQ(exchange(block('A')), "\x06");
    EXPECT_EQ(exchange(block('B')), "") << "block 1 is left unanswered";
    EXPECT_EQ(exchange(block('C')), "\x06");

    std::vector<uint8_t> expected(256, 'A');
    expected.insert(expected.end(), 256, 'C');
    EXPECT_EQ(l.flash(), expected);
    EXPECT_EQ(l.names(), (std::vector<std::string>{"BEGIN", "BLOCK 0", "BLOCK 1", "BLOCK 1"}));
}

TEST_F(VirtualLoaderFaults, ASilentDeviceTypeIsTakenWithoutAnAnswer) {
    LoaderFaults faults;
    faults.silentDeviceType = true;
    auto& l = make(faults);
    // The device type request is recorded, but no answer is sent. The next message, named SYNC,
    // still gets 0x06.
    EXPECT_EQ(exchange("\x05"), "");
    EXPECT_EQ(exchange(std::string("\x00\xFE", 2)), "\x06") << "the loader still listens";
    EXPECT_EQ(l.names(), (std::vector<std::string>{"DEVICE TYPE", "SYNC"}));
}

}  // namespace
