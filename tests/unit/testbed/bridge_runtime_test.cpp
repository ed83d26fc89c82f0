// The stand-in bridge's process on virtual ports: a virtual printer on the physical port, a
// virtual port pair whose far end plays the cash software, a fake clock.

#include "testbed/bridge/bridge_runtime.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "emulator/printer_frame.h"
#include "emulator/virtual_printer.h"
#include "emulator/virtual_serial_ports.h"
#include "platform/posix/posix_text.h"
#include "testbed/bridge/settings_text.h"
#include "tests/fakes/fake_clock.h"
#include "tests/fakes/fake_files.h"
#include "tests/fakes/fake_registry.h"
#include "tests/unit/testbed/port_pair.h"

namespace {

using bridge::BridgeRuntime;

// The folder handed to the runtime; the settings file is PortRelay.ini inside it.
constexpr const char* kFolder = "C:\\PortRelay";
// Cap on passes, so a runtime that never stops fails the test instead of hanging it.
constexpr int kPassLimit = 20000;

class BridgeRuntimeTest : public ::testing::Test {
protected:
    // The printer is on COM3. The settings file starts as installedSettings writes it for physical
    // COM3, the COM21/COM22 pair and speed 57600.
    BridgeRuntimeTest() {
        ports.attach("COM3", &printer);
        files.addFile(
            settingsPath(),
            bridge::installedSettings("# test\r\n", {kFolder, "COM3", "COM21", "COM22", 57600}));
    }

    static std::string settingsPath() { return platform::joinPath(kFolder, "PortRelay.ini"); }
    // Empty when the file is absent.
    std::string settings() const { return files.content(settingsPath()).value_or(""); }

    // Runs the bridge; `step` is asked before every pass with the pass's number and stops the
    // run for good by answering false. A run that has not stopped after kPassLimit passes fails
    // the test.
    platform::Status run(const std::function<bool(int)>& step) {
        bridge::RuntimeContext context{
            serial, files,       registry,
            clock,  "127.0.0.2", [this](const std::string& line) { log.push_back(line); }};
        BridgeRuntime runtime(std::move(context), kFolder);
        int pass = 0;
        bool stopped = false;
        // Pass numbers start at 1. Once pass 20001 is reached, the test fails and stopped latches
        // true. From then on step is no longer asked, because the || short-circuits, and false is
        // returned every time.
        auto status = runtime.run([&] {
            if (!stopped && ++pass > kPassLimit) {
                ADD_FAILURE() << "the run did not stop";
                stopped = true;
            }
            stopped = stopped || !step(pass);
            return !stopped;
        });
        // Checked after run returns, however it ended: the runtime must have closed both the
        // printer's port and the bridge's end of the pair.
        EXPECT_FALSE(ports.isOpen("COM3")) << "ports are closed when the run ends";
        EXPECT_FALSE(pair.isOpen("COM21"));
        return status;
    }

    // What the printer answers to these bytes when the cash software talks to it directly.
    std::string directAnswer(const std::string& request) {
        // A separate printer with its own clock, so computing an expectation neither advances the
        // fixture's clock nor touches the relayed printer.
        fakes::FakeClock ownClock;
        emulator::VirtualPrinter direct(ownClock, text);
        direct.receive(reinterpret_cast<const uint8_t*>(request.data()), request.size(), 57600);
        // The clock moves on 5000 ms before reading. Up to 4096 bytes are read, and the string is
        // cut to the count transmit returns.
        ownClock.advanceMs(5000);
        std::string answer(4096, '\0');
        answer.resize(
            direct.transmit(reinterpret_cast<uint8_t*>(answer.data()), answer.size(), 57600));
        return answer;
    }

