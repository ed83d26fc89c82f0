/*
 * A pseudo-terminal pair stands in for a serial line: the slave is reachable as COM7 through a
 * symlink in a temporary folder named by an environment variable, and the master reads and writes
 * what the far device would. The tests cover resolving COM names, opening and exclusive access,
 * applying line settings, the mapping between SerialDcb and termios, raw byte transfer, read
 * timeouts, purging and queued input. SetUp must run before any open, because name resolution
 * reads the environment variable it sets.
 */
#include "platform/posix/posix_serial.h"
#include "platform/posix/serial_termios.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

namespace {

using platform::PosixSerialPorts;
using platform::SerialDcb;
using platform::SerialPort;
using platform::SerialTimeouts;
using Clock = std::chrono::steady_clock;
namespace err = platform::err;
namespace serial = platform::serial;

// The all-ones 32-bit value; placed in the timeout fields, it switches reads to the special cases
// the timeout rows check.
constexpr uint32_t kMaxDword = 0xFFFFFFFFu;

// Whole milliseconds elapsed on the steady clock since start, truncated.
long long msSince(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// A pseudo-terminal whose slave plays the serial device and whose master plays the printer,
// reachable as COM7 through a folder named by VELMORA_SERIAL_DIR.
class PosixSerialTest : public ::testing::Test {
protected:
    // The master is opened, granted and unlocked before ptsname names the slave; the symlink and
    // the environment variable then make COM7 resolve to that slave.
    void SetUp() override {
        master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
        ASSERT_GE(master_, 0);
        ASSERT_EQ(::grantpt(master_), 0);
        ASSERT_EQ(::unlockpt(master_), 0);
        slavePath_ = ::ptsname(master_);
        char dirTemplate[] = "/tmp/velmora-serial-XXXXXX";
        ASSERT_NE(::mkdtemp(dirTemplate), nullptr);
        dir_ = dirTemplate;
        ASSERT_EQ(::symlink(slavePath_.c_str(), (dir_ + "/COM7").c_str()), 0);
        // The overwrite flag 1 replaces any value the test process inherited.
        ASSERT_EQ(::setenv("VELMORA_SERIAL_DIR", dir_.c_str(), 1), 0);
    }

    void TearDown() override {
        ::unsetenv("VELMORA_SERIAL_DIR");
        // dir_ stays empty if SetUp stopped before mkdtemp succeeded, so there is nothing to
        // unlink then.
        if (!dir_.empty()) {
            ::unlink((dir_ + "/COM7").c_str());
            ::rmdir(dir_.c_str());
        }
        closeMaster();
    }

    // Sets master_ to -1 after closing, so a test that closes the master early and the later
    // TearDown do not close it twice.
    void closeMaster() {
        if (master_ >= 0) {
            ::close(master_);
            master_ = -1;
        }
    }

    // Opens through the escaped device name; on failure it records the error and returns null, so
    // the caller's ASSERT_TRUE(port) ends the test.
    std::unique_ptr<SerialPort> openCom7() {
        auto port = ports_.open("\\\\.\\COM7");
        EXPECT_TRUE(port.ok()) << "error " << port.code();
        return port.ok() ? std::move(port).value() : nullptr;
    }

    // The settings the installer applies after every open.
    static void configureAsInstaller(SerialPort& port, uint32_t baud,
                                     const SerialTimeouts& timeouts) {
        // Event mask, queue sizes, a read-modify-write of the state, timeouts, then purge, in that
        // order.
        ASSERT_TRUE(port.setEventMask(serial::kEventRxChar).ok());
        ASSERT_TRUE(port.setQueueSizes(1500, 1500).ok());
        // Starting from the port's current state keeps every field not set below at its present
        // value.
        auto dcb = port.getState();
        ASSERT_TRUE(dcb.ok()) << dcb.code();
        dcb->baudRate = baud;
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
        ASSERT_TRUE(port.setState(*dcb).ok());
        ASSERT_TRUE(port.getTimeouts().ok());
        ASSERT_TRUE(port.setTimeouts(timeouts).ok());
        ASSERT_TRUE(port.purge(serial::kPurgeAll).ok());
    }

    void masterWrite(const std::string& bytes) {
        // A single write must take every byte; a short write fails the test.
        ASSERT_EQ(::write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }

    // Polls in 50 ms steps until count bytes have arrived or timeoutMs passes, then returns what
    // it has, possibly fewer. Each read is capped at what is still missing, so with 8 of 11 bytes
    // in hand at most 3 more are taken and later bytes stay queued for the next call.
    std::string masterRead(size_t count, int timeoutMs = 2000) {
        std::string got;
        auto start = Clock::now();
        while (got.size() < count && msSince(start) < timeoutMs) {
            pollfd pfd{master_, POLLIN, 0};
            if (::poll(&pfd, 1, 50) > 0) {
                char buffer[256];
                ssize_t n = ::read(master_, buffer, std::min(sizeof buffer, count - got.size()));
                if (n > 0) {
                    got.append(buffer, static_cast<size_t>(n));
                }
            }
        }
        return got;
    }

    PosixSerialPorts ports_;
    int master_ = -1;
    std::string slavePath_;
    std::string dir_;
};

TEST_F(PosixSerialTest, ResolvesComNamesIntoTheSerialFolder) {
    struct Row {
        const char* path;
        std::string expected;
    };
    const Row rows[] = {
        {"\\\\.\\COM7", dir_ + "/COM7"},  {"COM12", dir_ + "/COM12"},     {"com3", dir_ + "/COM3"},
        {"/dev/ttyUSB0", "/dev/ttyUSB0"}, {"\\\\.\\COMX", "\\\\.\\COMX"}, {"COM", "COM"},
        {"COM1/../x", "COM1/../x"},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(PosixSerialPorts::resolveDevicePath(row.path), row.expected) << row.path;
    }
    ::unsetenv("VELMORA_SERIAL_DIR");
    // Without the environment variable a COM name resolves to an empty string, and opening it
    // gives kFileNotFound.
    EXPECT_EQ(PosixSerialPorts::resolveDevicePath("COM7"), "");
    EXPECT_EQ(ports_.open("\\\\.\\COM7").code(), err::kFileNotFound);
}

TEST_F(PosixSerialTest, OpensByComNameAndByPlainPath) {
    // The escaped name, the bare name and the slave's own path all reach the same device, which
    // the master sees as one byte.
    for (const std::string& path : {std::string("\\\\.\\COM7"), std::string("COM7"), slavePath_}) {
        auto port = ports_.open(path);
        ASSERT_TRUE(port.ok()) << path << ": error " << port.code();
        const uint8_t byte = 0x5A;
        // valueOr(0) turns a failed write into 0, so an error fails this check too.
        ASSERT_EQ(port.value()->write(&byte, 1).valueOr(0), 1u) << path;
        EXPECT_EQ(masterRead(1), "\x5A") << path;
    }
}

TEST_F(PosixSerialTest, MissingDeviceIsFileNotFound) {
    // A missing device gives the same code whether it is named as a COM port or as a plain path.
    for (const std::string path : {"\\\\.\\COM9", "/nonexistent-velmora-tty"}) {
        EXPECT_EQ(ports_.open(path).code(), err::kFileNotFound) << path;
    }
}

// While one handle is open, a second open is refused with kAccessDenied under either name;
// releasing the first one makes the port openable again.
TEST_F(PosixSerialTest, SecondOpenIsRefusedUntilTheFirstCloses) {
    auto first = openCom7();
    ASSERT_TRUE(first);
    EXPECT_EQ(ports_.open("\\\\.\\COM7").code(), err::kAccessDenied);
    EXPECT_EQ(ports_.open(slavePath_).code(), err::kAccessDenied);
    first.reset();
    EXPECT_TRUE(ports_.open("COM7").ok());
}

TEST_F(PosixSerialTest, InstallerConfigurationTakesEffect) {
    auto port = openCom7();
    ASSERT_TRUE(port);
    // The first timeout value is the read interval and the fifth the write total constant, which
    // the checks below read back.
    configureAsInstaller(*port, 57600, {1000, 0, 1000, 0, 1000});
    auto state = port->getState();
    ASSERT_TRUE(state.ok());
    EXPECT_EQ(state->baudRate, 57600u);
    EXPECT_EQ(state->byteSize, 8);
    EXPECT_EQ(state->parity, 0);
    EXPECT_EQ(state->stopBits, 0);
    EXPECT_FALSE(state->outxCtsFlow);
    EXPECT_FALSE(state->outX);
    EXPECT_FALSE(state->inX);
    EXPECT_EQ(state->xoffChar, 0xFF);
    EXPECT_TRUE(state->abortOnError);
    EXPECT_EQ(state->xonLim, 128);
    auto timeouts = port->getTimeouts();
    ASSERT_TRUE(timeouts.ok());
    EXPECT_EQ(timeouts->readInterval, 1000u);
    EXPECT_EQ(timeouts->writeTotalConstant, 1000u);
}

// One framing to try. parity and stopBits use the numbering the row names spell out: parity 0
// none, 1 odd, 2 even, 3 mark, 4 space; stopBits 0 one, 1 one and a half, 2 two. expected 0 means
// accepted, otherwise it is the error code returned.
struct LineRow {
    const char* name;
    uint32_t baud;
    uint8_t byteSize, parity, stopBits;
    bool cts;
    uint32_t expected;
};

// Six framings are accepted and six refused: speeds 14400 and 0, 9 data bits, 1.5 stop bits with
// anything but 5 data bits, 2 stop bits with 5 data bits, and a parity value above 4.
const LineRow kLineRows[] = {
    {"1200 7E2", 1200, 7, 2, 2, false, 0},
    {"115200 8O1 CTS", 115200, 8, 1, 0, true, 0},
    {"19200 8 mark", 19200, 8, 3, 0, false, 0},
    {"38400 8 space", 38400, 8, 4, 0, false, 0},
    {"9600 5 data bits 1.5 stop", 9600, 5, 0, 1, false, 0},
    {"57600 6N1", 57600, 6, 0, 0, false, 0},
    {"unknown speed", 14400, 8, 0, 0, false, err::kInvalidParameter},
    {"zero speed", 0, 8, 0, 0, false, err::kInvalidParameter},
    {"9 data bits", 9600, 9, 0, 0, false, err::kInvalidParameter},
    {"1.5 stop with 8 bits", 9600, 8, 0, 1, false, err::kInvalidParameter},
    {"2 stop with 5 bits", 9600, 5, 0, 2, false, err::kInvalidParameter},
    {"parity 5", 9600, 8, 5, 0, false, err::kInvalidParameter},
};

// CTS flow also sets rtsControl to 1, so a CTS row asks for handshaking on both lines.
SerialDcb dcbOf(const LineRow& row) {
    SerialDcb dcb;
    dcb.baudRate = row.baud;
    dcb.byteSize = row.byteSize;
    dcb.parity = row.parity;
    dcb.stopBits = row.stopBits;
    dcb.outxCtsFlow = row.cts;
    dcb.rtsControl = row.cts ? 1 : 0;
    dcb.xonChar = 0x00;
    dcb.xoffChar = 0xFF;
    return dcb;
}

// A pseudo-terminal always reports eight bits without parity, so the framing is checked on the
// termios mapping itself.
TEST(SerialTermiosTest, DcbMapsToTermiosAndBack) {
    // A refused row must leave the termios bytes exactly as they were; an accepted row must turn
    // off canonical mode, echo and signals, keep the receiver on, and map back to the same DCB
    // fields.
    for (const auto& row : kLineRows) {
        SCOPED_TRACE(row.name);
        termios tio{};
        platform::makeRawTermios(tio);
        ::cfsetospeed(&tio, B4800);
        const termios before = tio;
        const SerialDcb dcb = dcbOf(row);
        EXPECT_EQ(platform::dcbToTermios(dcb, tio).code(), row.expected);
        if (row.expected != 0) {
            EXPECT_EQ(std::memcmp(&tio, &before, sizeof tio), 0) << "changed after a refusal";
            continue;
        }
        EXPECT_EQ(tio.c_lflag & (ICANON | ECHO | ISIG), 0u);
        EXPECT_NE(tio.c_cflag & CREAD, 0u);
        // Fields termios does not carry come from the DCB passed in, here a default one.
        SerialDcb back = platform::termiosToDcb(tio, SerialDcb{});
        EXPECT_EQ(back.baudRate, dcb.baudRate);
        EXPECT_EQ(back.byteSize, dcb.byteSize);
        EXPECT_EQ(back.parity, dcb.parity);
        EXPECT_EQ(back.stopBits, dcb.stopBits);
        EXPECT_EQ(back.outxCtsFlow, dcb.outxCtsFlow);
        EXPECT_EQ(back.xonChar, 0x00);
        EXPECT_EQ(back.xoffChar, 0xFF);
    }
}

TEST_F(PosixSerialTest, LineSettingsReachTheDeviceOrLeaveItAsItWas) {
    auto port = openCom7();
    ASSERT_TRUE(port);
    for (const auto& row : kLineRows) {
        SCOPED_TRACE(row.name);
        // Accepted rows with other than 8 data bits or with parity are skipped, while refused rows
        // always run, because those must leave the device unchanged.
        if (row.expected == 0 && (row.byteSize != 8 || row.parity != 0)) {
            continue;  // framing a pseudo-terminal cannot hold
        }
        const SerialDcb before = port->getState().value();
        EXPECT_EQ(port->setState(dcbOf(row)).code(), row.expected);
        const SerialDcb after = port->getState().value();
        // An accepted row must read back as requested; a refused one must read back as the state
        // before the call.
        const SerialDcb want = row.expected == 0 ? dcbOf(row) : before;
        EXPECT_EQ(after.baudRate, want.baudRate);
        EXPECT_EQ(after.stopBits, want.stopBits);
        EXPECT_EQ(after.outxCtsFlow, want.outxCtsFlow);
    }
}

TEST_F(PosixSerialTest, BytesTravelBothWaysUntouched) {
    auto port = openCom7();
    ASSERT_TRUE(port);
    configureAsInstaller(*port, 115200, {1000, 0, 1000, 0, 1000});
    // Control bytes a cooked terminal would eat or translate.
    const std::string frame("\x02\x03\x0D\x0A\x11\x13\x1C\x7F\xFF\x00\x04", 11);
    // One write must send every byte, and the master must then receive them in order and
    // unchanged.
    auto written = port->write(reinterpret_cast<const uint8_t*>(frame.data()), frame.size());
    ASSERT_TRUE(written.ok());
    EXPECT_EQ(*written, frame.size());
    EXPECT_EQ(masterRead(frame.size()), frame);

    masterWrite(frame);
    // Prefilled with '?', so a byte that was never written shows in the comparison.
    std::string got(frame.size(), '?');
    auto read = port->read(reinterpret_cast<uint8_t*>(got.data()), got.size());
    ASSERT_TRUE(read.ok());
    EXPECT_EQ(*read, frame.size());
    EXPECT_EQ(got, frame);
}

TEST_F(PosixSerialTest, ReadTimeoutsEndAsWindowsDoes) {
    struct Row {
        const char* name;
        SerialTimeouts timeouts;
        size_t count;
        long long minMs, maxMs;
    };
    // Nothing is sent, so each read must return 0 bytes within its window. Multiplier row: 20 ms
    // times 10 bytes plus 50 ms gives 250 ms, checked between 230 and 800. All-ones interval with
    // zero totals returns at once; all-ones interval and multiplier waits up to the 150 ms
    // constant.
    const Row rows[] = {
        {"constant only", {100, 0, 100, 0, 0}, 1, 80, 600},
        {"multiplier per byte", {0, 20, 50, 0, 0}, 10, 230, 800},
        {"MAXDWORD interval, zero totals", {kMaxDword, 0, 0, 0, 0}, 4, 0, 50},
        {"MAXDWORD interval and multiplier", {kMaxDword, kMaxDword, 150, 0, 0}, 4, 130, 650},
    };
    auto port = openCom7();
    ASSERT_TRUE(port);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_TRUE(port->setTimeouts(row.timeouts).ok());
        // Only the first element is 0xEE, and it is the one checked to show nothing was stored.
        uint8_t buffer[16] = {0xEE};
        auto start = Clock::now();
        auto read = port->read(buffer, row.count);
        auto elapsed = msSince(start);
        ASSERT_TRUE(read.ok());
        EXPECT_EQ(*read, 0u);
        EXPECT_EQ(buffer[0], 0xEE);
        EXPECT_GE(elapsed, row.minMs);
        EXPECT_LE(elapsed, row.maxMs);
    }
}

TEST_F(PosixSerialTest, IntervalTimeoutEndsAPartialRead) {
    auto port = openCom7();
    ASSERT_TRUE(port);
    // The 100 ms interval ends the read once three bytes have come and no more follow, well before
    // the 5000 ms total; the at least 80 ms elapsed shows the interval was waited out.
    ASSERT_TRUE(port->setTimeouts({100, 0, 5000, 0, 0}).ok());
    masterWrite("abc");
    uint8_t buffer[10] = {};
    auto start = Clock::now();
    auto read = port->read(buffer, sizeof buffer);
    auto elapsed = msSince(start);
    ASSERT_TRUE(read.ok());
    EXPECT_EQ(*read, 3u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 3), "abc");
    EXPECT_GE(elapsed, 80);
    EXPECT_LT(elapsed, 1500);
}

TEST_F(PosixSerialTest, FirstByteModeReturnsAsSoonAsSomethingArrives) {
    auto port = openCom7();
    ASSERT_TRUE(port);
    // With all-ones interval and multiplier the read returns as soon as one byte arrives, about
    // 100 ms in, not after the 3000 ms constant.
    ASSERT_TRUE(port->setTimeouts({kMaxDword, kMaxDword, 3000, 0, 0}).ok());
    std::thread peer([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        masterWrite("Z");
    });
    uint8_t buffer[8] = {};
    auto start = Clock::now();
    auto read = port->read(buffer, sizeof buffer);
    auto elapsed = msSince(start);
    peer.join();
    ASSERT_TRUE(read.ok());
    EXPECT_EQ(*read, 1u);
    EXPECT_LT(elapsed, 1500);
}

TEST_F(PosixSerialTest, ZeroTimeoutsWaitForTheWholeCount) {
    auto port = openCom7();
    ASSERT_TRUE(port);
    // All-zero timeouts mean no time limit, so the read waits until all four bytes have come,
    // across two writes 150 ms apart.
    ASSERT_TRUE(port->setTimeouts({}).ok());
    std::thread peer([this] {
        masterWrite("12");
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        masterWrite("34");
    });
    uint8_t buffer[4] = {};
    auto read = port->read(buffer, sizeof buffer);
    peer.join();
    ASSERT_TRUE(read.ok());
    EXPECT_EQ(*read, 4u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 4), "1234");
}

