#include "platform/win32/win32_serial.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "platform/win32/wide.h"

namespace {

using platform::SerialDcb;
using platform::SerialPort;
using platform::SerialTimeouts;
using platform::Win32SerialPorts;
namespace serial = platform::serial;

// The COM name (e.g. "COM7") whose device is a pseudo-terminal with an echoing peer on its other
// side; scripts/wine_tests.sh sets it up.
std::string testPortName() {
    wchar_t value[64] = {};
    DWORD size = GetEnvironmentVariableW(L"VELMORA_TEST_COM", value, 64);
    // The call returns 0 when the variable is unset, and the size it needs (64 or more) when the
    // value does not fit. Only 1 to 63 characters are accepted; anything else gives an empty name
    // and a skip.
    return size > 0 && size < 64 ? platform::win32::fromWide(value) : std::string();
}

class Win32SerialTest : public ::testing::Test {
protected:
    void SetUp() override {
        name_ = testPortName();
        if (name_.empty()) {
            GTEST_SKIP() << "VELMORA_TEST_COM is not set; scripts/wine_tests.sh provides the port";
        }
        // Builds e.g. \\.\COM7. That device form is needed for COM ports numbered above 9.
        auto port = ports_.open("\\\\.\\" + name_);
        ASSERT_TRUE(port.ok()) << "open " << name_ << ": error " << port.code();
        port_ = std::move(port).value();
        configure();
    }

    // The configuration the installer applies after every open.
    void configure() {
        ASSERT_TRUE(port_->setEventMask(serial::kEventRxChar).ok());
        ASSERT_TRUE(port_->setQueueSizes(1500, 1500).ok());
        auto dcb = port_->getState();
        ASSERT_TRUE(dcb.ok()) << dcb.code();
        dcb->baudRate = 57600;
        dcb->byteSize = 8;
        dcb->parity = 0;
        dcb->stopBits = 0;
        dcb->binary = true;
        dcb->parityCheck = false;
        dcb->outxCtsFlow = false;
        dcb->outxDsrFlow = false;
        dcb->dtrControl = 0;
        dcb->rtsControl = 0;
        dcb->outX = false;
        dcb->inX = false;
        dcb->errorChar = false;
        dcb->nullStrip = false;
        dcb->abortOnError = true;
        dcb->xonChar = 0x00;
        dcb->xoffChar = 0xFF;
        dcb->xonLim = 128;
        dcb->xoffLim = 128;
        ASSERT_TRUE(port_->setState(*dcb).ok());
        ASSERT_TRUE(port_->getTimeouts().ok());
        // In field order: readInterval 1000, readTotalMultiplier 0, readTotalConstant 1000,
        // writeTotalMultiplier 0, writeTotalConstant 1000. A read therefore waits about one second
        // at most, which the timing test measures.
        ASSERT_TRUE(port_->setTimeouts({1000, 0, 1000, 0, 1000}).ok());
        // Discards anything left in the queues, so each test starts with both empty.
        ASSERT_TRUE(port_->purge(serial::kPurgeAll).ok());
    }