    // A conversation of the cash software through the relay, one pass at a time: each request is
    // sent once the previous answer is complete. True while it goes on.
    struct Conversation {
        std::vector<std::string> requests;
        std::vector<std::string> expected;
        std::vector<std::string> received;
        size_t current = 0;
        bool sent = false;
    };
    // Each call does one step: it either sends the current request and opens an empty answer slot,
    // or appends what arrived at COM22. Once that answer reaches the expected length, the next
    // request is due. With three requests, it returns false only after all three answers are
    // complete.
    bool talk(Conversation& talk) {
        if (talk.current == talk.requests.size()) {
            return false;
        }
        if (!talk.sent) {
            pair.send("COM22", talk.requests[talk.current]);
            talk.received.emplace_back();
            talk.sent = true;
            return true;
        }
        talk.received.back() += pair.take("COM22");
        // Length alone decides when to move on; the content is compared after the run.
        if (talk.received.back().size() >= talk.expected[talk.current].size()) {
            ++talk.current;
            talk.sent = false;
        }
        return true;
    }
    Conversation identification() {
        Conversation c;
        // Three requests, whose expected answers come from directAnswer. This compares the relayed
        // bytes with what the printer says when addressed directly.
        c.requests = {"\x05", emulator::buildRequest(0x31, 0x02, {"21"}),
                      emulator::buildRequest(0x32, 0x02, {"2"})};
        for (const auto& request : c.requests) {
            c.expected.push_back(directAnswer(request));
        }
        return c;
    }

    // True once the runtime has logged "relaying".
    bool relaying() const { return std::count(log.begin(), log.end(), "relaying") > 0; }

