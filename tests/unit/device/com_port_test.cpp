// unit: a COM port as one value, read from its number text and its name, written in each spelling.
#include "installer/context/com_port.h"

#include <gtest/gtest.h>

#include "installer/device/decimal_text.h"

namespace {

TEST(ComPort, EachSpellingOfOnePort) {
    const ComPort port(3);
    EXPECT_EQ(port.number(), 3);
    EXPECT_EQ(port.numberText(), "3");
    EXPECT_EQ(port.name(), "COM3");
    EXPECT_EQ(port.devicePath(), "\\\\.\\COM3");
    EXPECT_EQ(ComPort::fromName("COM3"), port);
    EXPECT_EQ(ComPort::fromNumberText("3"), port);
    EXPECT_NE(ComPort(255), port);
}

TEST(ComPort, ReadsOnlyDigitsThatFitTheNumber) {
    struct Row {
        const char* text;
        std::optional<int> number;  // of the name "COM<text>" and of the number text alike
    };
    const Row rows[] = {
        {"0", 0},
        {"7", 7},
        {"255", 255},
        {"007", 7},
        {"256", std::nullopt},
        {"4294967299", std::nullopt},
        {"", std::nullopt},
        {" 3", std::nullopt},
        {"3 ", std::nullopt},
        {"+3", std::nullopt},
        {"-3", std::nullopt},
        {"3a", std::nullopt},
        {"0x3", std::nullopt},
    };
    for (const Row& row : rows) {
        const auto fromText = ComPort::fromNumberText(row.text);
        const auto fromName = ComPort::fromName(std::string("COM") + row.text);
        ASSERT_EQ(fromText.has_value(), row.number.has_value()) << '"' << row.text << '"';
        ASSERT_EQ(fromName, fromText) << '"' << row.text << '"';
        if (row.number) {
            EXPECT_EQ(fromText->number(), *row.number) << row.text;
        }
        // The older reader of port names agrees.
        EXPECT_EQ(parsePortNumber(std::string("COM") + row.text).has_value(),
                  row.number.has_value())
            << row.text;
    }
    // Names shorter than "COM" and one digit, whatever their first three characters are.
    EXPECT_FALSE(ComPort::fromName("COM"));
    EXPECT_FALSE(ComPort::fromName("CO"));
    EXPECT_EQ(ComPort::fromName("com4"), ComPort(4));
}

}  // namespace