    std::string name_;
    Win32SerialPorts ports_;
    std::unique_ptr<SerialPort> port_;
};

TEST_F(Win32SerialTest, ConfigurationReadsBack) {
    auto dcb = port_->getState();
    ASSERT_TRUE(dcb.ok());
    EXPECT_EQ(dcb->baudRate, 57600u);
    EXPECT_EQ(dcb->byteSize, 8);
    EXPECT_EQ(dcb->parity, 0);
    EXPECT_EQ(dcb->stopBits, 0);
    EXPECT_FALSE(dcb->outxCtsFlow);
    EXPECT_FALSE(dcb->outX);
    EXPECT_FALSE(dcb->inX);
    auto timeouts = port_->getTimeouts();
    ASSERT_TRUE(timeouts.ok());
    EXPECT_EQ(timeouts->readInterval, 1000u);
    EXPECT_EQ(timeouts->readTotalMultiplier, 0u);
    EXPECT_EQ(timeouts->readTotalConstant, 1000u);
    EXPECT_EQ(timeouts->writeTotalMultiplier, 0u);
    EXPECT_EQ(timeouts->writeTotalConstant, 1000u);
}

TEST_F(Win32SerialTest, WrittenBytesComeBackEchoed) {
    // NUL, 0xFF, CR LF and control bytes check that binary mode passes data unchanged, with NUL
    // stripping and XON/XOFF off.
    const std::string frame("\x02WQJX \x30\x31\x1C\x03\x00\x0D\x0A\xFF", 14);
    auto written = port_->write(reinterpret_cast<const uint8_t*>(frame.data()), frame.size());
    ASSERT_TRUE(written.ok()) << written.code();
    ASSERT_EQ(*written, frame.size());
    std::string echoed;
    // Asks only for the bytes still missing, with up to 20 reads. A zero-byte read means the
    // timeout passed with nothing new and ends the loop.
    for (int reads = 0; reads < 20 && echoed.size() < frame.size(); ++reads) {
        uint8_t buffer[64];
        auto got = port_->read(buffer, frame.size() - echoed.size());
        ASSERT_TRUE(got.ok()) << got.code();
        if (*got == 0) {
            break;
        }
        echoed.append(reinterpret_cast<char*>(buffer), *got);
    }
    EXPECT_EQ(echoed, frame);
}

TEST_F(Win32SerialTest, EchoedBytesAreCountedBeforeTheyAreRead) {
    // valueOr(99) makes a failed call show up as 99 instead of passing as 0.
    EXPECT_EQ(port_->queuedInput().valueOr(99), 0u);
    const std::string frame("\x02WQJX!02\x1C\x03\x35\x41", 12);
    auto written = port_->write(reinterpret_cast<const uint8_t*>(frame.data()), frame.size());
    ASSERT_EQ(written.valueOr(0), frame.size());
    size_t queued = 0;
    // Polls every 20 ms for up to 3 s until the echo of all 12 bytes is counted as queued.
    for (const ULONGLONG start = GetTickCount64();
         queued < frame.size() && GetTickCount64() - start < 3000; Sleep(20)) {
        auto counted = port_->queuedInput();
        ASSERT_TRUE(counted.ok()) << counted.code();
        queued = *counted;
    }
    ASSERT_EQ(queued, frame.size());
    std::string first(5, '\0');
    ASSERT_EQ(port_->read(reinterpret_cast<uint8_t*>(first.data()), first.size()).valueOr(0), 5u);
    EXPECT_EQ(first, frame.substr(0, 5));
    // After 5 of the 12 bytes are read, 7 must still be counted.
    EXPECT_EQ(port_->queuedInput().valueOr(99), frame.size() - 5);
    ASSERT_TRUE(port_->purge(serial::kPurgeRxClear).ok());
    EXPECT_EQ(port_->queuedInput().valueOr(99), 0u);
}

TEST_F(Win32SerialTest, OneByteReadWithNothingArrivingReturnsAfterAboutOneSecond) {
    uint8_t byte = 0xEE;
    const ULONGLONG start = GetTickCount64();
    auto got = port_->read(&byte, 1);
    const ULONGLONG elapsed = GetTickCount64() - start;
    ASSERT_TRUE(got.ok()) << got.code();
    EXPECT_EQ(*got, 0u);
    EXPECT_EQ(byte, 0xEE);
    // The window from 800 to 2500 ms around the 1000 ms readTotalConstant leaves room for
    // scheduling delays.
    EXPECT_GE(elapsed, 800u);
    EXPECT_LE(elapsed, 2500u);
}

TEST(Win32SerialPortsTest, MissingPortIsFileNotFound) {
    Win32SerialPorts ports;
    // Uses a port number that no test device provides, so the open must fail with
    // ERROR_FILE_NOT_FOUND.
    EXPECT_EQ(ports.open("\\\\.\\COM243").code(), static_cast<uint32_t>(ERROR_FILE_NOT_FOUND));
}

}  // namespace
