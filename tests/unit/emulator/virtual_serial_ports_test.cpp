/*
 * Tests how the virtual serial ports map device names to attached printers and timed byte streams.
 * Each port is opened through the fixture with a line speed and timeouts, and all waiting happens
 * on the fake clock, so each test can check both the bytes and how far the clock moved. The tests
 * cover exclusive opens, opens refused on purpose, read timing, line speed, purge, the input count
 * and detached ports.
 */
#include "emulator/virtual_serial_ports.h"

#include <gtest/gtest.h>

#include "platform/posix/posix_text.h"
#include "tests/fakes/fake_clock.h"

namespace {

using namespace emulator;

class VirtualSerialPortsTest : public ::testing::Test {
protected:
    // Opens, sets the speed and sets the timeouts in that order, and records a test failure at any
    // step that does not succeed. A failed open returns nullptr. With the default timeouts an
    // empty read costs 1000 ms of clock time, as EmptyReadWaitsTheTimeoutOnTheClock shows.
    std::unique_ptr<platform::SerialPort> open(const std::string& path, uint32_t baud = 57600,
                                               platform::SerialTimeouts t = {1000, 0, 1000, 0,
                                                                             1000}) {
        auto port = ports.open(path);
        EXPECT_TRUE(port.ok()) << path;
        if (!port) {
            return nullptr;
        }
        platform::SerialDcb dcb;
        dcb.baudRate = baud;
        EXPECT_TRUE(port.value()->setState(dcb).ok());
        EXPECT_TRUE(port.value()->setTimeouts(t).ok());
        return std::move(port.value());
    }

    fakes::FakeClock clock;
    platform::PosixText text;
    VirtualPrinter printer{clock, text};
    VirtualSerialPorts ports{clock};
};

TEST_F(VirtualSerialPortsTest, NamesAreMappedWithOrWithoutDevicePrefixAndExclusive) {
    ports.attach("COM5", &printer);
    auto first = open("\\\\.\\com5");
    ASSERT_TRUE(first);
    EXPECT_TRUE(ports.isOpen("COM5"));
    EXPECT_EQ(ports.open("COM5").code(), platform::err::kAccessDenied);
    first.reset();
    EXPECT_FALSE(ports.isOpen("COM5"));
    EXPECT_TRUE(ports.open("COM5").ok());
    EXPECT_EQ(ports.open("COM6").code(), platform::err::kFileNotFound);
    ports.refuseOpen("COM7", platform::err::kAccessDenied);
    EXPECT_EQ(ports.open("COM7").code(), platform::err::kAccessDenied);
    EXPECT_EQ(ports.openAttempts().size(), 5u);
}

TEST_F(VirtualSerialPortsTest, EmptyReadWaitsTheTimeoutOnTheClock) {
    // A port attached to nullptr has no printer behind it. A read returns 0 bytes only after the
    // full timeout has passed on the clock, and it leaves the buffer untouched.
    ports.attach("COM1", nullptr);
    auto port = open("COM1");
    uint8_t buffer[4] = {0xEE};
    auto got = port->read(buffer, 1);
    ASSERT_TRUE(got.ok());
    EXPECT_EQ(got.value(), 0u);
    EXPECT_EQ(buffer[0], 0xEE);
    EXPECT_EQ(clock.monotonicMs(), 1000u);
    EXPECT_EQ(port->write(buffer, 4).value(), 4u);  // nobody listens; the bytes are gone
}

TEST_F(VirtualSerialPortsTest, ReadWaitsForAnAnswerDueWithinTheTimeout) {
    // configure changes the printer after it is built. The read ends at 600 ms, when the delayed
    // answer is due, and does not wait the full 1000 ms timeout.
    printer.configure([](PrinterConfig& c) { c.faults.answerDelayMs = 600; });
    ports.attach("COM1", &printer);
    auto port = open("COM1");
    const uint8_t enq = 0x05;
    ASSERT_TRUE(port->write(&enq, 1).ok());
    uint8_t byte = 0;
    ASSERT_EQ(port->read(&byte, 1).value(), 1u);
    EXPECT_EQ(byte, 0x06);
    EXPECT_EQ(clock.monotonicMs(), 600u);
}

// The first timeout field acts as the longest gap allowed after a byte. "ab" arrives at 0 and "c"
// at 100, so the read ends at 100 + 200 = 300. "d" at 1000 comes too late to be included.
TEST_F(VirtualSerialPortsTest, ReadOfSeveralBytesEndsAtTheIntervalAfterTheLastByte) {
    ports.attach("COM1", &printer);
    auto port = open("COM1", 57600, {200, 0, 5000, 0, 1000});
    printer.send("ab");
    printer.send("c", 100);
    printer.send("d", 1000);  // after the interval: not part of this read
    uint8_t buffer[8];
    auto got = port->read(buffer, 8);
    ASSERT_TRUE(got.ok());
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), got.value()), "abc");
    EXPECT_EQ(clock.monotonicMs(), 300u);
}

