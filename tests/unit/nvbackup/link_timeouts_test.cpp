// The link's time-outs: SetTimeOuts never makes a read wait without limit, and socket links get
// their send time-out.
#include <gtest/gtest.h>

#include "tests/unit/nvbackup/link_fixture.h"

namespace nvbackup_test {
namespace {

using TimeoutsTest = LinkFixture;

struct ReadConstantRow {
    int32_t given;
    uint32_t used;
};

// 0 (or less) stands for the idle wait of 1000 ms, anything else is taken as it is.
const ReadConstantRow kReadConstants[] = {{0, 1000}, {-1, 1000}, {250, 250}, {5000, 5000}};

// The argument order checked here is read interval, read multiplier, read constant, write
// multiplier, write constant. Only a read constant of 0 or below is replaced (by 1000); every
// other value reaches the line unchanged.
TEST_F(TimeoutsTest, ComReadConstantIsNeverUnlimited) {
    ASSERT_TRUE(link.Open("COM1", 9600, false, false));
    for (const auto& [given, used] : kReadConstants) {
        link.SetTimeOuts(50, 3, given, 7, 900);
        ASSERT_TRUE(line.timeouts.has_value());
        EXPECT_EQ(line.timeouts->readTotalConstant, used) << "RConst " << given;
        EXPECT_EQ(line.timeouts->readInterval, 50u) << "RConst " << given;
        EXPECT_EQ(line.timeouts->readTotalMultiplier, 3u) << "RConst " << given;
        EXPECT_EQ(line.timeouts->writeTotalMultiplier, 7u) << "RConst " << given;
        EXPECT_EQ(line.timeouts->writeTotalConstant, 900u) << "RConst " << given;
    }
}

TEST_F(TimeoutsTest, SocketReceiveTimeOutIsNeverUnlimited) {
    ASSERT_TRUE(link.OpenTCP("127.0.0.1", 7778, false));
    for (const auto& [given, used] : kReadConstants) {
        link.SetTimeOuts(0, 0, given, 0, 0);
        // Cleared for each row so that only the waits of this row's exchange are compared.
        sockets.receiveWaits.clear();
        std::vector<std::string> params;
        // Nothing answers on the socket, so the exchange fails after its receive waits, and each
        // wait is recorded by RecordingSockets.
        EXPECT_FALSE(link.SendCommandPrim(0x02, "", params));  // silence
        ASSERT_FALSE(sockets.receiveWaits.empty()) << "RConst " << given;
        for (uint32_t wait : sockets.receiveWaits) {
            EXPECT_EQ(wait, used) << "RConst " << given;
        }
    }
}

// Each open, UDP and then TCP, sets a send time-out of 1000 ms exactly once.
TEST_F(TimeoutsTest, SocketLinksSendWithinOneSecond) {
    EXPECT_TRUE(link.OpenUDP("127.0.0.1", 7777, false));
    link.Close();
    EXPECT_TRUE(link.OpenTCP("127.0.0.1", 7778, false));
    EXPECT_EQ(sockets.sendTimeouts, (std::vector<uint32_t>{1000, 1000}));
}

// When the send time-out cannot be set, both opens fail and the link stays closed. The later
// exchange then ends with ErrNo 255 without sending anything.
TEST_F(TimeoutsTest, SocketWithoutSendTimeOutIsNotOpened) {
    sockets.sendTimeoutError = platform::err::kNotSupported;
    EXPECT_FALSE(link.OpenUDP("127.0.0.1", 7777, false));
    EXPECT_FALSE(link.OpenTCP("127.0.0.1", 7778, false));
    std::vector<std::string> params;
    EXPECT_FALSE(link.SendCommandPrim(0x02, "", params));
    EXPECT_EQ(link.ErrNo, 255);  // closed: nothing sent, nothing read
    EXPECT_TRUE(sockets.sends.empty());
}

}  // namespace
}  // namespace nvbackup_test
