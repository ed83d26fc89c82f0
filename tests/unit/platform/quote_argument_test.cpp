/*
 * Checks quoteArgument against splitCommandLine. Each awkward argument is quoted, joined after a
 * program name, split back, and must come out unchanged. Simple arguments must pass through
 * without quotes, and a quoted program path must read back under the first-argument rule.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/processes.h"
#include "platform/system.h"

namespace platform {
namespace {

// The cases cover empty text, spaces, embedded quotes, runs of backslashes before a quote or at
// the end, tabs, line feeds, a UNC path and non-ASCII letters.
const char* const kArguments[] = {
    "plain",
    "",
    "C:\\Program Files\\Velmora\\Setup",
    "C:\\Program Files\\Velmora\\",
    "C:\\dir\\\\",
    "say \"hi\"",
    "\\\"",
    "a\\\\\"b c",
    "tab\there",
    "line\nfeed",
    "\"",
    "\\\\server\\share\\x y",
    "Кириллица с пробелом",
    "trailing\\",
};

TEST(QuoteArgument, ReadsBackUnchangedThroughTheCommandLineSplit) {
    std::string line = "program.exe";
    for (const char* argument : kArguments) {
        line += ' ';
        line += quoteArgument(argument);
    }
    // The split must give exactly one element per argument plus the program, so an argument that
    // splits in two or merges with its neighbour fails here.
    const std::vector<std::string> args = splitCommandLine(line);
    ASSERT_EQ(args.size(), std::size(kArguments) + 1) << line;
    for (size_t i = 0; i < std::size(kArguments); ++i) {
        EXPECT_EQ(args[i + 1], kArguments[i]) << "argument " << i << " in " << line;
    }
}

TEST(QuoteArgument, LeavesSimpleArgumentsAsTheyAre) {
    EXPECT_EQ(quoteArgument("/S"), "/S");
    EXPECT_EQ(quoteArgument("C:\\Velmora\\Setup\\x.cmd"), "C:\\Velmora\\Setup\\x.cmd");
    EXPECT_EQ(quoteArgument("a b"), "\"a b\"");
    EXPECT_EQ(quoteArgument("C:\\a b\\"), "\"C:\\a b\\\\\"");
}

// The program's own path follows the first-argument rule (quotes taken literally, no escapes).
TEST(QuoteArgument, AQuotedProgramPathReadsBackAsTheProgram) {
    const std::string program = "C:\\Program Files (x86)\\Velmora\\PortRelay\\install.cmd";
    const auto args = splitCommandLine(quoteArgument(program) + " /S");
    ASSERT_EQ(args.size(), 2u);
    EXPECT_EQ(args[0], program);
    EXPECT_EQ(args[1], "/S");
}

}  // namespace
}  // namespace platform
