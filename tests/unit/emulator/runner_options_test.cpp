/*
 * Tests parseRunnerOptions, which turns the runner's arguments into a RunnerOptions. It holds the
 * link path, the log path, the verbose flag and a printer configuration: model, version split on
 * dots, variant, speed, settings, cabinet data split on commas, and the fault switches. With no
 * arguments it leaves the defaults as they are. Any bad argument makes it return false with a
 * non-empty error.
 */
#include "emulator/runner_options.h"

#include <gtest/gtest.h>

namespace {

using namespace emulator;

TEST(RunnerOptionsTest, ParsesEveryOption) {
    RunnerOptions o;
    std::string error;
    // As traced below: --setting79 7 is stored under the key "79,0", the noise "7F01" becomes the
    // two bytes 0x7F 0x01, "10=0C" maps command 0x10 to error 0x0C, and "A8" adds 0xA8 to the
    // unanswered set.
    ASSERT_TRUE(parseRunnerOptions({"--link",
                                    "/tmp/COM8",
                                    "--model",
                                    "8",
                                    "--version",
                                    "665.4.32",
                                    "--variant",
                                    "ppp",
                                    "--speed",
                                    "115200",
                                    "--setting79",
                                    "7",
                                    "--cabinet",
                                    "ID,x,57F,Name",
                                    "--silent",
                                    "--noise",
                                    "7F01",
                                    "--wrong-checksum",
                                    "--lower-checksum",
                                    "--stale-first",
                                    "--delay-ms",
                                    "2500",
                                    "--error",
                                    "10=0C",
                                    "--unanswered",
                                    "A8",
                                    "--verbose"},
                                   o, error))
        << error;
    EXPECT_EQ(o.linkPath, "/tmp/COM8");
    EXPECT_EQ(o.printer.model, "8");
    EXPECT_EQ(o.printer.version, (std::vector<std::string>{"665", "4", "32"}));
    EXPECT_EQ(o.printer.variant, Variant::Ppp);
    EXPECT_EQ(o.printer.baudRate, 115200u);
    EXPECT_EQ(o.printer.settings.at("79,0"), "7");
    EXPECT_EQ(o.printer.cabinetData, (std::vector<std::string>{"ID", "x", "57F", "Name"}));
    EXPECT_TRUE(o.printer.faults.silent);
    EXPECT_EQ(o.printer.faults.noise, "\x7F\x01");
    EXPECT_TRUE(o.printer.faults.wrongChecksum);
    EXPECT_TRUE(o.printer.faults.lowerCaseChecksum);
    EXPECT_TRUE(o.printer.faults.staleAnswerFirst);
    EXPECT_EQ(o.printer.faults.answerDelayMs, 2500u);
    EXPECT_EQ(o.printer.faults.errors.at(0x10), 0x0C);
    EXPECT_EQ(o.printer.faults.unanswered.count(0xA8), 1u);
    EXPECT_TRUE(o.verbose);
}

TEST(RunnerOptionsTest, DefaultsServeACurrentPrinterAt57600) {
    RunnerOptions o;
    std::string error;
    ASSERT_TRUE(parseRunnerOptions({}, o, error));
    EXPECT_EQ(o.printer.variant, Variant::Com);
    EXPECT_EQ(o.printer.baudRate, 57600u);
    EXPECT_EQ(o.printer.model, "3");
    // With no --link the path stays empty.
    EXPECT_EQ(o.linkPath, "");
}

// The options a harness starts any printer with: --link --model --version --speed [--ppp] --log.
TEST(RunnerOptionsTest, TakesTheHarnessOptions) {
    struct Row {
        std::vector<std::string> args;
        Variant variant;
        std::string log;
    };
    // The second row adds --ppp to the first. The third puts --ppp before --variant com and still
    // ends up as Ppp.
    const std::vector<Row> rows = {
        {{"--link", "/p/com3", "--model", "3", "--version", "565.0.9", "--speed", "57600", "--log",
          "/e/printer.jsonl"},
         Variant::Com,
         "/e/printer.jsonl"},
        {{"--link", "/p/com3", "--model", "3", "--version", "565.0.9", "--speed", "57600", "--ppp",
          "--log", "/e/printer.jsonl"},
         Variant::Ppp,
         "/e/printer.jsonl"},
        // --ppp wins over an explicit --variant com, wherever it stands.
        {{"--ppp", "--variant", "com", "--link", "/p/com3"}, Variant::Ppp, ""},
    };
    for (const auto& row : rows) {
        RunnerOptions o;
        std::string error;
        ASSERT_TRUE(parseRunnerOptions(row.args, o, error)) << error;
        EXPECT_EQ(o.linkPath, "/p/com3");
        EXPECT_EQ(o.printer.variant, row.variant) << row.args.size();
        EXPECT_EQ(o.logPath, row.log);
    }
}

TEST(RunnerOptionsTest, RejectsBadArguments) {
    // Among the rows: "7" is an odd number of hex digits for --noise, "10=100" names an error
    // beyond one byte, "-1" is a negative delay, and "yes" after the flag --ppp is a stray word.
    const std::vector<std::vector<std::string>> rows = {
        {"--speed"},
        {"--speed", "fast"},
        {"--variant", "usb"},
        {"--noise", "7"},
        {"--error", "10"},
        {"--error", "10=100"},
        {"--unanswered", "ZZ"},
        {"--bogus"},
        {"--delay-ms", "-1"},
        {"--log"},
        {"--ppp", "yes"},
    };
    for (const auto& row : rows) {
        RunnerOptions o;
        std::string error;
        EXPECT_FALSE(parseRunnerOptions(row, o, error)) << row[0];
        EXPECT_FALSE(error.empty()) << row[0];
    }
}

}  // namespace
