// The virtual printer on its own: the host's side is played by the test, byte by byte.

#include "emulator/virtual_printer.h"

#include <gtest/gtest.h>

#include "emulator/printer_frame.h"
#include "platform/posix/posix_text.h"
#include "tests/fakes/fake_clock.h"

namespace {

using namespace emulator;

// Each test builds its printer through make. clock and text are declared before printer, so they
// are destroyed after it and outlive every printer made from them.
class VirtualPrinterTest : public ::testing::Test {
protected:
    // Replaces any earlier printer, which lets a loop build a fresh one for each row.
    VirtualPrinter& make(PrinterConfig config = {}) {
        printer = std::make_unique<VirtualPrinter>(clock, text, std::move(config));
        return *printer;
    }

    // Hands the bytes to the printer as if they arrived at baud. Tests that use the default config
    // expect answers at 57600.
    void hostSends(const std::string& bytes, uint32_t baud = 57600) {
        printer->receive(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), baud);
    }

    // Takes at most 1024 bytes per call.
    std::string hostReads(uint32_t baud = 57600) {
        uint8_t buffer[1024];
        const size_t n = printer->transmit(buffer, sizeof buffer, baud);
        return std::string(reinterpret_cast<char*>(buffer), n);
    }

    std::string request(uint8_t id, uint8_t command, const std::vector<std::string>& utf8) {
        std::vector<std::string> raw;
        for (const auto& f : utf8) {
            // Fields go to the printer in code page 866, so Cyrillic text travels as one byte per
            // character.
            raw.push_back(text.fromUtf8(f, platform::CodePage::Oem866).value());
        }
        return buildRequest(id, command, raw);
    }

    fakes::FakeClock clock;
    platform::PosixText text;
    std::unique_ptr<VirtualPrinter> printer;
};

// An ENQ is answered with 0x06 by the Com variant and with 'C' by the Ppp variant, but only when
// the host's speed matches the printer's. The mismatched rows expect nothing at all.
TEST_F(VirtualPrinterTest, EnqIsAnsweredOnlyAtTheLineSpeed) {
    struct Row {
        Variant variant;
        uint32_t printerBaud;
        uint32_t hostBaud;
        std::string reply;
    };
    const std::vector<Row> rows = {
        {Variant::Com, 57600, 57600, "\x06"},
        {Variant::Ppp, 57600, 57600, "C"},
        {Variant::Com, 19200, 57600, ""},
        {Variant::Ppp, 115200, 38400, ""},
    };
    for (size_t i = 0; i < rows.size(); ++i) {
        PrinterConfig config;
        config.variant = rows[i].variant;
        config.baudRate = rows[i].printerBaud;
        make(config);
        hostSends("\x05", rows[i].hostBaud);
        EXPECT_EQ(hostReads(rows[i].hostBaud), rows[i].reply) << "row " << i;
    }
}

// Command 0x02 with selector "21" returns the model, and with "2" it returns the three version
// parts. An unknown selector, 99, gets kErrorBadParameter and no fields.
TEST_F(VirtualPrinterTest, AnswersTheModelAndVersionQueries) {
    PrinterConfig config;
    config.model = "8";
    config.version = {"665", "4", "32"};
    make(config);
    hostSends(request('!', 0x02, {"21"}));
    EXPECT_EQ(hostReads(), buildAnswer('!', 0x02, 0, {"21", "8"}));
    hostSends(request('"', 0x02, {"2"}));
    EXPECT_EQ(hostReads(), buildAnswer('"', 0x02, 0, {"2", "665", "4", "32"}));
    hostSends(request('#', 0x02, {"99"}));
    EXPECT_EQ(hostReads(), buildAnswer('#', 0x02, kErrorBadParameter, {}));
}

