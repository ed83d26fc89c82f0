// One exchange of TRegistrator against a scripted printer: request frames, the ENQ/ACK/NAK line
// discipline, answer checks and the detail queries after a printer error.
#include <gtest/gtest.h>

#include "tests/unit/nvbackup/link_fixture.h"

namespace nvbackup_test {
namespace {

class ExchangeTest : public LinkFixture {
protected:
    // Every test here starts with COM1 open at 57600 without CTS and without the exchange log, so
    // Exchange writes reach the scripted line; if the open fails, the test stops at once.
    void SetUp() override { ASSERT_TRUE(link.Open("COM1", 57600, false, false)); }
};

// The XOR of the bytes, computed here independently of the link's own helper.
std::string Sum(const std::string& bytes) {
    // XOR of every byte, printed as two uppercase hex digits: for the bytes 0x41 and 0x42, the sum
    // is 0x03 and the text is "03". XOR of unsigned chars never goes above 0xFF, so text[3] holds
    // both digits and the terminator.
    unsigned sum = 0;
    for (unsigned char c : bytes) {
        sum ^= c;
    }
    char text[3];
    std::snprintf(text, sizeof text, "%02X", sum);
    return text;
}

// The first request after the open carries packet 0x20. Command 0x91 is written as the two digits
// "91", and each field ends with FS. The checksum covers everything between STX and the sum, ETX
// included.
TEST_F(ExchangeTest, FirstNvrReadRequestIsTheWholeFrame) {
    AnswerOk({"00"});
    std::vector<std::string> params{"3", "61440", "64"};
    ASSERT_TRUE(Exchange(0x91, params));

    const std::string body =
        "WQJX\x20"
        "91"
        "3\x1C"
        "61440\x1C"
        "64\x1C"
        "\x03";
    ASSERT_FALSE(line.writes.empty());
    // STX stays outside the summed body, so it comes first and the two checksum characters come
    // last.
    EXPECT_EQ(line.writes[0], "\x02" + body + Sum(body));
    // The request fields in params are replaced by the answer's fields.
    EXPECT_EQ(params, std::vector<std::string>{"00"});
}

// 0x20 to 0x70 is 81 numbers, so index 80 holds 0x70 and index 81 wraps back to 0x20. Running 83
// requests checks both the wrap and the step after it.
TEST_F(ExchangeTest, PacketNumbersRunFrom0x20To0x70AndWrap) {
    AnswerOk();
    for (int i = 0; i < 83; ++i) {
        std::vector<std::string> params;
        ASSERT_TRUE(Exchange(0x02, params)) << "request " << i + 1;
    }
    const auto requests = line.Requests();
    ASSERT_EQ(requests.size(), 83u);
    EXPECT_EQ(requests[0].packetNo, 0x20);
    EXPECT_EQ(requests[1].packetNo, 0x21);
    EXPECT_EQ(requests[80].packetNo, 0x70);
    EXPECT_EQ(requests[81].packetNo, 0x20);  // the 82nd
    EXPECT_EQ(requests[82].packetNo, 0x21);
}

// The test expects the not sign to be sent as the FS byte, which splits the first field on the
// wire. It expects the broken bar to be sent as byte 0xDD.
TEST_F(ExchangeTest, FieldControlCharactersTravelAsTheirBytes) {
    AnswerOk();
    // ANSI 0xAC is the not sign, 0xA6 the broken bar.
    std::vector<std::string> params{"a¬b", "c¦d"};
    ASSERT_TRUE(Exchange(0x30, params));
    const std::string& frame = line.writes.at(0);
    // The substring skips 8 bytes at the front (STX, four password bytes, the packet and two
    // command digits) and drops 3 at the end (ETX and the two checksum characters). That is size −
    // 11 bytes of fields.
    EXPECT_EQ(frame.substr(8, frame.size() - 11),
              "a\x1C"
              "b\x1C"
              "c\xDD"
              "d\x1C");
}

// A bad checksum fails at once with 255. The link does not re-ask with ENQ or resend the request.
TEST_F(ExchangeTest, WrongChecksumFailsWith255WithoutAnotherRead) {
    AnswerRequests(
        [](const Request& r) { return AnswerFrame(r.packetNo, r.commNo, 0, {"1"}, true); });
    std::vector<std::string> params{"2"};
    EXPECT_FALSE(Exchange(0x02, params));
    EXPECT_EQ(link.ErrNo, 255);
    EXPECT_EQ(line.writes.size(), 1u);  // no ENQ, no second request
}

TEST_F(ExchangeTest, MalformedAnswerFailsWith255) {
    AnswerRequests([](const Request& r) {
        std::string frame = AnswerFrame(r.packetNo, r.commNo, 0, {});
        // Byte 2 of an answer is the first command digit, after STX and the packet byte.
        frame[2] = 'G';  // command digits no longer hexadecimal
        return frame;
    });
    std::vector<std::string> params;
    EXPECT_FALSE(Exchange(0x02, params));
    EXPECT_EQ(link.ErrNo, 255);
}

// With nothing scripted, every read times out. The link sends the request, then one ENQ, then
// gives up with 254.
TEST_F(ExchangeTest, SilenceSendsOneEnqThenFailsWith254) {
    std::vector<std::string> params{"2"};
    EXPECT_FALSE(Exchange(0x02, params));
    EXPECT_EQ(link.ErrNo, 254);
    ASSERT_EQ(line.writes.size(), 2u);
    EXPECT_EQ(line.writes[1], kEnq);
    // Two reads of the finite per-read wait, not an endless one.
    EXPECT_EQ(clock.monotonicMs(), 2000u);
}

TEST_F(ExchangeTest, AckToEnqLetsTheLinkAskAgainUntilTheAnswerComes) {
    int enqs = 0;
    uint8_t packet = 0;
    // This callback remembers the packet of the request and answers the first two ENQs with ACK.
    // ++enqs runs only for an ENQ, so on the third ENQ it reaches 3, the first branch fails and
    // the answer frame is sent.
    line.onWrite = [&](const std::string& bytes) {
        if (auto r = ParseRequest(bytes)) {
            packet = r->packetNo;
        } else if (bytes == kEnq && ++enqs < 3) {
            line.Send(kAck);  // busy
        } else if (bytes == kEnq) {
            line.Send(AnswerFrame(packet, 0x02, 0, {"0", "565"}));
        }
    };
    std::vector<std::string> params{"2"};
    ASSERT_TRUE(Exchange(0x02, params));
    EXPECT_EQ(enqs, 3);
    EXPECT_EQ(params, (std::vector<std::string>{"0", "565"}));
}

TEST_F(ExchangeTest, AskTOEndsAnAnswerWithCanAnd252) {
    // Each ENQ gets an ACK, so the printer never answers. The link must end this on its own time
    // limit and report CAN with 252.
    line.onWrite = [&](const std::string& bytes) {
        if (bytes == kEnq) {
            line.Send(kAck);  // busy for ever
        }
    };
    std::vector<std::string> params;
    EXPECT_FALSE(Exchange(0x02, params));
    EXPECT_EQ(link.ErrNo, 252);
    EXPECT_EQ(link.LastAnswer, kCan);
    // More than 15 whole seconds, and not much more.
    EXPECT_GE(clock.monotonicMs(), 16000u);
    EXPECT_LT(clock.monotonicMs(), 17000u);
}

TEST_F(ExchangeTest, StaleAnswersAreSkippedUntilTheRequestsOwn) {
    // Two stale answers come first: one for the previous packet, and one for a later packet with
    // another command and error 3. Neither is taken, and the error 3 does not leak into the
    // result.
    AnswerRequests([](const Request& r) {
        return AnswerFrame(r.packetNo - 1, r.commNo, 0, {"OLD"}) +
               AnswerFrame(r.packetNo + 5, 0x91, 3, {"OLDER"}) +
               AnswerFrame(r.packetNo, r.commNo, 0, {"NEW"});
    });
    std::vector<std::string> params{"3", "61440", "64"};
    ASSERT_TRUE(Exchange(0x91, params));
    EXPECT_EQ(params, std::vector<std::string>{"NEW"});
}

// Sixteen answers to the previous packet are all skipped, and the seventeenth frame, the request's
// own, is taken.
TEST_F(ExchangeTest, SixteenLateAnswersAreSkipped) {
    AnswerRequests([](const Request& r) {
        std::string answers;
        for (int i = 0; i < 16; ++i) {
            answers += AnswerFrame(r.packetNo - 1, r.commNo, 0, {"OLD"});
        }
        return answers + AnswerFrame(r.packetNo, r.commNo, 0, {"OWN"});
    });
    std::vector<std::string> params;
    ASSERT_TRUE(Exchange(0x02, params));
    EXPECT_EQ(params, std::vector<std::string>{"OWN"});
}

TEST_F(ExchangeTest, ALineThatKeepsSendingLateAnswersFailsWith254) {
    // The printer answers the request and every ENQ with an old answer; the test's printer
    // gives up after 100 of them, a real one might not.
    int late = 0;
    uint8_t packet = 0;
    // Both the request and every ENQ get an answer to the previous packet. Because packet is
    // uint8_t, the first request's 0x20 gives 0x1F. The cap of 100 only keeps the script from
    // answering forever.
    line.onWrite = [&](const std::string& bytes) {
        if (auto r = ParseRequest(bytes)) {
            packet = r->packetNo;
        }
        if (late < 100) {
            ++late;
            line.Send(AnswerFrame(packet - 1, 0x02, 0, {"OLD"}));
        }
    };
    std::vector<std::string> params;
    EXPECT_FALSE(Exchange(0x02, params));
    EXPECT_EQ(link.ErrNo, 254);
    // The request brings one late answer and each of 16 ENQs brings another. After the seventeenth
    // late answer the link stops with 254.
    EXPECT_EQ(late, 17);  // sixteen skipped, the seventeenth ends the exchange
}

TEST_F(ExchangeTest, AnswerWithCommandZeroIsTakenWhateverItsPacket) {
    // An answer with command 0 is taken even though its packet is one ahead, so "OWN" is never
    // read.
    AnswerRequests([](const Request& r) {
        return AnswerFrame(r.packetNo + 1, 0x00, 0, {"ZERO"}) +
               AnswerFrame(r.packetNo, r.commNo, 0, {"OWN"});
    });
    std::vector<std::string> params;
    ASSERT_TRUE(Exchange(0x02, params));
    EXPECT_EQ(params, std::vector<std::string>{"ZERO"});
}

TEST_F(ExchangeTest, EveryAnswerHasItsOwnAskTO) {
    // The stale answer comes after about 10 s, the request's own 10 s after that: 20 s in all,
    // yet neither answer took longer than AskTO.
    int enqs = 0;
    uint8_t packet = 0;
    // The stale answer arrives at the 10th ENQ and the request's own answer at the 20th; every
    // other ENQ gets ACK. The test expects success, so the link's time limit must restart after
    // the stale answer.
    line.onWrite = [&](const std::string& bytes) {
        if (auto r = ParseRequest(bytes)) {
            packet = r->packetNo;
        } else if (bytes == kEnq) {
            ++enqs;
            if (enqs == 10) {
                line.Send(AnswerFrame(packet + 1, 0x02, 0, {"STALE"}));
            } else if (enqs == 20) {
                line.Send(AnswerFrame(packet, 0x02, 0, {"OWN"}));
            } else {
                line.Send(kAck);
            }
        }
    };
    std::vector<std::string> params;
    ASSERT_TRUE(Exchange(0x02, params));
    EXPECT_EQ(params, std::vector<std::string>{"OWN"});
    // More than 19 s passed in all, longer than the 15–16 s one wait may take according to the
    // AskTO test, yet the exchange still succeeds.
    EXPECT_GT(clock.monotonicMs(), 19000u);
}

TEST_F(ExchangeTest, PrintersEnqIsAnsweredWithNak) {
    // The printer sends ENQ before its answer frame. The link answers that ENQ with NAK and then
    // reads the frame.
    AnswerRequests(
        [](const Request& r) { return kEnq + AnswerFrame(r.packetNo, r.commNo, 0, {"X"}); });
    std::vector<std::string> params;
    ASSERT_TRUE(Exchange(0x02, params));
    ASSERT_EQ(line.writes.size(), 2u);
    EXPECT_EQ(line.writes[1], kNak);
}

TEST_F(ExchangeTest, NoiseAndASecondStxAreSkipped) {
    AnswerRequests([](const Request& r) {
        std::string frame = AnswerFrame(r.packetNo, r.commNo, 0, {"AB"});
        // Two noise bytes come first. Then come STX, the packet and the command digits, then a
        // second STX inside the frame, then the rest. The test expects the noise and the inner STX
        // to be dropped, leaving the original body so its checksum still matches.
        return "\x7F\x11" + frame.substr(0, 4) + "\x02" + frame.substr(4);
    });
    std::vector<std::string> params;
    ASSERT_TRUE(Exchange(0x02, params));
    EXPECT_EQ(params, std::vector<std::string>{"AB"});
}

TEST_F(ExchangeTest, SilenceInsideTheFrameFailsWith254) {
    uint8_t packet = 0;
    // The frame breaks after 5 bytes (STX, packet, command digits, first error digit), followed by
    // a silence mark and then the rest. One empty read inside a frame must fail with 254, even
    // though the rest arrives afterwards.
    line.onWrite = [&](const std::string& bytes) {
        if (auto r = ParseRequest(bytes)) {
            packet = r->packetNo;
            const std::string frame = AnswerFrame(packet, r->commNo, 0, {"AB"});
            line.Send(frame.substr(0, 5));
            line.Silence();
            line.Send(frame.substr(5));
        }
    };
    std::vector<std::string> params;
    EXPECT_FALSE(Exchange(0x02, params));
    EXPECT_EQ(link.ErrNo, 254);
}

TEST_F(ExchangeTest, LoneAckIsAnAnswerOnlyWhenWaitACK) {
    // Each request is answered by a lone ACK followed by a full frame. By default the ACK is
    // passed over and the frame's fields are returned.
    AnswerRequests(
        [](const Request& r) { return kAck + AnswerFrame(r.packetNo, r.commNo, 0, {"FRAME"}); });
    std::vector<std::string> params;
    ASSERT_TRUE(Exchange(0x02, params));
    EXPECT_EQ(params, std::vector<std::string>{"FRAME"});

    // With WaitACK set, the ACK alone ends the exchange as a success. params stays empty, ErrNo is
    // 0, and the frame stays unread.
    link.WaitACK = true;
    params.clear();
    ASSERT_TRUE(Exchange(0x02, params));
    EXPECT_EQ(link.LastAnswer, kAck);
    EXPECT_TRUE(params.empty());
    EXPECT_EQ(link.ErrNo, 0);
}

// Nothing answers here, yet 0x9C succeeds with only the request written. The clock stays at 0, so
// not even one read was made, since every empty read would move it.
TEST_F(ExchangeTest, Command9CIsNotAnswered) {
    std::vector<std::string> params;
    EXPECT_TRUE(Exchange(0x9C, params));
    EXPECT_EQ(line.writes.size(), 1u);
    EXPECT_EQ(clock.monotonicMs(), 0u);  // nothing was read
}

// Input already waiting before the request is dropped. A late answer is discarded silently. Input
// that ends with ENQ first gets a NAK, and only then is the request written.
TEST_F(ExchangeTest, PendingInputIsDroppedBeforeTheRequest) {
    struct Row {
        const char* name;
        std::string pending;
        std::vector<std::string> writesBeforeRequest;
    };
    const Row rows[] = {
        {"late answer", AnswerFrame(0x7E, 0x02, 0, {"OLD"}), {}},
        {"ends with ENQ", "\x06\x05", {kNak}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Writes are cleared for each row so the NAK and the request can be counted from index 0.
        line.writes.clear();
        line.Send(row.pending);
        AnswerOk({"NEW"});
        std::vector<std::string> params;
        ASSERT_TRUE(Exchange(0x02, params));
        EXPECT_EQ(params, std::vector<std::string>{"NEW"});
        ASSERT_EQ(line.writes.size(), row.writesBeforeRequest.size() + 1);
        for (size_t i = 0; i < row.writesBeforeRequest.size(); ++i) {
            EXPECT_EQ(line.writes[i], row.writesBeforeRequest[i]);
        }
        // The last write must be a well-formed request; anything before it must match
        // writesBeforeRequest exactly.
        EXPECT_TRUE(ParseRequest(line.writes.back()).has_value());
    }
}

// A write the port rejects ends the exchange with 253.
TEST_F(ExchangeTest, FailedWriteGives253) {
    line.failWrites = true;
    std::vector<std::string> params;
    EXPECT_FALSE(Exchange(0x02, params));
    EXPECT_EQ(link.ErrNo, 253);
}

// On a closed link the exchange fails with 255 before anything is written.
TEST_F(ExchangeTest, ClosedLinkFailsWith255WithoutTouchingTheLine) {
    link.Close();
    std::vector<std::string> params;
    EXPECT_FALSE(Exchange(0x02, params));
    EXPECT_EQ(link.ErrNo, 255);
    EXPECT_TRUE(line.writes.empty());
}

// A nonzero error in an otherwise valid answer fails the exchange with that number. The answer's
// fields still replace params.
TEST_F(ExchangeTest, PrinterErrorFailsWithItsNumberAndKeepsTheFields) {
    AnswerRequests([](const Request& r) { return AnswerFrame(r.packetNo, r.commNo, 3, {"x"}); });
    std::vector<std::string> params;
    EXPECT_FALSE(Exchange(0x91, params));
    EXPECT_EQ(link.ErrNo, 3);
    EXPECT_EQ(params, std::vector<std::string>{"x"});
}

// SendCommand after a failure: which detail queries go out, the ErrNo they leave, and the
// description they build.
struct DetailRow {
    const char* name;
    uint8_t error;                    // the printer's answer to the command
    std::vector<std::string> query1;  // answer fields to 0x06 "1"
    // Error number in the answer to 0x06 "1". A nonzero value makes that query fail.
    uint8_t query1Error;
    std::vector<std::string> query3;            // answer fields to 0x06 "3"
    // Expected field of each 0x06 request after the command, in the order sent; empty when no
    // detail query should go out.
    std::vector<std::string> sentAfterCommand;  // field of each 0x06 request, in order
    // In the first four rows this is 0, the error of the last detail query, not the command's
    // error. With no query it stays the command's error.
    uint8_t errNoAfter;
    std::string desc;
};

class DetailQueryTest : public ExchangeTest, public ::testing::WithParamInterface<DetailRow> {};

// Commands other than 0x06 get the row's error with no fields. 0x06 with field "1" gets
// query1Error and query1. Any other 0x06 gets query3 with no error.
TEST_P(DetailQueryTest, FollowsAFailedCommand) {
    const DetailRow& row = GetParam();
    AnswerRequests([&row](const Request& r) {
        if (r.commNo != 0x06) {
            return AnswerFrame(r.packetNo, r.commNo, row.error, {});
        }
        if (r.fields.at(0) == "1") {
            return AnswerFrame(r.packetNo, r.commNo, row.query1Error, row.query1);
        }
        return AnswerFrame(r.packetNo, r.commNo, 0, row.query3);
    });
    std::vector<std::string> params{"3", "61440", "64"};
    EXPECT_FALSE(link.SendCommand(0x91, "", params));
    EXPECT_EQ(link.ErrNo, row.errNoAfter);
    EXPECT_EQ(link.LastErrorDesc(), row.desc);

    const auto requests = line.Requests();
    // One request for the command itself, plus one 0x06 request for each expected detail query.
    ASSERT_EQ(requests.size(), row.sentAfterCommand.size() + 1);
    EXPECT_EQ(requests[0].commNo, 0x91);
    for (size_t i = 0; i < row.sentAfterCommand.size(); ++i) {
        EXPECT_EQ(requests[i + 1].commNo, 0x06);
        EXPECT_EQ(requests[i + 1].fields, std::vector<std::string>{row.sentAfterCommand[i]});
    }
}

// error1 sends only query "1". error1NotANumber has a second field that is not a number, so
// nothing is appended. error1Then75 has query "1" fail with 75, so query "3" follows. error76 goes
// straight to query "3". error3 sends no query. Test names come from DetailRow::name.
INSTANTIATE_TEST_SUITE_P(
    Rows, DetailQueryTest,
    ::testing::Values(
        DetailRow{"error1",
                  1,
                  {"0", "6"},
                  0,
                  {},
                  {"1"},
                  0,
                  "Функция невыполнима при данном статусе аппарата:\r\r< Нет памяти для "
                  "закрытия смены в ФП(ПСП) >"},
        DetailRow{"error1NotANumber",
                  1,
                  {"0", "x"},
                  0,
                  {},
                  {"1"},
                  0,
                  "Функция невыполнима при данном статусе аппарата"},
        DetailRow{"error1Then75",
                  1,
                  {},
                  75,
                  {"0", "TLV 1008"},
                  {"1", "3"},
                  0,
                  "Функция невыполнима при данном статусе аппарата <TLV 1008>"},
        DetailRow{"error76",
                  76,
                  {},
                  0,
                  {"0", "TLV 1162"},
                  {"3"},
                  0,
                  "Передан дублирующий реквизит <TLV 1162>"},
        DetailRow{"error3", 3, {}, 0, {}, {}, 3, "Некорректный формат или параметр команды"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ExchangeTest, NoDetailQueryAfterALinkFailureOrWhenSwitchedOff) {
    std::vector<std::string> params;
    // With nothing scripted, the exchange fails on the link. No 0x06 query follows, and the
    // description is the link's read failure.
    EXPECT_FALSE(link.SendCommand(0x02, "", params));  // silence
    EXPECT_EQ(line.Requests().size(), 1u);
    EXPECT_EQ(link.LastErrorDesc(), "Ошибка чтения");

    // Writes are cleared so Requests counts only the second command.
    line.writes.clear();
    // With IsShowMBox off, a printer error 1 sends no detail query and ErrNo keeps the printer's
    // 1.
    link.IsShowMBox = false;
    AnswerRequests([](const Request& r) { return AnswerFrame(r.packetNo, r.commNo, 1, {}); });
    EXPECT_FALSE(link.SendCommand(0x02, "", params));
    EXPECT_EQ(line.Requests().size(), 1u);
    EXPECT_EQ(link.ErrNo, 1);
}

}  // namespace
}  // namespace nvbackup_test
