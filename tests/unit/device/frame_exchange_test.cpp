// Device::SendFrame and Device::ReceiveAnswer over a virtual line whose bytes the test scripts.

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "emulator/printer_frame.h"
#include "emulator/stale_answers.h"
#include "tests/unit/device/device_fixture.h"

namespace {

using devtest::DeviceTest;

// Fixture whose SetUp opens COM4 at 57600 baud in front of a scripted printer and prebuilds one
// command 0x02 request with field "21"; each test feeds bytes through line and calls ReceiveAnswer
// or SendFrame on that port.
class FrameExchangeTest : public DeviceTest {
protected:
    static constexpr const char* kPassword = "WQJX";

    void SetUp() override {
        // The base SetUp runs first, so the printer, port and command are added on top of the
        // fixture state it prepares.
        DeviceTest::SetUp();
        line = &addPrinter("COM4");
        port = std::make_unique<TSerialPort>(ports, clock);
        // Port number 4 is the COM4 the printer was attached to; an ASSERT here stops the test
        // before any exchange.
        ASSERT_TRUE(port->OpenPort(4, 57600));
        command = std::make_unique<ZentorCommand>(text, 0x02, kPassword);
        command->AddField("21");
        // BuildFrame fills the bytes and packetId that the tests read back.
        command->BuildFrame();
    }

    // With the default fields, a parsed answer gives Field(1) == "3" and error 0.
    std::string answerFor(uint8_t id, std::vector<std::string> fields = {"21", "3"},
                          uint8_t error = 0) {
        return emulator::buildAnswer(id, 0x02, error, fields);
    }