TEST_F(VirtualPrinterTest, RecordsDocumentsWithCyrillicLines) {
    make();
    // The first field of 0x10 becomes the document date. 0x30 opens a document, 0x40 adds a line
    // and 0x31 closes it.
    hostSends(request('!', 0x10, {"030225", "100509"}));
    hostSends(request('"', 0x30, {"1"}));
    hostSends(request('#', 0x40, {"Порт: COM11", "0"}));
    hostSends(request('$', 0x31, {"0"}));
    const auto documents = printer->documents();
    ASSERT_EQ(documents.size(), 1u);
    EXPECT_EQ(documents[0].date, "030225");
    EXPECT_EQ(documents[0].lines.at(0).text, "Порт: COM11");
    EXPECT_TRUE(documents[0].closed);
    // Lines outside a document are refused.
    hostSends(request('%', 0x40, {"x", "0"}));
    // The error is taken from the last exchange record, because this test never reads the line.
    EXPECT_EQ(printer->exchanges().back().answer->error, kErrorWrongState);
}

TEST_F(VirtualPrinterTest, SettingsAndCabinetCommands) {
    make();
    hostSends(request('!', 0x12, {"79", "0", "5"}));
    // Drains the write's answer so that the next read holds only the 0x11 answer.
    hostReads();
    hostSends(request('"', 0x11, {"79", "0"}));
    EXPECT_EQ(hostReads(), buildAnswer('"', 0x11, 0, {"5"}));
    hostSends(request('#', 0xA8, {"1"}));
    EXPECT_EQ(printer->cabinetMark(), "1");
    // Setting writes are recorded as "table,row=value".
    EXPECT_EQ(printer->settingWrites(), (std::vector<std::string>{"79,0=5"}));
    // 0x77 has no handler here, so the answer carries kErrorUnknownCommand.
    hostSends(request('$', 0x77, {}));
    EXPECT_EQ(printer->exchanges().back().answer->error, kErrorUnknownCommand);
}

TEST_F(VirtualPrinterTest, FaultsShapeTheAnswer) {
    const std::string plain = buildAnswer('!', 0x02, 0, {"21", "3"});
    const std::string stale = buildAnswer('"', 0x02, 0, {"21", "3"});
    std::string lower = buildAnswer('!', 0x02, 0, {"21", "3"}, ChecksumStyle::LowerCase);
    struct Row {
        const char* name;
        std::function<void(Faults&)> set;
        std::string expected;
    };
    // The stale row expects an answer carrying the previous packet id, '"', ahead of the real
    // answer. In the unanswered and silent rows nothing at all is sent back.
    const std::vector<Row> rows = {
        {"none", [](Faults&) {}, plain},
        {"noise", [](Faults& f) { f.noise = "\x7F\x01"; }, "\x7F\x01" + plain},
        {"stale first", [](Faults& f) { f.staleAnswerFirst = true; }, stale + plain},
        {"lower-case checksum", [](Faults& f) { f.lowerCaseChecksum = true; }, lower},
        {"silent", [](Faults& f) { f.silent = true; }, ""},
        {"unanswered", [](Faults& f) { f.unanswered = {0x02}; }, ""},
        {"error", [](Faults& f) { f.errors[0x02] = 0x0B; }, buildAnswer('!', 0x02, 0x0B, {})},
    };
    for (const auto& row : rows) {
        PrinterConfig config;
        row.set(config.faults);
        make(config);
        hostSends(request('!', 0x02, {"21"}));
        EXPECT_EQ(hostReads(), row.expected) << row.name;
    }
    // A wrong checksum has no fixed expected bytes. The test compares all but the last two bytes
    // and then requires the whole answer to differ, so the change must be in those last two bytes.
    PrinterConfig wrong;
    wrong.faults.wrongChecksum = true;
    make(wrong);
    hostSends(request('!', 0x02, {"21"}));
    const std::string bad = hostReads();
    EXPECT_EQ(bad.substr(0, plain.size() - 2), plain.substr(0, plain.size() - 2));
    EXPECT_NE(bad, plain);
}

TEST_F(VirtualPrinterTest, SlowAnswersBecomeDueLater) {
    PrinterConfig config;
    config.faults.answerDelayMs = 4000;
    make(config);
    hostSends("\x05");
    EXPECT_EQ(hostReads(), "");
    // nextDueMs gives the clock time at which the held reply becomes readable, 0 + 4000.
    EXPECT_EQ(printer->nextDueMs(), 4000u);
    clock.advanceMs(4000);
    EXPECT_EQ(hostReads(), "\x06");
}

