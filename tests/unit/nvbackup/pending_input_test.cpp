// What the link finds waiting on a COM port before a request: the answer to an earlier request
// that came after the link stopped waiting, and an ENQ of the printer. Both are read and dropped
// before the request goes out; the ENQ is refused with NAK.
#include <gtest/gtest.h>

#include "emulator/printer_frame.h"
#include "tests/unit/nvbackup/printer_link_fixture.h"

namespace nvbackup_test {
namespace {

class PendingInputTest : public PrinterLinkFixture {
protected:
    void SetUp() override {
        ports.attach("COM1", &printer);
        ASSERT_TRUE(link.Open("COM1", 57600, false, false));
        // What had reached the host when the request reached the printer.
        printer.setExchangeObserver(
            [this](const emulator::ExchangeRecord&) { atRequest = printer.bytesToHost(); });
    }

    std::string atRequest;
};

TEST_F(PendingInputTest, LateAnswerAndEnqAreDrainedBeforeTheRequest) {
    const std::string late = emulator::buildAnswer(0x70, 0x02, 0, {"21", "9"});
    printer.send(late + "\x05");

    std::vector<std::string> params{"21"};
    ASSERT_TRUE(link.SendCommandPrim(0x02, "", params));
    EXPECT_EQ(params, (std::vector<std::string>{"21", "3"}));
    EXPECT_EQ(atRequest, late + "\x05");
    const std::string fromHost = printer.bytesFromHost();
    ASSERT_FALSE(fromHost.empty());
    EXPECT_EQ(fromHost.substr(0, 2), "\x15\x02") << "NAK, then the request";
}

TEST_F(PendingInputTest, NothingPendingSendsOnlyTheRequest) {
    std::vector<std::string> params{"21"};
    ASSERT_TRUE(link.SendCommandPrim(0x02, "", params));
    EXPECT_EQ(atRequest, "");
    EXPECT_EQ(printer.bytesFromHost().substr(0, 1), "\x02");
}

}  // namespace
}  // namespace nvbackup_test
