// The byte level of the link: field encoding, request frames and answer parsing.
#include <gtest/gtest.h>

#include "nvbackup/answer_frame.h"
#include "nvbackup/hex_text.h"
#include "nvbackup/request_frame.h"
#include "platform/posix/posix_text.h"
#include "tests/unit/nvbackup/scripted_line.h"

namespace nvbackup_test {
namespace {

// With oem true, Cyrillic goes to code page 866 and ¬, ¤ and § become the control bytes 0x1C, 0x02
// and 0x03. With oem false, text stays in 1251. ¦ becomes 0xDD under either setting. Digits pass
// through unchanged.
TEST(EncodeFieldTest, SubstitutionsAndCodePages) {
    struct Row {
        const char* text;
        bool oem;
        std::string bytes;
    };
    const Row rows[] = {
        {"61440", true, "61440"},
        {"¬", true, "\x1C"},  // ANSI 0xAC
        {"¤", true, "\x02"},  // ANSI 0xA4
        {"§", true, "\x03"},  // ANSI 0xA7
        {"a¦b", true,
         "a\xDD"
         "b"},                           // ANSI 0xA6
        {"Жир", true, "\x86\xA8\xE0"},   // code page 866
        {"Жир", false, "\xC6\xE8\xF0"},  // stays ANSI (1251)
        {"¦", false, "\xDD"},
    };
    platform::PosixText text;
    for (const Row& row : rows) {
        // A failed encoding compares as the text "<failed>", which no row expects, so it shows up
        // as an ordinary mismatch naming the text and code page.
        EXPECT_EQ(nvbackup::EncodeField(row.text, text, row.oem).valueOr("<failed>"), row.bytes)
            << row.text << (row.oem ? " (OEM)" : " (ANSI)");
    }
}

TEST(BuildRequestTest, FrameWithoutFieldsIsElevenBytes) {
    // Password "WQJX", packet byte 0x20, command 0xA7, no fields.
    const std::string frame = nvbackup::BuildRequest("WQJX", 0x20, 0xA7, {});
    // 11 = STX (1) + password (4) + packet byte (1) + command as two hex digits (2) + ETX (1) +
    // checksum as two hex digits (2).
    EXPECT_EQ(frame.size(), 11u);
    EXPECT_EQ(frame.substr(0, 9), std::string("\x02WQJX\x20"
                                              "A7\x03"));
    // XOR of "WQJX", 0x20, "A7" and ETX.
    unsigned sum = 0;
    // Bytes 1 to 8 run from just after STX up to and including ETX. This is the span the checksum
    // covers.
    for (unsigned char c : frame.substr(1, 8)) {
        sum ^= c;
    }
    char digits[3];
    // The expected checksum is written as two upper-case hex digits.
    std::snprintf(digits, sizeof digits, "%02X", sum);
    EXPECT_EQ(frame.substr(9), digits);
}

// Lets a row spell only the body after STX. ChecksumText of that body is appended, so the answer
// is well-formed unless the row cuts it afterwards.
std::string WithSum(const std::string& afterStx) {
    return "\x02" + afterStx + nvbackup::ChecksumText(afterStx);
}

struct ParseRow {
    const char* name;
    std::string answer;
    bool wellFormed;
    bool checksumOk;
    uint8_t packetNo;
    uint8_t commNo;
    uint8_t errorCode;
    std::vector<std::string> fields;
};

// A row that ParseAnswer must reject. Its other expectations are never compared, because the test
// returns right after the ASSERT.
ParseRow Malformed(const char* name, std::string answer) {
    return {name, std::move(answer), false, false, 0, 0, 0, {}};
}

class ParseAnswerTest : public ::testing::TestWithParam<ParseRow> {};

TEST_P(ParseAnswerTest, Splits) {
    const ParseRow& row = GetParam();
    nvbackup::AnswerFrame frame;
    ASSERT_EQ(nvbackup::ParseAnswer(row.answer, frame), row.wellFormed);
    if (!row.wellFormed) {
        return;
    }
    EXPECT_EQ(frame.checksumOk, row.checksumOk);
    EXPECT_EQ(frame.errorCode, row.errorCode);
    // With a bad checksum the rows expect error code 255, and the packet, command and fields are
    // not checked.
    if (row.checksumOk) {
        EXPECT_EQ(frame.packetNo, row.packetNo);
        EXPECT_EQ(frame.commNo, row.commNo);
        EXPECT_EQ(frame.fields, row.fields);
    }
}

// "!91" "00" body "\x03" with a checksum whose digits include letters, for the case test.
const std::string kLetterSum = WithSum("!9100A\x03");

// In each body, the first byte is the packet number ("!" = 0x21), followed by the command and
// error as two hex digits each. Fields are separated by FS (0x1C). An FS right before ETX adds no
// empty field, but text after the last FS does. A lone ACK passes as packet 0x20 with no command.
// Bytes before STX are skipped. Lower-case checksum digits count as a wrong checksum.
INSTANTIATE_TEST_SUITE_P(
    Rows, ParseAnswerTest,
    ::testing::Values(
        ParseRow{"bareFrameNoFields", WithSum("!9100\x03"), true, true, 0x21, 0x91, 0, {}},
        Malformed("eightBytes", WithSum("!9100\x03").substr(1)),
        ParseRow{"loneAck", "\x06", true, true, 0x20, 0, 0, {}},
        ParseRow{"errorNumber", WithSum("(020B\x03"), true, true, '(', 0x02, 11, {}},
        ParseRow{"fieldsAndEmptyField",
                 WithSum("!0200A\x1C\x1C"
                         "565\x1C\x03"),
                 true,
                 true,
                 0x21,
                 0x02,
                 0,
                 {"A", "", "565"}},
        ParseRow{"textAfterLastFs",
                 WithSum("!0200A\x1C"
                         "B\x03"),
                 true,
                 true,
                 0x21,
                 0x02,
                 0,
                 {"A", "B"}},
        ParseRow{"noiseBeforeStx", "zz" + WithSum("!0200\x03"), true, true, 0x21, 0x02, 0, {}},
        Malformed("noEtx", "\x02!0200ABCDE"), Malformed("etxBeforeStx", "\x03\x02!020000A"),
        Malformed("oneChecksumByte",
                  "\x02!02000000\x03"
                  "4"),
        Malformed("commandNotHex", WithSum("!0G00\x03")),
        Malformed("errorNotHex", WithSum("!02 0\x03")),
        ParseRow{"wrongChecksum",
                 "\x02!0200AB\x03"
                 "00",
                 true,
                 false,
                 0,
                 0,
                 255,
                 {}},
        ParseRow{"lowerCaseChecksum",
                 kLetterSum.substr(0, kLetterSum.size() - 2) +
                     std::string{char(std::tolower(kLetterSum[kLetterSum.size() - 2])),
                                 char(std::tolower(kLetterSum.back()))},
                 true,
                 false,
                 0,
                 0,
                 255,
                 {}}),
    [](const auto& info) { return std::string(info.param.name); });

// Without this check, a checksum made only of decimal digits would leave the lower-case row
// identical to the good one, and the row would no longer test case.
TEST(ParseAnswerTest, LetterChecksumRowReallyHasLetters) {
    // Guards the lower-case row above: its digits must differ from their lower case.
    const std::string sum = kLetterSum.substr(kLetterSum.size() - 2);
    EXPECT_TRUE(std::isupper(static_cast<unsigned char>(sum[0])) ||
                std::isupper(static_cast<unsigned char>(sum[1])))
        << sum;
}

// HexToBytes decodes pairs of either case, up to max bytes, and returns how many it wrote. It
// stops at the first pair that is not hex, and a trailing odd digit is dropped ("414" gives one
// byte). The dots show that bytes past the count are left alone.
TEST(HexToBytesTest, StopsAtTheFirstPairThatIsNotHexadecimal) {
    struct Row {
        const char* text;
        size_t max;
        size_t decoded;
        std::string bytes;  // the four-byte buffer afterwards, which starts as "...."
    };
    const Row rows[] = {
        {"0a1B", 4, 2, "\x0a\x1b.."}, {"41424344", 2, 2, "AB.."}, {"4142zz44", 4, 2, "AB.."},
        {"414", 4, 1, "A..."},        {"", 4, 0, "...."},
    };
    for (const Row& row : rows) {
        // Four bytes, and no row asks for more than 4, so decoding never runs past the buffer.
        uint8_t buffer[4] = {'.', '.', '.', '.'};
        EXPECT_EQ(nvbackup::HexToBytes(row.text, buffer, row.max), row.decoded) << row.text;
        EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 4), row.bytes) << row.text;
    }
}

}  // namespace
}  // namespace nvbackup_test
