/*
 * Tests ZentorCommand framing against frames built here without its help. A request is STX, the
 * four password bytes, a packet id, the command code in two upper-case hex digits, each field
 * followed by FS (0x1C), ETX, and a two-digit upper-case hex XOR of every byte after STX. An
 * answer carries a packet id, the command code and an error code in hex, then fields, ETX and the
 * same checksum. ParseFrame is checked case by case, including that a bad checksum still fills the
 * values. Text passes through the POSIX text backend, so Cyrillic fields travel in code page 866.
 */
#include "installer/device/zentor_command.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "platform/posix/posix_text.h"

namespace {

using Bytes = std::vector<uint8_t>;

const std::string kPassword = "WQJX";

Bytes bytesOf(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

// An answer frame with the checksum computed here, independently of the code under test.
std::string answer(const std::string& body) {
    uint8_t sum = 0;
    for (char c : body) {
        sum ^= static_cast<uint8_t>(c);
    }
    char digits[3];
    std::snprintf(digits, sizeof digits, "%02X", sum);
    return "\x02" + body + digits;
}

class ZentorCommandTest : public ::testing::Test {
protected:
    platform::PosixText text;
};

TEST_F(ZentorCommandTest, ModelQueryIsFourteenBytesWithPasswordCodeFieldAndChecksum) {
    ZentorCommand command(text, 0x02, kPassword);
    command.AddField("21");
    const Bytes frame = command.BuildFrame();

    ASSERT_EQ(frame.size(), 14u);
    // The packet id varies, so it is read back from the command to build the expected body.
    const uint8_t id = command.packetId;
    // The body is the password, the id, code "02", field "21", FS and ETX: 1 + 4 + 1 + 2 + 2 + 1 +
    // 1 + 2 checksum digits = 14 bytes with STX.
    const std::string body = std::string("WQJX") + static_cast<char>(id) + "0221\x1C\x03";
    EXPECT_EQ(Bytes(frame.begin(), frame.end() - 2), bytesOf("\x02" + body));
    EXPECT_EQ(frame, bytesOf(answer(body)));
    EXPECT_EQ(command.password, "WQJX");
    // BuildFrame also leaves the frame it built in bytes.
    EXPECT_EQ(frame, command.bytes);
}

TEST_F(ZentorCommandTest, ConfiguredPasswordTakesTheFourPasswordBytes) {
    ZentorCommand command(text, 0x02, "k7#Q");
    command.AddField("2");
    const Bytes frame = command.BuildFrame();
    const std::string body =
        std::string("k7#Q") + static_cast<char>(command.packetId) + "022\x1C\x03";
    EXPECT_EQ(frame, bytesOf(answer(body)));
    EXPECT_EQ(command.password, "k7#Q");
}

// 0xA7 becomes 'A' and '7' at positions 6 and 7, after STX, four password bytes and the id; with
// no field, ETX is at 8, and the two checksum digits make 11 bytes.
TEST_F(ZentorCommandTest, RequestWithoutFieldsIsElevenBytesWithUpperCaseCode) {
    ZentorCommand command(text, 0xA7, kPassword);
    const Bytes frame = command.BuildFrame();
    ASSERT_EQ(frame.size(), 11u);
    EXPECT_EQ(frame[6], 'A');
    EXPECT_EQ(frame[7], '7');
    EXPECT_EQ(frame[8], 0x03);
}

// Over 500 frames, every id is in the printable 0x21..0x7E range of 94 values, and more than 50
// distinct ids show that the id is not fixed.
TEST_F(ZentorCommandTest, PacketNumbersArePrintableAndVary) {
    std::set<uint8_t> seen;
    for (int i = 0; i < 500; ++i) {
        ZentorCommand command(text, 0x02, kPassword);
        command.BuildFrame();
        ASSERT_GE(command.packetId, 0x21);
        ASSERT_LE(command.packetId, 0x7E);
        seen.insert(command.packetId);
    }
    EXPECT_GT(seen.size(), 50u);
}

// The first byte is skipped whatever its value: 0xF0^0x0B = 0xFB, and a single byte gives "00".
TEST_F(ZentorCommandTest, ChecksumIsXorAfterFirstByteInTwoUpperCaseDigits) {
    const std::vector<std::pair<Bytes, std::string>> cases = {
        {{0x02}, "00"},
        {{0x02, 0x0A}, "0A"},
        {{0xFF, 0xF0, 0x0B}, "FB"},
        {{0x02, 'W', 'Q', 'J', 'X'}, "14"},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(ZentorCommand::ChecksumText(cases[i].first.data(), cases[i].first.size()),
                  cases[i].second)
            << "row " << i;
    }
}

struct ParseCase {
    const char* name;
    std::string frame;
    bool valid;
    uint8_t packetId;
    uint8_t command;
    uint8_t error;
    std::vector<std::string> fields;
};

TEST_F(ZentorCommandTest, ParsesAnswerFrames) {
    // The literals are split so that a hex escape such as \x1C does not swallow the digit after
    // it.
    const std::string good = answer(
        "!0200"
        "21\x1C"
        "3\x1C"
        "\x03");
    std::string badSum = good;
    // Changing the last digit to another value guarantees a mismatch.
    badSum.back() = badSum.back() == '0' ? '1' : '0';

    // The nine-byte frame with no fields is the shortest accepted here; the eight-byte one is
    // rejected and clears everything to 0; an error of "0B" decodes to 11, and a non-hex error
    // stays 0.
    const std::vector<ParseCase> cases = {
        {"two fields", good, true, '!', 0x02, 0, {"21", "3"}},
        {"no fields, nine bytes", answer("!A700\x03"), true, '!', 0xA7, 0, {}},
        {"error 0B is 11", answer("#100B\x03"), true, '#', 0x10, 11, {}},
        {"text after the last FS is no field",
         answer("!0200"
                "1\x1C"
                "tail\x03"),
         true,
         '!',
         0x02,
         0,
         {"1"}},
        {"empty field", answer("!1100\x1C\x03"), true, '!', 0x11, 0, {""}},
        {"eight bytes",
         std::string("\x02!0200\x03"
                     "0",
                     8),
         false,
         0,
         0,
         0,
         {}},
        {"wrong checksum keeps values", badSum, false, '!', 0x02, 0, {"21", "3"}},
        {"error not hex stays 0", answer("!02ZZ\x03"), true, '!', 0x02, 0, {}},
    };
    for (const auto& c : cases) {
        // The request code and field are set first, so each case shows what ParseFrame replaces or
        // clears, e.g. the eight-byte frame leaves no fields and code 0.
        ZentorCommand command(text, 0x55, kPassword);
        command.AddField("request field");
        EXPECT_EQ(command.ParseFrame(bytesOf(c.frame)), c.valid) << c.name;
        EXPECT_EQ(command.packetId, c.packetId) << c.name;
        EXPECT_EQ(command.commandCode, c.command) << c.name;
        EXPECT_EQ(command.errorCode, c.error) << c.name;
        EXPECT_EQ(command.fields, c.fields) << c.name;
    }
}

TEST_F(ZentorCommandTest, LowerCaseChecksumDigitsDoNotMatch) {
    std::string frame = answer("!0200A\x1C\x03");
    // At least one checksum digit must be a letter, or lowering the case would change nothing and
    // the check would prove nothing.
    ASSERT_TRUE(std::isalpha(static_cast<unsigned char>(frame[frame.size() - 2])) ||
                std::isalpha(static_cast<unsigned char>(frame[frame.size() - 1])));
    ZentorCommand command(text, 0x02, kPassword);
    ASSERT_TRUE(command.ParseFrame(bytesOf(frame)));
    for (size_t i = frame.size() - 2; i < frame.size(); ++i) {
        frame[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(frame[i])));
    }
    // The checksum digits are compared as upper-case text, so the same value in lower case is
    // rejected.
    EXPECT_FALSE(command.ParseFrame(bytesOf(frame)));
}

TEST_F(ZentorCommandTest, CyrillicFieldsTravelInCodePage866) {
    ZentorCommand command(text, 0x40, kPassword);
    command.AddField("Порт");
    command.AddField("0");
    const Bytes frame = command.BuildFrame();
    // П о р т in code page 866.
    const Bytes expected = {0x8F, 0xAE, 0xE0, 0xE2, 0x1C, '0', 0x1C, 0x03};
    // Offset 8 skips STX, the password, the id and the two code digits; dropping the last two
    // bytes removes the checksum.
    EXPECT_EQ(Bytes(frame.begin() + 8, frame.end() - 2), expected);

    ZentorCommand parsed(text, 0, kPassword);
    ASSERT_TRUE(parsed.ParseFrame(bytesOf(answer("!0200\x8F\xAE\xE0\xE2\x1C\x03"))));
    // Field gives back the text as it was added, though it travelled as code page 866 bytes.
    EXPECT_EQ(parsed.Field(0), "Порт");
}

TEST_F(ZentorCommandTest, FieldPastTheEndIsEmptyAndResetClearsEverything) {
    ZentorCommand command(text, 0x02, kPassword);
    command.AddField("21");
    command.BuildFrame();
    EXPECT_EQ(command.Field(0), "21");
    // An index past the last field gives an empty string rather than failing.
    EXPECT_EQ(command.Field(1), "");
    command.Reset();
    EXPECT_TRUE(command.bytes.empty());
    EXPECT_TRUE(command.fields.empty());
    EXPECT_EQ(command.commandCode, 0);
    EXPECT_EQ(command.packetId, 0);
    // Reset clears the password too, so a reused command needs its password set again.
    EXPECT_EQ(command.password, "");
}

}  // namespace