    emulator::VirtualPrinter* line = nullptr;
    std::unique_ptr<TSerialPort> port;
    std::unique_ptr<ZentorCommand> command;
};

TEST_F(FrameExchangeTest, NoiseBeforeStxIsSkipped) {
    line->send("\x11\xFF\x7Fjunk" + answerFor(command->packetId));
    ASSERT_TRUE(device->ReceiveAnswer(*port, *command, 30));
    EXPECT_EQ(command->fields, (std::vector<std::string>{"21", "3"}));
}

TEST_F(FrameExchangeTest, SecondStxStartsTheFrameAgain) {
    // A stray STX and partial header come first; the reader must drop them when the second STX
    // arrives.
    line->send(
        "\x02"
        "!02" +
        answerFor(command->packetId));
    ASSERT_TRUE(device->ReceiveAnswer(*port, *command, 30));
    EXPECT_EQ(command->Field(1), "3");
}

TEST_F(FrameExchangeTest, StaleAnswerIsSkippedAndTheWaitStartsAfresh) {
    const uint8_t id = command->packetId;
    // Any id but the request's own: 0x21 gives 0x22, 0x30 gives 0x2F.
    const uint8_t other = static_cast<uint8_t>(id == 0x21 ? 0x22 : id - 1);
    line->send(answerFor(other, {"21", "9"}), 25'000);
    // 45 s after the start: too late for one 30-second window, in time for a fresh one.
    line->send(answerFor(id), 45'000);
    ASSERT_TRUE(device->ReceiveAnswer(*port, *command, 30));
    EXPECT_EQ(command->packetId, id);
    EXPECT_EQ(command->Field(1), "3");
    // Two frames were read, the stale one and the real one.
    EXPECT_EQ(countLog("Receive from device <<<"), 2u);
}

TEST_F(FrameExchangeTest, StaleAnswersAreSkippedOnlyUpToTheBound) {
    constexpr uint32_t kSpacingMs = 20'000;  // each one well inside a fresh 30-second window
    constexpr size_t kBound = Device::kMaxStaleAnswers;
    const std::string giveUp = "Receive from device: no answer to this request after " +
                               std::to_string(kBound) + " answers to earlier ones";
    struct Row {
        const char* name;
        size_t stale;
        bool printerAnswers;
        bool received;
    };
    // One stale answer past the bound fails even though the printer answers; the last row never
    // answers, so only the bound ends the wait.
    const Row rows[] = {
        {"one stale answer", 1, true, true},
        {"as many as are skipped", kBound, true, true},
        {"one more than that", kBound + 1, true, false},
        {"stale answers without end", 500, false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        line->configure([&](emulator::PrinterConfig& c) {
            // Listing command 0x02 as unanswered keeps the printer silent to the request itself.
            c.faults.unanswered =
                row.printerAnswers ? std::set<uint8_t>{} : std::set<uint8_t>{0x02};
        });
        emulator::repeatStaleAnswers(*line, row.stale, kSpacingMs);
        const size_t giveUpsBefore = countLog(giveUp);
        ZentorCommand request(text, 0x02, kPassword);
        request.AddField("21");
        ASSERT_TRUE(device->SendFrame(*port, request.BuildFrame()));
        const uint8_t id = request.packetId;
        const uint64_t start = clock.monotonicMs();

        EXPECT_EQ(device->ReceiveAnswer(*port, request, 30), row.received);
        // Past the bound the reader stops after kBound + 1 stale answers, so 500 stale ones cost
        // at most (kBound + 1) × 20 s plus one 31-second silent window.
        const size_t read = std::min(row.stale, kBound + 1);
        EXPECT_LE(clock.monotonicMs() - start, read * kSpacingMs + 31'000);
        EXPECT_EQ(countLog(giveUp) - giveUpsBefore, row.received ? 0u : 1u);
        if (row.received) {
            EXPECT_EQ(request.packetId, id);
            EXPECT_EQ(request.Field(1), "3");
        }
        // A day later, and with pending bytes dropped, nothing from this row reaches the next.
        clock.advanceMs(24ull * 3600 * 1000);
        line->discardDue();
    }
}

TEST_F(FrameExchangeTest, SilenceEndsAfterTheLimitInWholeSeconds) {
    const uint64_t start = clock.monotonicMs();
    EXPECT_FALSE(device->ReceiveAnswer(*port, *command, 30));
    // A 30-second limit takes 31 one-second reads, each logging a 0 for silence.
    EXPECT_EQ(clock.monotonicMs() - start, 31'000u);
    EXPECT_EQ(countLog("Receive from device <<<0"), 31u);
}

TEST_F(FrameExchangeTest, AnswerThatArrivesLateWithinTheLimitIsTaken) {
    // Arrives at 29 s, inside the 30-second window.
    line->send(answerFor(command->packetId), 29'000);
    EXPECT_TRUE(device->ReceiveAnswer(*port, *command, 30));
}

TEST_F(FrameExchangeTest, BrokenAnswersFail) {
    const uint8_t id = command->packetId;
    std::string truncated = answerFor(id);
    truncated.pop_back();
    std::string wrongSum = answerFor(id);
    // Flipping the last byte between '0' and '1' always changes it, so the checksum no longer
    // matches.
    wrongSum[wrongSum.size() - 1] = wrongSum.back() == '0' ? '1' : '0';
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"truncated", truncated},
        {"wrong checksum", wrongSum},
        {"no STX", answerFor(id).substr(1)},
    };
    for (const auto& [name, bytes] : cases) {
        line->send(bytes);
        // A 3-second limit keeps each failing case short.
        EXPECT_FALSE(device->ReceiveAnswer(*port, *command, 3)) << name;
        // Resetting packetId lets every case expect the same id.
        command->packetId = id;
        // Dropping leftover bytes keeps one broken answer from feeding the next case.
        line->discardDue();
    }
}

TEST_F(FrameExchangeTest, AnswerWithAnErrorIsStillAnAnswer) {
    line->send(answerFor(command->packetId, {}, 0x0B));
    ASSERT_TRUE(device->ReceiveAnswer(*port, *command, 30));
    // 0x0B is 11.
    EXPECT_EQ(command->errorCode, 11);
}

TEST_F(FrameExchangeTest, BytesAreLoggedAsSignedDecimals) {
    // 0x8F read as a signed char logs as -113; the STX that follows logs as 2.
    line->send("\x8F" + answerFor(command->packetId));
    ASSERT_TRUE(device->ReceiveAnswer(*port, *command, 30));
    EXPECT_TRUE(logHas("Receive from device <<<-113"));
    EXPECT_TRUE(logHas("Receive from device <<<2"));
}

TEST_F(FrameExchangeTest, SendLogsTheFrameWithControlBytesInHex) {
    ZentorCommand print(text, 0x40, kPassword);
    print.AddField("Порт");
    const auto frame = print.BuildFrame();
    ASSERT_TRUE(device->SendFrame(*port, frame));

    // The frame's last two bytes are its checksum.
    const std::string sum(frame.end() - 2, frame.end());
    const auto lines = logLines();
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[0], "Send package to device >>>");
    EXPECT_EQ(lines[1],
              std::string("[02]****") + static_cast<char>(print.packetId) + "40Порт[1C][03]" + sum);
    EXPECT_EQ(lines[2], "Send package to device ret = 1");
    // The line itself still carries the unmasked frame.
    EXPECT_EQ(line->bytesFromHost(), std::string(frame.begin(), frame.end()));
}

TEST_F(FrameExchangeTest, ConfiguredPasswordGoesIntoEveryFrameAndNeverIntoTheLog) {
    const Settings settings =
        Settings::fromEnvironment([](const std::string& name) -> std::optional<std::string> {
            if (name == "VELMORA_LINK_PASSWORD") {
                return "Z9!k";
            }
            return std::nullopt;
        });
    emulator::PrinterConfig config;
    config.password = "Z9!k";
    auto& printer = addPrinter("COM6", config);
    // Settings are set before the Device is built, so its context carries the environment
    // password.
    parts.settings = settings;
    Device configured(context());
    configured.portNumberText = "6";
    configured.speedIndex = 0;
    std::string uniqueId, modelId, modelText;
    ASSERT_TRUE(configured.ReadCabinetData(uniqueId, modelId, modelText));
    ASSERT_TRUE(configured.WriteCabinetRegistration());

    const auto exchanges = printer.exchanges();
    // One exchange for the cabinet read and one for the registration write.
    ASSERT_EQ(exchanges.size(), 2u);
    for (const auto& exchange : exchanges) {
        EXPECT_EQ(exchange.request.password, "Z9!k");
    }
    size_t masked = 0;
    for (const auto& entry : logLines()) {
        EXPECT_EQ(entry.find("Z9!k"), std::string::npos) << entry;
        // rfind at position 0 tests for a prefix, so this counts the masked frames the log holds.
        masked += entry.rfind("[02]****", 0) == 0 ? 1 : 0;
    }
    EXPECT_EQ(masked, 2u);
}

TEST_F(FrameExchangeTest, FailedWriteIsLoggedAndReported) {
    // With the port detached, the write fails and SendFrame must report it.
    ports.detach("COM4");
    EXPECT_FALSE(device->SendFrame(*port, command->bytes));
    EXPECT_TRUE(logHas("Send package to device ret = 0"));
}

}  // namespace
