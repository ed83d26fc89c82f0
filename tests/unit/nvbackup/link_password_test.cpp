// The link password: where it comes from, that requests carry it and that the exchange log
// never shows it.
#include "nvbackup/link_password.h"

#include <gtest/gtest.h>

#include "tests/unit/nvbackup/link_fixture.h"

namespace nvbackup_test {
namespace {

// The configured text replaces "WQJX" only if it is exactly four bytes, each from blank to tilde.
// Empty, too short or too long, a control byte, DEL, or "жё" (four UTF-8 bytes, not ASCII) all
// fall back to "WQJX".
TEST(LinkPasswordTest, OnlyFourPrintableAsciiCharactersReplaceTheDefault) {
    struct Row {
        const char* name;
        std::optional<std::string> configured;
        std::string password;
    };
    const Row rows[] = {
        {"not configured", std::nullopt, "WQJX"},
        {"four characters", "Z9!k", "Z9!k"},
        {"blank and tilde are printable", " a~b", " a~b"},
        {"empty", "", "WQJX"},
        {"three", "abc", "WQJX"},
        {"five", "abcde", "WQJX"},
        {"control character", std::string("ab\tc"), "WQJX"},
        {"DEL",
         std::string("ab\x7F"
                     "c"),
         "WQJX"},
        {"two Cyrillic letters (four bytes)", "жё", "WQJX"},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(nvbackup::LinkPassword(row.configured), row.password) << row.name;
    }
}

class ConfiguredPasswordTest : public LinkFixture {
protected:
    // Set before the test body calls Open, so every request of the session should carry it.
    void SetUp() override { unit.Password = "Z9!k"; }
};

TEST_F(ConfiguredPasswordTest, RequestsCarryItAndTheLogShowsStars) {
    ASSERT_TRUE(link.Open("COM1", 57600, false, true));
    AnswerOk({"0"});
    for (int i = 0; i < 2; ++i) {
        std::vector<std::string> params{"1"};
        ASSERT_TRUE(Exchange(0x06, params));
    }
    link.Close();

    // Exactly two frames means each exchange succeeded on its first request, with no repeats.
    ASSERT_EQ(line.writes.size(), 2u);
    for (const auto& frame : line.writes) {
        EXPECT_EQ(frame.substr(0, 5), "\x02Z9!k");
        EXPECT_TRUE(ParseRequest(frame).has_value()) << "checksum over the configured password";
    }
    const std::string log = files.content("C:\\Tools\\NvBackup.log").value_or("");
    EXPECT_EQ(log.find("Z9!k"), std::string::npos) << log;
    size_t masked = 0;
    // Each logged request appears as "->", STX and four stars. Two matches means both frames were
    // logged with the password masked.
    for (size_t at = log.find("->\x02****"); at != std::string::npos;
         at = log.find("->\x02****", at + 1)) {
        ++masked;
    }
    EXPECT_EQ(masked, 2u);
}

}  // namespace
}  // namespace nvbackup_test
