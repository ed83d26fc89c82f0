/*
 * Checks how TSerialPort opens, configures, reopens, reads and writes a port, and how it picks
 * free port names. RecordingPorts is a fake backend whose ports append every call to one shared
 * Log, can fail one named call with code 31, and refuse a second open while a port is held. Most
 * tests compare the recorded calls with kFullConfiguration: open the device path, event mask,
 * queue sizes, read and write back the line state, then time-outs and purge. One test times a read
 * with no data through the emulator's virtual ports on a fake clock, and FindFreePortNames reads a
 * fake registry's serial map.
 */
#include "installer/device/serial_port.h"

#include <gtest/gtest.h>

#include <map>

#include "emulator/virtual_serial_ports.h"
#include "tests/fakes/fake_clock.h"
#include "tests/fakes/fake_registry.h"

namespace {

// Serial ports that record every call; one configuration step can be made to fail. A port is held
// by one open at a time, as on Windows.
class RecordingPorts : public platform::SerialPorts {
public:
    // Shared by RecordingPorts and every Port it hands out; each Port keeps a reference, so the
    // Log must outlive the ports.
    struct Log {
        std::vector<std::string> calls;
        platform::SerialDcb driverDcb;  // what getState reports
        // Stored before the call is checked, so it holds the DCB passed to setState even when that
        // call is made to fail.
        platform::SerialDcb lastDcb;
        platform::SerialTimeouts lastTimeouts;
        std::string failing;  // name of the call that fails
        // SIZE_MAX reports the whole count as written; any other value is returned instead, e.g. 0
        // for a write that sent nothing.
        size_t writeResult = SIZE_MAX;
        // True while a Port exists; open() refuses with access denied while it is set.
        bool open = false;
    };

    class Port : public platform::SerialPort {
    public:
        explicit Port(Log& log) : log_(log) { log_.open = true; }
        // Closing shows up as "close" in the call list, which is how the Reopen test sees the
        // close before the new open.
        ~Port() override {
            log_.calls.push_back("close");
            log_.open = false;
        }
        platform::Status setEventMask(uint32_t mask) override {
            return call("setEventMask " + std::to_string(mask));
        }
        platform::Status setQueueSizes(uint32_t in, uint32_t out) override {
            return call("setQueueSizes " + std::to_string(in) + " " + std::to_string(out));
        }
        platform::Result<platform::SerialDcb> getState() override {
            if (auto s = call("getState"); !s) {
                return s;
            }
            return log_.driverDcb;
        }
        platform::Status setState(const platform::SerialDcb& dcb) override {
            log_.lastDcb = dcb;
            return call("setState " + std::to_string(dcb.baudRate));
        }
        platform::Result<platform::SerialTimeouts> getTimeouts() override {
            if (auto s = call("getTimeouts"); !s) {
                return s;
            }
            // None of these values appear in the expected time-outs, so every checked field proves
            // the code replaced what the driver reported.
            return platform::SerialTimeouts{5, 6, 7, 8, 9};
        }
        platform::Status setTimeouts(const platform::SerialTimeouts& t) override {
            log_.lastTimeouts = t;
            return call("setTimeouts");
        }
        platform::Status purge(uint32_t flags) override {
            return call("purge " + std::to_string(flags));
        }
        platform::Result<size_t> write(const uint8_t*, size_t count) override {
            if (auto s = call("write " + std::to_string(count)); !s) {
                return s;
            }
            return log_.writeResult == SIZE_MAX ? count : log_.writeResult;
        }
        platform::Result<size_t> read(uint8_t*, size_t count) override {
            if (auto s = call("read " + std::to_string(count)); !s) {
                return s;
            }
            return size_t{0};
        }

    private:
        // Records the full text but compares only the word before the first space; with no space,
        // find gives npos and substr takes the whole string, e.g. "getState".
        platform::Status call(const std::string& what) {
            log_.calls.push_back(what);
            const std::string name = what.substr(0, what.find(' '));
            return name == log_.failing ? platform::failure(31) : platform::ok();
        }
        Log& log_;
    };