TEST_F(VirtualPrinterTest, FramesWithABadChecksumAreNotAnswered) {
    make();
    std::string frame = request('!', 0x02, {"21"});
    // Swapping between '0' and '1' always changes the byte. A rejected frame adds to
    // rejectedFrames, leaves no exchange and gets no reply.
    frame.back() = frame.back() == '0' ? '1' : '0';
    hostSends(frame);
    EXPECT_EQ(hostReads(), "");
    EXPECT_EQ(printer->rejectedFrames(), 1u);
    EXPECT_TRUE(printer->exchanges().empty());
}

TEST_F(VirtualPrinterTest, RequestAtTheWrongSpeedIsNotUnderstoodAndAnswersAreGarbled) {
    make();
    // A request sent at the wrong speed is not parsed. An answer read at the wrong speed still
    // arrives, but every byte in it is 0x80 or above.
    hostSends(request('!', 0x02, {"21"}), 19200);
    EXPECT_TRUE(printer->exchanges().empty());
    hostSends(request('!', 0x02, {"21"}));
    const std::string answer = hostReads(115200);
    ASSERT_FALSE(answer.empty());
    for (unsigned char c : answer) {
        EXPECT_GE(c, 0x80);
    }
}

TEST_F(VirtualPrinterTest, OtherFilesCanAddCommandsAndTakeOverTheLine) {
    make();
    // A handler added for 0x91 answers through the normal framing. field(0) is the request's first
    // field.
    printer->setCommandHandler(0x91,
                               [](const Request& r) { return Answer::ok({"read " + r.field(0)}); });
    hostSends(request('!', 0x91, {"0010"}));
    EXPECT_EQ(hostReads(), buildAnswer('!', 0x91, 0, {"read 0010"}));

    // A loader mode: takes every byte and answers on its own.
    printer->setRawHook([this](uint8_t byte) {
        // While the hook returns true it takes every byte, ENQ included, so enqCount stays 0. Each
        // byte is answered with that byte plus one: 0x05 becomes 0x06 and 'A' becomes 'B'.
        printer->send(std::string(1, static_cast<char>(byte + 1)));
        return true;
    });
    hostSends(
        "\x05"
        "A");
    EXPECT_EQ(hostReads(),
              "\x06"
              "B");
    EXPECT_EQ(printer->enqCount(), 0u);
    // Clearing the hook brings back the printer's own ENQ answer.
    printer->setRawHook(nullptr);
    hostSends("\x05");
    EXPECT_EQ(hostReads(), "\x06");
}

TEST_F(VirtualPrinterTest, RecordsWhatCrossedTheLine) {
    make();
    std::vector<uint8_t> observed;
    // The observer is called once for each exchange. Here it sees the single command 0x02.
    printer->setExchangeObserver(
        [&](const ExchangeRecord& e) { observed.push_back(e.request.command); });
    const std::string frame = request('!', 0x02, {"21"});
    hostSends(frame);
    const std::string answer = hostReads();
    EXPECT_EQ(printer->bytesFromHost(), frame);
    EXPECT_EQ(printer->bytesToHost(), answer);
    EXPECT_EQ(observed, (std::vector<uint8_t>{0x02}));
    const auto exchanges = printer->exchanges();
    ASSERT_EQ(exchanges.size(), 1u);
    EXPECT_EQ(exchanges[0].request.password, "WQJX");
    EXPECT_EQ(exchanges[0].request.packetId, '!');
    // clearRecords empties the exchange list and the byte log from the host alike.
    printer->clearRecords();
    EXPECT_TRUE(printer->exchanges().empty());
    EXPECT_EQ(printer->bytesFromHost(), "");
}

TEST_F(VirtualPrinterTest, ParsesRequestsWithASecondStxAndNoise) {
    make();
    // The "zz" and the cut-off "\x02WQ" come before a whole frame. Parsing restarts at the frame's
    // own STX, so exactly one command is recorded.
    hostSends("zz\x02WQ" + request('!', 0x02, {"21"}));
    EXPECT_EQ(printer->commands(), (std::vector<uint8_t>{0x02}));
}

}  // namespace
