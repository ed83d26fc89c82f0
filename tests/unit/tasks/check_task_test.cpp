// The check after the install: the printer must answer through the bridge's cash-side port.

#include "tests/unit/tasks/tasks_fixture.h"

namespace {

using tasktest::TasksTest;

// Serial ports where one port cannot be opened before a given time on the clock: a bridge that
// needs a while to come up with its virtual port.
class PortFromTime : public platform::SerialPorts {
public:
    PortFromTime(platform::SerialPorts& inner, platform::Clock& clock, std::string port,
                 uint64_t fromMs)
        : inner_(inner), clock_(clock), port_(std::move(port)), fromMs_(fromMs) {}

    platform::Result<std::unique_ptr<platform::SerialPort>> open(
        const std::string& devicePath) override {
        const bool ours =
            devicePath.size() >= port_.size() &&
            devicePath.compare(devicePath.size() - port_.size(), port_.size(), port_) == 0;
        if (ours && clock_.monotonicMs() < fromMs_) {
            return platform::failure(platform::err::kFileNotFound);
        }
        return inner_.open(devicePath);
    }

private:
    platform::SerialPorts& inner_;
    platform::Clock& clock_;
    std::string port_;
    uint64_t fromMs_;
};

class Check : public TasksTest {
protected:
    void SetUp() override {
        TasksTest::SetUp();
        test.files.addFile(bridgeSettingsPath(test.platform()),
                           "virtual_port_out=COM11\r\nfr_connection_type=COM\r\n");
    }

    // Runs the check and returns how long it took on the clock.
    uint64_t check() {
        const uint64_t start = clock.monotonicMs();
        tasks().startCheck(&label, &bar);
        finish();
        return clock.monotonicMs() - start;
    }

    tasktest::RecordingLabel label{events, dispatcher};
    tasktest::RecordingBar bar{events, dispatcher};
};

TEST_F(Check, SucceedsAsSoonAsThePrinterAnswersThroughTheBridgePort) {
    PortFromTime late(ports, clock, "COM11", clock.monotonicMs() + 7000);
    test.useSerialPorts(late);
    addPrinter("COM11");

    const uint64_t took = check();

    EXPECT_EQ(events.starting("step"), (std::vector<std::string>{"step 38", "step 17"}));
    EXPECT_EQ(run.resultCode(), 0u);
    EXPECT_EQ(events.starting("text").front(), "text Перезапуск службы PortRelay");
    EXPECT_EQ(events.starting("check timer"),
              (std::vector<std::string>{"check timer on", "check timer off"}));
    EXPECT_EQ(events.all().back(), "page 4");
    EXPECT_GE(took, 7000u);
    // The next try after the port came: at most one pause, and one identification at 57600.
    EXPECT_LT(took, 7000u + CheckDeviceTask::kProbeIntervalMs + 1500u);
    EXPECT_EQ(tasks().device()->portNumberText, "11");
}

TEST_F(Check, PrinterThatNeverAnswersFailsWithResultFourAfterSixtySeconds) {
    addPrinter("COM11", [] {
        emulator::PrinterConfig silent;
        silent.faults.silent = true;
        return silent;
    }());

    const uint64_t took = check();

    EXPECT_EQ(events.starting("step"), (std::vector<std::string>{"step 38"}));
    EXPECT_EQ(run.resultCode(), 4u);
    EXPECT_EQ(events.all().back(), "error 4");
    EXPECT_TRUE(logHas("Устройство не отвечает через порт PortRelay COM11 за 60 с"));
    EXPECT_GE(took, 60000u);
    EXPECT_LT(took, 60000u + 26000u) << "one identification of a silent port past the bound";
}

TEST_F(Check, BoundComesFromTheSettingsAndAMissingPortIsTriedAgain) {
    parts.settings.checkAnswerTimeoutMs = 10000;
    test.files.addFile(bridgeSettingsPath(test.platform()), "fr_connection_type=COM\r\n");

    const uint64_t took = check();

    EXPECT_EQ(run.resultCode(), 4u);
    EXPECT_GE(took, 10000u);
    EXPECT_LT(took, 10000u + CheckDeviceTask::kProbeIntervalMs);
    EXPECT_TRUE(logHas("Устройство не отвечает через порт PortRelay (нет) за 10 с"));
}

}  // namespace
