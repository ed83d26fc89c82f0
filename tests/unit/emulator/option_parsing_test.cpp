/*
 * Tests the helpers that pull a runner's options out of its argument list. takeOptions reads only
 * the arguments that start with a given prefix and handles each one through an OptionTable: a flag
 * sets a bool, and a value option passes the next argument to a handler that reports success or
 * failure. It removes the arguments it takes and keeps the rest in their order. On the first bad
 * option it stops, leaves the arguments as they were, and fills the error with that option's
 * message. parseInteger and splitText are the converters the handlers use, and takeLoaderOptions
 * applies the same scheme to the --loader- options and --in-loader.
 */
#include "emulator/option_parsing.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "emulator/loader_options.h"

namespace {

using namespace emulator;

// These are the targets the table below writes into.
struct Parsed {
    bool quiet = false;
    std::string name;
    long long size = 0;
};

// The table holds pointers and lambdas into parsed, so parsed must outlive every use of the table.
// Each value entry pairs a handler with the message reported when that handler refuses.
OptionTable tableFor(Parsed& parsed) {
    OptionTable table;
    table.flags = {{"--x-quiet", &parsed.quiet}};
    table.values = {
        {"--x-name", storeText(parsed.name)},
        {"--x-size",
         {[&parsed](const std::string& value) { return parseInteger(value, 1, 100, parsed.size); },
          "--x-size takes 1 to 100"}},
    };
    return table;
}

TEST(TakeOptionsTest, TakesItsOwnWithTheirValuesAndLeavesTheRestInOrder) {
    Parsed parsed;
    // Traced: "--x-name" takes the next argument, "--x-quiet", as its value. "0x10" gives 16. The
    // last "--x-quiet" sets the flag. "--speed", "9600" and "--verbose" do not carry the prefix,
    // so they stay in their order.
    std::vector<std::string> args{"--speed",  "9600", "--x-name",  "--x-quiet",
                                  "--x-size", "0x10", "--verbose", "--x-quiet"};
    std::string error;
    ASSERT_TRUE(takeOptions(args, "--x", tableFor(parsed), error)) << error;
    EXPECT_EQ(args, (std::vector<std::string>{"--speed", "9600", "--verbose"}));
    EXPECT_EQ(parsed.name, "--x-quiet");  // a value, though it looks like an option
    EXPECT_EQ(parsed.size, 16);
    EXPECT_TRUE(parsed.quiet);
}

TEST(TakeOptionsTest, FirstBadOptionEndsWithItsMessageAndArgsUntouched) {
    const struct {
        std::vector<std::string> args;
        const char* error;
    } rows[] = {
        {{"--x-name"}, "--x-name needs a value"},
        {{"--x-size", "101"}, "--x-size takes 1 to 100"},
        {{"--x-size", "12abc"}, "--x-size takes 1 to 100"},
        {{"--x-bogus", "--x-quiet"}, "unknown option --x-bogus"},
        {{"--x-quiet", "--x-size", "", "--x-bogus"}, "--x-size takes 1 to 100"},
    };
    for (const auto& row : rows) {
        Parsed parsed;
        std::vector<std::string> args = row.args;
        std::string error;
        EXPECT_FALSE(takeOptions(args, "--x", tableFor(parsed), error)) << row.error;
        EXPECT_EQ(error, row.error);
        EXPECT_EQ(args, row.args) << row.error;
    }
}

TEST(TakeOptionsTest, EmptyPrefixTakesEveryArgument) {
    Parsed parsed;
    std::vector<std::string> args{"--x-quiet", "stray"};
    std::string error;
    // With an empty prefix every argument must be in the table: "--x-quiet" is, "stray" is not.
    EXPECT_FALSE(takeOptions(args, "", tableFor(parsed), error));
    EXPECT_EQ(error, "unknown option stray");
}

TEST(ParseIntegerTest, WholeTextInCNotationWithinBounds) {
    const struct {
        const char* text;
        bool ok;
        long long value;
    } rows[] = {
        {"57600", true, 57600},   {"0x05", true, 5}, {"017", true, 15}, {"-1", true, -1},
        {"", false, 0},           {"5x", false, 0},  {"x5", false, 0},  {"1 ", false, 0},
        {"4294967296", false, 0},  // past the upper bound below
    };
    for (const auto& row : rows) {
        long long value = 0;
        EXPECT_EQ(parseInteger(row.text, -1, 0xFFFFFFFFll, value), row.ok) << row.text;
        if (row.ok) {
            EXPECT_EQ(value, row.value) << row.text;
        }
    }
    // The uint8_t target shows that a refused value leaves the target at its old 7.
    uint8_t byte = 7;
    EXPECT_FALSE(parseInteger("256", 0, 255, byte));
    EXPECT_EQ(byte, 7) << "left as it was";
}

TEST(SplitTextTest, KeepsEmptyParts) {
    EXPECT_EQ(splitText("565.1.0", '.'), (std::vector<std::string>{"565", "1", "0"}));
    EXPECT_EQ(splitText("a::b:", ':'), (std::vector<std::string>{"a", "", "b", ""}));
    // Empty input gives one empty part, not none. "a::b:" gives four parts.
    EXPECT_EQ(splitText("", ','), (std::vector<std::string>{""}));
}

TEST(LoaderOptionsTest, TakesItsOwnOptionsAndLeavesTheRest) {
    std::vector<std::string> args{"--speed",
                                  "115200",
                                  "--loader-nak",
                                  "3:2",
                                  "--loader-restart",
                                  "ABCDE",
                                  "--loader-usb",
                                  "--loader-can",
                                  "0x10",
                                  "--verbose",
                                  "--loader-type",
                                  "7",
                                  "--loader-dump",
                                  "flash.bin",
                                  "--loader-link",
                                  "/p/com4",
                                  "--loader-finish-link",
                                  "/p/com5",
                                  "--loader-link-gap-ms",
                                  "1500",
                                  "--loader-silent-after-block",
                                  "120",
                                  "--loader-silent-block",
                                  "0:3",
                                  "--loader-silent-block",
                                  "9",
                                  "--loader-silent-device-type",
                                  "--loader-erase-ms",
                                  "12000"};
    LoaderRunnerOptions options;
    std::string error;
    // Traced: "3:2" gives nakBlocks {3:2}. "0x10" gives canBlock 16. "--loader-silent-block 0:3"
    // and "9" give {0:3, 9:1}, so a count left out means 1. "ABCDE" is stored as six bytes
    // starting with NUL. Without --in-loader, startInLoader stays false.
    ASSERT_TRUE(takeLoaderOptions(args, options, error)) << error;
    EXPECT_EQ(args, (std::vector<std::string>{"--speed", "115200", "--verbose"}));
    EXPECT_TRUE(options.enabled);
    EXPECT_TRUE(options.config.usb);
    EXPECT_EQ(options.config.faults.nakBlocks, (std::map<uint32_t, uint32_t>{{3, 2}}));
    EXPECT_EQ(options.config.restart, std::string("\0ABCDE", 6));
    EXPECT_EQ(options.config.faults.canBlock, 16u);
    EXPECT_EQ(options.config.deviceType, 7);
    EXPECT_EQ(options.dumpPath, "flash.bin");
    EXPECT_EQ(options.linkAfterRestart, "/p/com4");
    EXPECT_EQ(options.linkAfterFinish, "/p/com5");
    EXPECT_EQ(options.linkGapMs, 1500u);
    EXPECT_EQ(options.config.faults.silentAfterBlock, 120u);
    EXPECT_EQ(options.config.faults.silentBlocks, (std::map<uint32_t, uint32_t>{{0, 3}, {9, 1}}));
    EXPECT_TRUE(options.config.faults.silentDeviceType);
    EXPECT_EQ(options.config.eraseMs, 12000u);
    EXPECT_FALSE(options.config.startInLoader);
    EXPECT_TRUE(options.config.versionFromImage) << "it runs the firmware of a complete image";

    // Arguments with no loader options leave enabled and versionFromImage false.
    std::vector<std::string> none{"--speed", "57600"};
    LoaderRunnerOptions off;
    ASSERT_TRUE(takeLoaderOptions(none, off, error));
    EXPECT_FALSE(off.enabled);
    EXPECT_FALSE(off.config.versionFromImage);

    // Each list is tried alone and must fail. It covers four characters for --loader-restart where
    // five were taken above, type 256, times over 600000, a count of 0, a negative number, a start
    // speed of 0, and options missing their value.
    for (const auto& bad :
         std::vector<std::vector<std::string>>{{"--loader-restart", "ABCD"},
                                               {"--loader-type", "256"},
                                               {"--loader-erase-ms", "600001"},
                                               {"--loader-nak", "3:0"},
                                               {"--loader-can", "-1"},
                                               {"--loader-dump"},
                                               {"--loader-link"},
                                               {"--loader-finish-link"},
                                               {"--loader-link-gap-ms", "600001"},
                                               {"--loader-link-gap-ms", "-1"},
                                               {"--loader-silent-after-block", "x"},
                                               {"--loader-silent-block", "1:0"},
                                               {"--loader-silent-block"},
                                               {"--loader-start-speed", "0"},
                                               {"--loader-start-speed", "fast"}}) {
        std::vector<std::string> one = bad;
        LoaderRunnerOptions options;
        EXPECT_FALSE(takeLoaderOptions(one, options, error)) << bad[0];
    }
}

TEST(LoaderOptionsTest, InLoaderIsAPrinterPoweredUpInItsLoaderThatRunsTheImageItTakes) {
    std::vector<std::string> args{"--link", "/p/com3", "--in-loader", "--speed", "57600"};
    LoaderRunnerOptions options;
    std::string error;
    // --in-loader is taken out of args, while --link and --speed stay for the runner. With no
    // start speed given, the loader starts at 19200.
    ASSERT_TRUE(takeLoaderOptions(args, options, error)) << error;
    EXPECT_EQ(args, (std::vector<std::string>{"--link", "/p/com3", "--speed", "57600"}));
    EXPECT_TRUE(options.enabled);
    EXPECT_TRUE(options.config.startInLoader);
    EXPECT_EQ(options.config.startSpeed, 19200u);
    EXPECT_TRUE(options.config.versionFromImage);
}

// A printer whose update was cut off on the PC's side: still in its loader, at the speed the
// update had set, and running its configured speed once a complete image is in.
TEST(LoaderOptionsTest, StartSpeedPutsTheLoaderAtThatSpeedFromTheStart) {
    for (const bool inLoader : {false, true}) {
        SCOPED_TRACE(inLoader ? "with --in-loader" : "alone");
        std::vector<std::string> args{"--loader-start-speed", "57600", "--speed", "115200"};
        if (inLoader) {
            args.push_back("--in-loader");
        }
        LoaderRunnerOptions options;
        std::string error;
        // With or without --in-loader, --loader-start-speed alone puts the loader in charge at
        // 57600. --speed 115200 is left in args for the runner.
        ASSERT_TRUE(takeLoaderOptions(args, options, error)) << error;
        EXPECT_EQ(args, (std::vector<std::string>{"--speed", "115200"}));
        EXPECT_TRUE(options.enabled);
        EXPECT_TRUE(options.config.startInLoader);
        EXPECT_EQ(options.config.startSpeed, 57600u);
        EXPECT_TRUE(options.config.versionFromImage);
    }
}

}  // namespace