    // Records the path before anything else, so refused opens appear too; refuse is checked before
    // the held state.
    platform::Result<std::unique_ptr<platform::SerialPort>> open(const std::string& path) override {
        log.calls.push_back("open " + path);
        if (refuse) {
            return platform::failure(platform::err::kFileNotFound);
        }
        if (log.open) {
            return platform::failure(platform::err::kAccessDenied);
        }
        return std::unique_ptr<platform::SerialPort>(std::make_unique<Port>(log));
    }

    Log log;
    bool refuse = false;
};

class SerialPortTest : public ::testing::Test {
protected:
    fakes::FakeClock clock;
    RecordingPorts ports;
    // Declared after ports, so it is destroyed first and its port's destructor still writes into a
    // live Log.
    TSerialPort port{ports, clock};
};

// The sequence for port 12 at 57600: 1500-byte queues, the speed in setState, and purge flags 15.
const std::vector<std::string> kFullConfiguration = {
    "open \\\\.\\COM12", "setEventMask 1", "setQueueSizes 1500 1500",
    "getState",          "setState 57600", "getTimeouts",
    "setTimeouts",       "purge 15",
};

TEST_F(SerialPortTest, OpenPortOpensTheDevicePathAndConfiguresThePort) {
    // Non-default driver values: parity and CTS flow are expected to be overwritten, while DSR
    // sensitivity and continue-on-XOFF are expected to be kept, so setState must start from
    // getState's result.
    ports.log.driverDcb.dsrSensitivity = true;
    ports.log.driverDcb.txContinueOnXoff = true;
    ports.log.driverDcb.parity = 2;
    ports.log.driverDcb.outxCtsFlow = true;
    ASSERT_TRUE(port.OpenPort(12, 57600));
    EXPECT_TRUE(port.IsOpen());
    EXPECT_EQ(ports.log.calls, kFullConfiguration);

    const auto& dcb = ports.log.lastDcb;
    EXPECT_EQ(dcb.baudRate, 57600u);
    EXPECT_EQ(dcb.byteSize, 8);
    EXPECT_EQ(dcb.parity, 0);
    EXPECT_EQ(dcb.stopBits, 0);
    EXPECT_TRUE(dcb.binary);
    EXPECT_FALSE(dcb.parityCheck);
    EXPECT_FALSE(dcb.outxCtsFlow);
    EXPECT_FALSE(dcb.outxDsrFlow);
    EXPECT_EQ(dcb.dtrControl, 0);
    EXPECT_EQ(dcb.rtsControl, 0);
    EXPECT_FALSE(dcb.outX);
    EXPECT_FALSE(dcb.inX);
    EXPECT_FALSE(dcb.errorChar);
    EXPECT_FALSE(dcb.nullStrip);
    EXPECT_TRUE(dcb.abortOnError);
    EXPECT_EQ(dcb.xonChar, 0x00);
    EXPECT_EQ(dcb.xoffChar, 0xFF);
    EXPECT_EQ(dcb.xonLim, 128);
    EXPECT_EQ(dcb.xoffLim, 128);
    // Kept as the driver reported them.
    EXPECT_TRUE(dcb.dsrSensitivity);
    EXPECT_TRUE(dcb.txContinueOnXoff);

    const auto& t = ports.log.lastTimeouts;
    EXPECT_EQ(t.readInterval, 1000u);
    EXPECT_EQ(t.readTotalMultiplier, 0u);
    EXPECT_EQ(t.readTotalConstant, 1000u);
    EXPECT_EQ(t.writeTotalMultiplier, 0u);
    EXPECT_EQ(t.writeTotalConstant, 1000u);
}

TEST_F(SerialPortTest, ARefusedStepLeavesThePortOpenAndTheTimeoutsStillSet) {
    // A refused line setting skips the rest of the line settings, but the time-outs that keep
    // every read bounded are set whatever the driver refused before them.
    const std::vector<std::string> timeouts = {"getTimeouts", "setTimeouts", "purge 15"};
    // The first count entries of kFullConfiguration; upTo(2) is the open and setEventMask.
    auto upTo = [&](size_t count) {
        std::vector<std::string> calls(kFullConfiguration.begin(),
                                       kFullConfiguration.begin() + count);
        return calls;
    };
    auto plusTimeouts = [&](std::vector<std::string> calls) {
        calls.insert(calls.end(), timeouts.begin(), timeouts.end());
        return calls;
    };
    // Example: a failing getState records open, setEventMask, setQueueSizes, getState, then the
    // three time-out calls, with no setState; a failing getTimeouts still runs everything, while a
    // failing setTimeouts skips the purge.
    const struct {
        const char* failing;
        std::vector<std::string> calls;
    } rows[] = {
        {"setEventMask", plusTimeouts(upTo(2))},
        {"setQueueSizes", plusTimeouts(upTo(3))},
        {"getState", plusTimeouts(upTo(4))},
        {"setState", plusTimeouts(upTo(5))},
        {"getTimeouts", upTo(8)},
        {"setTimeouts", upTo(7)},
        {"purge", upTo(8)},
    };
    for (const auto& row : rows) {
        // A fresh backend per row, so the log starts empty and the failing name applies to this
        // row only.
        RecordingPorts failing;
        failing.log.failing = row.failing;
        TSerialPort p(failing, clock);
        EXPECT_TRUE(p.OpenPort(12, 57600)) << row.failing;
        EXPECT_TRUE(p.IsOpen()) << row.failing;
        EXPECT_EQ(failing.log.calls, row.calls) << row.failing;
        // Still 1000 when getTimeouts failed, so the time-outs set do not depend on what the
        // driver reported.
        EXPECT_EQ(failing.log.lastTimeouts.readTotalConstant, 1000u) << row.failing;
        EXPECT_EQ(failing.log.lastTimeouts.readInterval, 1000u) << row.failing;
    }
}

// The second open makes no backend calls, yet the new number and speed are stored while the handle
// stays the COM3 one.
TEST_F(SerialPortTest, OpenOnAnOpenPortKeepsItAsItIs) {
    ASSERT_TRUE(port.OpenPort(3, 57600));
    ports.log.calls.clear();
    EXPECT_TRUE(port.OpenPort(4, 19200));
    EXPECT_TRUE(ports.log.calls.empty());
    EXPECT_EQ(port.portNumber, 4);
    EXPECT_EQ(port.baudRate, 19200u);
}

TEST_F(SerialPortTest, FailedOpenLeavesThePortClosed) {
    // open() then fails with kFileNotFound before any configuration call.
    ports.refuse = true;
    EXPECT_FALSE(port.OpenPort(3, 57600));
    EXPECT_FALSE(port.IsOpen());
}

TEST_F(SerialPortTest, ReopenClosesWaitsAndOpensAtTheNewSpeed) {
    port.portNumber = 7;
    // Reopen from a closed port records no close but still waits the full 3000 ms on the fake
    // clock before opening COM7.
    ASSERT_TRUE(port.Reopen(19200, 3000));
    EXPECT_EQ(clock.sleptMs(), 3000u);
    EXPECT_EQ(ports.log.calls.at(0), "open \\\\.\\COM7");
    EXPECT_EQ(ports.log.lastDcb.baudRate, 19200u);

    ports.log.calls.clear();
    ASSERT_TRUE(port.Reopen(115200, 1000));
    EXPECT_EQ(ports.log.calls.at(0), "close");
    EXPECT_EQ(ports.log.calls.at(1), "open \\\\.\\COM7");
    EXPECT_EQ(ports.log.lastDcb.baudRate, 115200u);
}

// Read and Write fail on a closed port and on a zero count, and the zero-count calls never reach
// the backend.
TEST_F(SerialPortTest, ReadAndWriteNeedAnOpenPortAndACount) {
    uint8_t byte = 0x42;
    EXPECT_FALSE(port.Write(&byte, 1));
    EXPECT_FALSE(port.Read(&byte, 1));
    ASSERT_TRUE(port.OpenPort(1, 57600));
    ports.log.calls.clear();
    EXPECT_FALSE(port.Write(&byte, 0));
    EXPECT_FALSE(port.Read(&byte, 0));
    EXPECT_TRUE(ports.log.calls.empty());
    EXPECT_TRUE(port.Write(&byte, 1));
    EXPECT_TRUE(port.Read(&byte, 1));
    // A write that reports 0 of 1 bytes sent counts as a failure.
    ports.log.writeResult = 0;
    EXPECT_FALSE(port.Write(&byte, 1));
    ports.log.failing = "read";
    EXPECT_FALSE(port.Read(&byte, 1));
    port.Close();
    EXPECT_FALSE(port.IsOpen());
}

// A port with nothing behind it: the read returns true after exactly 1000 ms of fake time,
// matching the 1000 ms read time-outs OpenPort sets, and the byte stays 0xFF.
TEST(SerialPortTimeoutTest, ReadWithNothingArrivingSucceedsAfterOneSecondAndLeavesTheBuffer) {
    fakes::FakeClock clock;
    emulator::VirtualSerialPorts ports(clock);
    ports.attach("COM1", nullptr);
    TSerialPort port(ports, clock);
    ASSERT_TRUE(port.OpenPort(1, 57600));
    uint8_t byte = 0xFF;
    const uint64_t start = clock.monotonicMs();
    EXPECT_TRUE(port.Read(&byte, 1));
    EXPECT_EQ(byte, 0xFF);
    EXPECT_EQ(clock.monotonicMs() - start, 1000u);
}

class FreePortNamesTest : public ::testing::Test {
protected:
    // Creates the key even for an empty list, and stores the names as \Device\Serial0,
    // \Device\Serial1 and so on, in order.
    void inUse(const std::vector<std::string>& names) {
        registry.createKey(platform::RegRoot::LocalMachine, kSerialCommKey);
        int i = 0;
        for (const auto& name : names) {
            registry.setString(platform::RegRoot::LocalMachine, kSerialCommKey,
                               "\\Device\\Serial" + std::to_string(i++), name);
        }
    }
    fakes::FakeRegistry registry;
};

TEST_F(FreePortNamesTest, SkipsNamesInUseIgnoringCase) {
    struct Row {
        std::vector<std::string> used;
        int first;
        int wanted;
        std::vector<std::string> names;
    };
    // Row 1: from 10, COM10 and COM12 are taken, giving COM11, COM13, COM14, COM15; rows 2 and 3
    // show a start below 1 begins at COM1; row 4 shows lower-case names still block.
    const std::vector<Row> rows = {
        {{"COM10", "COM12"}, 10, 4, {"COM11", "COM13", "COM14", "COM15"}},
        {{"COM1"}, 0, 2, {"COM2", "COM3"}},
        {{}, -5, 1, {"COM1"}},
        {{"com11", "Com13"}, 11, 2, {"COM12", "COM14"}},
    };
    for (size_t i = 0; i < rows.size(); ++i) {
        // Removing the key first leaves only this row's names in use.
        registry.removeKey(platform::RegRoot::LocalMachine, kSerialCommKey);
        inUse(rows[i].used);
        // The stale entry is gone on success, so the list is replaced and not appended to.
        std::vector<std::string> list = {"stale"};
        EXPECT_TRUE(TSerialPort::FindFreePortNames(registry, list, rows[i].first, rows[i].wanted))
            << "row " << i;
        EXPECT_EQ(list, rows[i].names) << "row " << i;
    }
}

// Three failures in turn: no key, a wanted count of 0 with the key present, and a key that refuses
// to open; each returns false and leaves the list untouched.
TEST_F(FreePortNamesTest, FailsWithoutTheKeyOrAWantedCountAndLeavesTheList) {
    std::vector<std::string> list = {"untouched"};
    EXPECT_FALSE(TSerialPort::FindFreePortNames(registry, list, 10, 4));
    inUse({"COM1"});
    EXPECT_FALSE(TSerialPort::FindFreePortNames(registry, list, 10, 0));
    registry.refuseOpen(platform::RegRoot::LocalMachine, kSerialCommKey,
                        platform::err::kAccessDenied);
    EXPECT_FALSE(TSerialPort::FindFreePortNames(registry, list, 10, 4));
    EXPECT_EQ(list, (std::vector<std::string>{"untouched"}));
}

}  // namespace