    fakes::FakeClock clock;
    platform::PosixText text;
    emulator::VirtualPrinter printer{clock, text};
    emulator::VirtualSerialPorts ports{clock};
    testbedtest::PortPair pair{"COM21", "COM22"};
    testbedtest::PairAndOthers serial{pair, ports};
    fakes::FakeFiles files;
    fakes::FakeRegistry registry;
    std::vector<std::string> log;
};

TEST_F(BridgeRuntimeTest, TheCashSoftwareIdentifiesThePrinterThroughTheRelay) {
    Conversation cash = identification();
    ASSERT_EQ(cash.expected[0], "\x06");
    std::string settingsBeforeOpen;
    auto status = run([&](int pass) {
        if (pass == 1) {
            // Taken before the first pass, so this shows the file as install left it.
            settingsBeforeOpen = settings();
        }
        // Until COM21 is open the run keeps going untouched; after that each pass advances the
        // conversation, which ends the run when it finishes.
        return !pair.isOpen("COM21") || talk(cash);
    });
    ASSERT_TRUE(status) << status.code();
    EXPECT_EQ(cash.received, cash.expected);
    // The last speed set on COM3 is the 57600 from the settings.
    EXPECT_EQ(ports.speedsSet("COM3").back(), 57600u);

    // The runtime adds fr_connection_type, cash_virtual_port_out and fiscal_ip_address, the last
    // taken from the context, while install's physical_port stays.
    EXPECT_EQ(settingsBeforeOpen.find("fr_connection_type="), std::string::npos);
    EXPECT_EQ(bridge::settingValue(settings(), "fr_connection_type="), "COM");
    EXPECT_EQ(bridge::settingValue(settings(), "cash_virtual_port_out="), "COM22");
    EXPECT_EQ(bridge::settingValue(settings(), "fiscal_ip_address="), "127.0.0.2");
    EXPECT_EQ(bridge::settingValue(settings(), "physical_port="), "COM3") << "install's keys stay";
}

TEST_F(BridgeRuntimeTest, UnusableSettingsEndTheRunBeforeAnyPortIsOpened) {
    const struct {
        const char* why;
        const char* settings;  // null: no file
    } cases[] = {
        {"no settings file", nullptr},
        {"no physical port",
         "virtual_port=COM21\r\nvirtual_port_out=COM22\r\n"
         "physical_port_baudrate=57600\r\n"},
        {"no port name",
         "physical_port=3\r\nvirtual_port=COM21\r\nvirtual_port_out=COM22\r\n"
         "physical_port_baudrate=57600\r\n"},
        {"an odd speed",
         "physical_port=COM3\r\nvirtual_port=COM21\r\nvirtual_port_out=COM22\r\n"
         "physical_port_baudrate=57601\r\n"},
        {"the printer's port in the pair",
         "physical_port=COM3\r\nvirtual_port=COM3\r\nvirtual_port_out=COM22\r\n"
         "physical_port_baudrate=57600\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        // A null entry deletes the file; in the first case it is still there from the constructor,
        // so the removal must succeed.
        if (c.settings) {
            files.addFile(settingsPath(), c.settings);
        } else {
            ASSERT_TRUE(files.removeFile(settingsPath()));
        }
        // Every case must end with invalid data, before any open attempt on COM3 and before COM21
        // is opened.
        EXPECT_EQ(run([](int) { return true; }).code(), platform::err::kInvalidData);
        EXPECT_TRUE(ports.openAttempts().empty());
        EXPECT_EQ(pair.opens("COM21"), 0);
    }
}

TEST_F(BridgeRuntimeTest, ABusyPrinterPortIsTriedAgainEverySecondAndLoggedOnce) {
    // Every open of COM3 fails with access denied until this refusal is lifted.
    ports.refuseOpen("COM3", platform::err::kAccessDenied);
    std::string settingsWhileBusy;
    uint64_t freedAtMs = 0;
    auto status = run([&](int) {
        // Once the fake clock shows 5000 ms slept, the settings are captured and COM3 is allowed
        // to open. Tries at 0, 1000, 2000, 3000 and 4000 ms fail, and the sixth succeeds.
        if (freedAtMs == 0 && clock.sleptMs() >= 5000) {
            settingsWhileBusy = settings();
            ports.refuseOpen("COM3", 0);
            freedAtMs = clock.sleptMs();
        }
        // Stops as soon as relaying begins.
        return !relaying();
    });
    ASSERT_TRUE(status);
    EXPECT_EQ(ports.openAttempts().size(), 6u) << "one try at the start and one every second";
    EXPECT_EQ(pair.opens("COM21"), 1) << "the pair's end waits for the printer's port";
    // The error line appears once, however many retries follow.
    EXPECT_EQ(std::count(log.begin(), log.end(), "cannot open COM3: error 5"), 1);
    // cash_virtual_port_out is absent while COM3 stays busy and present after the ports open.
    EXPECT_EQ(settingsWhileBusy.find("cash_virtual_port_out="), std::string::npos);
    EXPECT_EQ(bridge::settingValue(settings(), "cash_virtual_port_out="), "COM22");
}

TEST_F(BridgeRuntimeTest, APortThatFailsWhileRelayingIsReopenedWithItsPartner) {
    Conversation cash = identification();
    bool failed = false;
    auto status = run([&](int) {
        // On the first pass where relaying is logged, the bridge's end of the pair is made to
        // fail.
        if (!failed && relaying()) {
            pair.failEnd("COM21", true);
            failed = true;
            return true;
        }
        // Once the runtime has closed COM21, COM3 must be closed as well; the failure is then
        // cleared so the reopen can succeed.
        if (failed && !pair.isOpen("COM21")) {
            EXPECT_FALSE(ports.isOpen("COM3")) << "the printer's port is let go as well";
            pair.failEnd("COM21", false);
        }
        // The conversation starts only after COM21 has been opened a second time, so it runs
        // entirely on the reopened relay.
        return pair.opens("COM21") < 2 || talk(cash);
    });
    ASSERT_TRUE(status);
    EXPECT_EQ(std::count(log.begin(), log.end(), "relay stopped: error 31"), 1);
    EXPECT_EQ(cash.received, cash.expected) << "the reopened relay carries the conversation";
    const std::string text = settings();
    size_t lines = 0;
    // Counts occurrences of the key: recording after the reopen must replace the line, not add a
    // second one.
    for (size_t at = text.find("fiscal_ip_address="); at != std::string::npos;
         at = text.find("fiscal_ip_address=", at + 1)) {
        ++lines;
    }
    EXPECT_EQ(lines, 1u) << "recording again replaces the lines:\n" << text;
}

}  // namespace