// At 19200 the printer, still at its default speed, does not answer the ENQ. Only setState changes
// the port's speed, and speedsSet lists every speed set, in order.
TEST_F(VirtualSerialPortsTest, LineSpeedComesFromTheLastSetState) {
    ports.attach("COM1", &printer);
    auto port = open("COM1", 19200);
    const uint8_t enq = 0x05;
    ASSERT_TRUE(port->write(&enq, 1).ok());
    uint8_t byte = 0;
    EXPECT_EQ(port->read(&byte, 1).value(), 0u);
    platform::SerialDcb dcb;
    dcb.baudRate = 57600;
    ASSERT_TRUE(port->setState(dcb).ok());
    ASSERT_TRUE(port->write(&enq, 1).ok());
    EXPECT_EQ(port->read(&byte, 1).value(), 1u);
    EXPECT_EQ(ports.speedsSet("COM1"), (std::vector<uint32_t>{19200, 57600}));
}

// Purge drops "old", which had arrived at time 0. "new" is due at 500, so it arrives after the
// purge and is what the read returns.
TEST_F(VirtualSerialPortsTest, PurgeDropsWhatHasArrived) {
    ports.attach("COM1", &printer);
    auto port = open("COM1");
    printer.send("old");
    printer.send("new", 500);
    ASSERT_TRUE(port->purge(platform::serial::kPurgeAll).ok());
    uint8_t buffer[8];
    auto got = port->read(buffer, 8);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), got.value()), "new");
}

// queuedInput counts only bytes due by the current clock. Here that is 4 from "late", then 2 once
// two are read, then 2 + 5 = 7 after the clock moves on to 500.
TEST_F(VirtualSerialPortsTest, QueuedInputCountsWhatHasArrivedAndIsNotRead) {
    ports.attach("COM1", &printer);
    auto port = open("COM1");
    printer.send("late");
    printer.send("later", 500);
    ASSERT_EQ(port->queuedInput().valueOr(99), 4u);
    uint8_t buffer[16];
    ASSERT_EQ(port->read(buffer, 2).valueOr(0), 2u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 2), "la");
    EXPECT_EQ(port->queuedInput().valueOr(99), 2u);
    clock.advanceMs(500);
    EXPECT_EQ(port->queuedInput().valueOr(99), 7u);
    // Counting does not lose or reorder anything.
    auto got = port->read(buffer, sizeof buffer);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), got.valueOr(0)), "telater");
    EXPECT_EQ(port->queuedInput().valueOr(99), 0u);

    printer.send("stale");
    ASSERT_EQ(port->queuedInput().valueOr(99), 5u);
    ASSERT_TRUE(port->purge(platform::serial::kPurgeRxClear).ok());
    EXPECT_EQ(port->queuedInput().valueOr(99), 0u);
    EXPECT_EQ(port->read(buffer, sizeof buffer).valueOr(99), 0u);

    // A port with no printer counts 0. After detach, the count on the old handle fails with
    // kGenFailure.
    ports.attach("COM2", nullptr);
    EXPECT_EQ(open("COM2")->queuedInput().valueOr(99), 0u);
    ports.detach("COM1");
    EXPECT_EQ(port->queuedInput().code(), platform::err::kGenFailure);
}

// Detaching fails both reads and writes on handles that are still open, and makes new opens of
// that name give kFileNotFound. Attaching the same printer under another name works again.
TEST_F(VirtualSerialPortsTest, DetachedPortFailsItsHandlesAndOpens) {
    ports.attach("COM3", &printer);
    auto port = open("COM3");
    ports.detach("COM3");
    uint8_t byte = 0;
    EXPECT_FALSE(port->read(&byte, 1).ok());
    EXPECT_FALSE(port->write(&byte, 1).ok());
    EXPECT_EQ(ports.open("COM3").code(), platform::err::kFileNotFound);
    ports.attach("COM9", &printer);  // back under another name
    EXPECT_TRUE(ports.open("COM9").ok());
}

}  // namespace
