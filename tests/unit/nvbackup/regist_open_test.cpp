// Opening and closing TRegistrator's COM and socket links, and the exchange log.
#include <gtest/gtest.h>

#include "tests/unit/nvbackup/link_fixture.h"

namespace nvbackup_test {
namespace {

using OpenTest = LinkFixture;

TEST_F(OpenTest, PortNamesAsPassedToTheSystem) {
    const std::pair<const char*, const char*> rows[] = {
        {"COM1", "COM1"},
        {"COM9", "COM9"},
        {"COM12", "\\\\.\\COM12"},
        {"\\\\.\\COM3", "\\\\.\\COM3"},
        {"/dev/ttyUSB0", "/dev/ttyUSB0"},
    };
    for (const auto& [given, opened] : rows) {
        line.openedPaths.clear();
        ASSERT_TRUE(link.Open(given, 9600, false, false)) << given;
        ASSERT_EQ(line.openedPaths.size(), 1u) << given;
        EXPECT_EQ(line.openedPaths[0], opened);
        std::string name;
        int32_t baud = 0;
        // cts and logging start true so the test can see GetCOMPortInfo overwrite them.
        bool cts = true, logging = true;
        ASSERT_TRUE(link.GetCOMPortInfo(name, baud, cts, logging));
        EXPECT_EQ(name, opened);
        EXPECT_EQ(baud, 9600);
        EXPECT_FALSE(cts);  // Is5Lines is never set
        // Each row closes the port, because the scripted line refuses a second open while a port
        // is held.
        link.Close();
    }
}

// The DCB values are the same either way, except CTS output flow and rtsControl, which are set
// only when cts is requested. Queues are 4000 bytes each, and only the receive-character event is
// watched.
TEST_F(OpenTest, LineSettingsWithAndWithoutCts) {
    for (bool cts : {false, true}) {
        SCOPED_TRACE(cts ? "CTS" : "no handshake");
        ASSERT_TRUE(link.Open("COM2", 115200, cts, false));
        ASSERT_TRUE(line.dcb.has_value());
        EXPECT_EQ(line.dcb->baudRate, 115200u);
        EXPECT_EQ(line.dcb->byteSize, 8);
        EXPECT_EQ(line.dcb->parity, 0);
        EXPECT_EQ(line.dcb->stopBits, 0);
        EXPECT_TRUE(line.dcb->binary);
        EXPECT_EQ(line.dcb->outxCtsFlow, cts);
        EXPECT_EQ(line.dcb->rtsControl, cts ? 1 : 0);
        EXPECT_EQ(line.dcb->dtrControl, 0);
        EXPECT_FALSE(line.dcb->outxDsrFlow);
        EXPECT_FALSE(line.dcb->outX);
        EXPECT_FALSE(line.dcb->inX);
        EXPECT_EQ(line.queueIn, 4000u);
        EXPECT_EQ(line.queueOut, 4000u);
        EXPECT_EQ(line.eventMask, platform::serial::kEventRxChar);
        ASSERT_TRUE(line.timeouts.has_value());
        EXPECT_EQ(line.timeouts->readInterval, 100u);
        EXPECT_EQ(line.timeouts->readTotalMultiplier, 0u);
        EXPECT_EQ(line.timeouts->readTotalConstant, 1000u);  // finite: silence must end a read
        EXPECT_EQ(line.timeouts->writeTotalMultiplier, 100u);
        EXPECT_EQ(line.timeouts->writeTotalConstant, 2000u);
        link.Close();
    }
}

TEST_F(OpenTest, ReadTimeOutSettingIsTheReadConstant) {
    // A ReadTimeOut setting replaces the 1000 ms default read constant.
    unit.Misc.ReadTimeOut = 250;
    ASSERT_TRUE(link.Open("COM1", 9600, false, false));
    EXPECT_EQ(line.timeouts->readTotalConstant, 250u);
}

// A second Open while the port is open returns true without opening COM5. It still resets WaitACK
// to false and IsShowMBox to true.
TEST_F(OpenTest, OpenWhileOpenKeepsThePort) {
    ASSERT_TRUE(link.Open("COM1", 9600, false, false));
    link.WaitACK = true;
    link.IsShowMBox = false;
    EXPECT_TRUE(link.Open("COM5", 19200, false, false));
    EXPECT_EQ(line.openedPaths.size(), 1u);
    EXPECT_FALSE(link.WaitACK);
    EXPECT_TRUE(link.IsShowMBox);
}

TEST_F(OpenTest, FailedOpenLeavesTheLinkClosed) {
    // The first open fails at the system call. The second opens the port, but setState refuses the
    // settings.
    line.openError = platform::err::kFileNotFound;
    EXPECT_FALSE(link.Open("COM7", 9600, false, false));

    line.openError = 0;
    line.refuseState = true;
    EXPECT_FALSE(link.Open("COM7", 9600, false, false));
    std::vector<std::string> params;
    // After either failure the link is closed: an exchange fails with 255 and nothing is written.
    EXPECT_FALSE(link.SendCommandPrim(0x02, "", params));
    EXPECT_EQ(link.ErrNo, 255);
    EXPECT_TRUE(line.writes.empty());  // closed: nothing reached the port
}

TEST_F(OpenTest, SocketAddressMustBeDottedIPv4) {
    // Spaces around the address are trimmed. Empty, blank, host names, three octets and an octet
    // above 255 are all refused without a connect.
    const std::pair<const char*, bool> rows[] = {
        {"127.0.0.1", true},    {" 127.0.0.1 ", true},      {"", false},
        {"   ", false},         {"printer.example", false}, {"127.0.0", false},
        {"127.0.0.256", false},
    };
    for (const auto& [address, opens] : rows) {
        sockets.connects.clear();
        EXPECT_EQ(link.OpenUDP(address, 5000, false), opens) << '"' << address << '"';
        EXPECT_EQ(sockets.connects.size(), opens ? 1u : 0u) << '"' << address << '"';
        link.Close();
    }
    // Port 70000 is above 65535, so the open is refused.
    EXPECT_FALSE(link.OpenTCP("127.0.0.1", 70000, false));
}

TEST_F(OpenTest, TcpOpenConnectsAndSettles) {
    ASSERT_TRUE(link.OpenTCP("127.0.0.1", 7778, false));
    ASSERT_EQ(sockets.connects.size(), 1u);
    EXPECT_EQ(sockets.connects[0].kind, platform::SocketKind::Tcp);
    EXPECT_EQ(sockets.connects[0].host, "127.0.0.1");
    EXPECT_EQ(sockets.connects[0].port, 7778);
    // After connecting, the TCP open sleeps 300 ms on the fake clock.
    EXPECT_EQ(clock.sleptMs(), 300u);
    std::string address;
    int32_t port = 0;
    EXPECT_TRUE(link.GetEthInfo(address, port));
    EXPECT_EQ(address, "127.0.0.1");
    EXPECT_EQ(port, 7778);
    std::string name;
    int32_t baud;
    bool cts, logging;
    // A socket link has no COM port to report, so GetCOMPortInfo returns false.
    EXPECT_FALSE(link.GetCOMPortInfo(name, baud, cts, logging));
}

// 1200 bytes go out as 512 + 512 + 176.
TEST_F(OpenTest, UdpSendBufferSplitsInto512ByteDatagrams) {
    ASSERT_TRUE(link.OpenUDP("127.0.0.1", 7777, false));
    const std::string data(1200, 'x');
    EXPECT_TRUE(link.SendBuffer(reinterpret_cast<const uint8_t*>(data.data()), 1200));
    ASSERT_EQ(sockets.sends.size(), 3u);
    EXPECT_EQ(sockets.sends[0].size(), 512u);
    EXPECT_EQ(sockets.sends[1].size(), 512u);
    EXPECT_EQ(sockets.sends[2].size(), 176u);

    sockets.sends.clear();
    // The second datagram comes back short, so SendBuffer fails and sends nothing more.
    sockets.shortSendAt = 1;
    EXPECT_FALSE(link.SendBuffer(reinterpret_cast<const uint8_t*>(data.data()), 1200));
    EXPECT_EQ(sockets.sends.size(), 2u);  // stopped at the short one
}

TEST_F(OpenTest, UdpExchangeReadsAnswerDatagrams) {
    ASSERT_TRUE(link.OpenUDP("127.0.0.1", 7777, false));
    std::vector<std::string> params{"2"};
    // The answer comes in two datagrams; both are needed.
    const std::string frame = AnswerFrame(0x20, 0x02, 0, {"0", "665"});
    sockets.receives = {frame.substr(0, 6), frame.substr(6)};
    ASSERT_TRUE(link.SendCommandPrim(0x02, "", params));
    EXPECT_EQ(params, (std::vector<std::string>{"0", "665"}));
    ASSERT_EQ(sockets.sends.size(), 1u);
    EXPECT_EQ(ParseRequest(sockets.sends[0])->fields, std::vector<std::string>{"2"});
    // The first datagram receive waits 1000 ms, the default read constant.
    EXPECT_EQ(sockets.receiveWaits.front(), 1000u);
}

// A receive error fails with 254, and only the request was sent, no ENQ.
TEST_F(OpenTest, TcpReceiveErrorFailsWith254AndSilenceSendsEnq) {
    ASSERT_TRUE(link.OpenTCP("127.0.0.1", 7778, false));
    std::vector<std::string> params;
    sockets.receiveError = platform::err::kHandleEof;
    EXPECT_FALSE(link.SendCommandPrim(0x02, "", params));
    EXPECT_EQ(link.ErrNo, 254);
    EXPECT_EQ(sockets.sends.size(), 1u);

    // With no error and no datagrams, the receive times out. The link sends one ENQ before failing
    // with 254, as on a serial line.
    sockets.receiveError = 0;
    sockets.sends.clear();
    EXPECT_FALSE(link.SendCommandPrim(0x02, "", params));
    EXPECT_EQ(link.ErrNo, 254);
    ASSERT_EQ(sockets.sends.size(), 2u);
    EXPECT_EQ(sockets.sends[1], kEnq);
}

// The printer sends an ENQ before its answer, so the link writes a NAK that the log must leave
// out.
TEST_F(OpenTest, ExchangeLogRecordsTheExchange) {
    ASSERT_TRUE(link.Open("COM1", 9600, false, true));
    AnswerRequests([](const Request& r) {
        return kEnq + AnswerFrame(r.packetNo, r.commNo, 0, {"0", "565"});
    });
    std::vector<std::string> params{"2"};
    ASSERT_TRUE(link.SendCommandPrim(0x02, "", params));
    // The four bytes after STX are masked in the log, so the expected request line is built from
    // the real write with those bytes replaced by "****".
    std::string request = line.writes.at(0);
    ASSERT_EQ(request.substr(1, 4), "WQJX");
    request.replace(1, 4, "****");
    link.Close();

    // The log is read only after Close. Its name is the program path with the extension swapped
    // for .log.
    const auto log = files.content("C:\\Tools\\NvBackup.log");
    ASSERT_TRUE(log.has_value());
    // The request is logged with its password masked, the NAK for the printer's ENQ is not
    // logged, the answer is logged whole.
    EXPECT_EQ(*log,
              "------ Запуск версия 2.1.38 ---- 11.12.2026 14:03:07 ----------------\r\n"
              "14:03:07->" +
                  request +
                  "\r\n"
                  "14:03:07<-" +
                  AnswerFrame(0x20, 0x02, 0, {"0", "565"}) + "\r\n");
}

TEST_F(OpenTest, ExchangeLogLinesOfTheWriters) {
    ASSERT_TRUE(link.Open("COM1", 9600, false, true));
    const uint8_t buffer[3] = {1, 2, 3};
    // A buffer is logged as a byte count. The ENQ written as a string leaves no line, "AB" is
    // logged as text, and a byte read with GetByte is logged after "<-".
    EXPECT_TRUE(link.SendBuffer(buffer, 3));
    EXPECT_TRUE(link.SendString(kEnq));
    EXPECT_TRUE(link.SendString("AB"));
    line.Send("Z");
    uint8_t byte = 0;
    EXPECT_TRUE(link.GetByte(byte));
    EXPECT_EQ(byte, 'Z');
    link.Close();
    const auto log = files.content("C:\\Tools\\NvBackup.log");
    ASSERT_TRUE(log.has_value());
    // Everything up to the first CRLF is the start-up header and is skipped.
    const std::string lines = log->substr(log->find("\r\n") + 2);
    EXPECT_EQ(lines,
              "14:03:07-> Записано 3 байт\r\n"
              "14:03:07->AB\r\n"
              "14:03:07<-Z\r\n");
}

// The last extension becomes .log, or .log is appended when there is none. A dot in a directory
// name does not count as an extension.
TEST(ExchangeLogPathTest, ExtensionBecomesLog) {
    const std::pair<const char*, const char*> rows[] = {
        {"C:\\Tools\\NvBackup.exe", "C:\\Tools\\NvBackup.log"},
        {"/opt/velmora/NvBackup", "/opt/velmora/NvBackup.log"},
        {"C:\\my.tools\\NvBackup", "C:\\my.tools\\NvBackup.log"},
    };
    for (const auto& [program, log] : rows) {
        EXPECT_EQ(nvbackup::ExchangeLogPath(program), log) << program;
    }
}

}  // namespace
}  // namespace nvbackup_test
