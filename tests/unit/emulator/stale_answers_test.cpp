// The fault of a line that keeps bringing answers to earlier requests.

#include "emulator/stale_answers.h"

#include <gtest/gtest.h>

#include <set>

#include "emulator/printer_frame.h"
#include "platform/posix/posix_text.h"
#include "tests/fakes/fake_clock.h"

namespace {

using namespace emulator;

class StaleAnswersTest : public ::testing::Test {
protected:
    // Both sides use 57600, so every exchange happens at one speed.
    void hostSends(const std::string& bytes) {
        printer.receive(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), 57600);
    }

    std::string hostReads() {
        uint8_t buffer[4096];
        // Reads whatever the printer has ready at the current fake time, up to 4096 bytes.
        const size_t n = printer.transmit(buffer, sizeof buffer, 57600);
        return std::string(reinterpret_cast<char*>(buffer), n);
    }

    fakes::FakeClock clock;
    platform::PosixText text;
    VirtualPrinter printer{clock, text};
};

TEST_F(StaleAnswersTest, StaleCopiesComeFirstOneSpacingApartEachWithAnotherPacketNumber) {
    printer.configure([](PrinterConfig& c) { c.faults.answerDelayMs = 100; });
    // Three stale copies 1000 ms apart. With a 100 ms answer delay they come due at 100, 1100 and
    // 2100 ms, the times the loop reads at.
    repeatStaleAnswers(printer, 3, 1000);
    hostSends(buildRequest(0x7D, 0x02, {"21"}));

    const std::string own = buildAnswer(0x7D, 0x02, 0, {"21", "3"});
    std::vector<std::string> arrived;
    for (uint64_t at : {100, 1100, 2100}) {
        // Moves the fake clock forward by the difference, so each read happens exactly at its due
        // time.
        clock.advanceMs(at - clock.monotonicMs());
        arrived.push_back(hostReads());
    }
    ASSERT_EQ(arrived.size(), 3u);
    std::set<uint8_t> ids;
    for (size_t i = 0; i < arrived.size(); ++i) {
        // Each read starts with a stale copy. It has the same length as the printer's own answer,
        // because only its packet id, the byte at index 1, differs.
        const std::string stale = arrived[i].substr(0, own.size());
        ASSERT_EQ(stale.size(), own.size()) << "copy " << i;
        const uint8_t id = static_cast<uint8_t>(stale[1]);
        EXPECT_NE(id, 0x7D) << "copy " << i;
        EXPECT_GE(id, 0x21) << "copy " << i;
        EXPECT_LE(id, 0x7E) << "copy " << i;
        ids.insert(id);
        EXPECT_EQ(stale, buildAnswer(id, 0x02, 0, {"21", "3"})) << "copy " << i;
    }
    // The three copies use three different ids, none equal to the request's 0x7D, all within 0x21
    // to 0x7E.
    EXPECT_EQ(ids.size(), 3u);
    EXPECT_EQ(arrived[0].size(), own.size());
    EXPECT_EQ(arrived[2].substr(own.size()), own) << "the printer's own answer comes last";
}

TEST_F(StaleAnswersTest, UnansweredCommandGetsOnlyStaleAnswersAndZeroRemovesTheFault) {
    // 0xA7 is configured as unanswered, so the only thing returned is the two stale copies, with
    // the ids otherPacketId gives for 1 and 2.
    printer.configure([](PrinterConfig& c) { c.faults.unanswered = {0xA7}; });
    repeatStaleAnswers(printer, 2);
    hostSends(buildRequest(0x30, 0xA7, {}));
    const std::string got = hostReads();
    const std::string first = buildAnswer(otherPacketId(0x30, 1), 0xA7, 0, {});
    EXPECT_EQ(got, first + buildAnswer(otherPacketId(0x30, 2), 0xA7, 0, {}));

    // A count of 0 removes the fault, and the next request gets only its own answer.
    repeatStaleAnswers(printer, 0);
    hostSends(buildRequest(0x31, 0x02, {"21"}));
    EXPECT_EQ(hostReads(), buildAnswer(0x31, 0x02, 0, {"21", "3"}));
}

}  // namespace