TEST_F(PosixSerialTest, PurgeDropsWaitingInput) {
    auto port = openCom7();
    ASSERT_TRUE(port);
    ASSERT_TRUE(port->setTimeouts({kMaxDword, 0, 0, 0, 0}).ok());
    masterWrite("stale");
    // The pause lets the bytes reach the slave before the purge, so the purge really has input to
    // drop.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_TRUE(port->purge(serial::kPurgeRxAbort | serial::kPurgeRxClear).ok());
    uint8_t buffer[8] = {};
    // The timeouts set above make the read return at once; valueOr(99) makes an error fail the
    // check.
    EXPECT_EQ(port->read(buffer, sizeof buffer).valueOr(99), 0u);
    // A purge flag value outside the accepted set gives kInvalidParameter.
    EXPECT_EQ(port->purge(0x10).code(), err::kInvalidParameter);
}

TEST_F(PosixSerialTest, QueuedInputCountsBytesNotYetRead) {
    auto port = openCom7();
    ASSERT_TRUE(port);
    ASSERT_TRUE(port->setTimeouts({kMaxDword, 0, 0, 0, 0}).ok());
    EXPECT_EQ(port->queuedInput().valueOr(99), 0u);
    masterWrite("12345");
    // The terminal hands the bytes over asynchronously.
    size_t queued = 0;
    for (auto start = Clock::now(); queued < 5 && msSince(start) < 2000;) {
        queued = port->queuedInput().valueOr(0);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_EQ(queued, 5u);
    uint8_t buffer[2];
    ASSERT_EQ(port->read(buffer, sizeof buffer).valueOr(0), 2u);
    // Five were queued and two read, leaving three.
    EXPECT_EQ(port->queuedInput().valueOr(99), 3u);
    ASSERT_TRUE(port->purge(serial::kPurgeRxClear).ok());
    EXPECT_EQ(port->queuedInput().valueOr(99), 0u);
}

// With no timeouts a read would otherwise wait indefinitely; once the master is closed it must
// fail within a second.
TEST_F(PosixSerialTest, VanishedPeerFailsTheReadInsteadOfTimingOut) {
    auto port = openCom7();
    ASSERT_TRUE(port);
    ASSERT_TRUE(port->setTimeouts({}).ok());
    closeMaster();
    uint8_t byte = 0;
    auto start = Clock::now();
    auto read = port->read(&byte, 1);
    EXPECT_FALSE(read.ok());
    EXPECT_LT(msSince(start), 1000);
}

}  // namespace
