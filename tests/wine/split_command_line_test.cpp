/*
 * Checks the portable command-line helpers against Windows itself. splitCommandLine must give the
 * same arguments as CommandLineToArgvW for every line of a table, and quoteArgument's output must
 * split back into exactly the strings that were quoted.
 */
#include <gtest/gtest.h>
#include <windows.h>
// After windows.h:
#include <shellapi.h>

#include <string>
#include <vector>

#include "platform/processes.h"
#include "platform/system.h"
#include "platform/win32/wide.h"

namespace {

// Converts to UTF-16, splits with CommandLineToArgvW, converts each piece back and frees the array
// with LocalFree; a failed split yields no arguments.
std::vector<std::string> windowsSplit(const std::string& line) {
    int count = 0;
    LPWSTR* argv = CommandLineToArgvW(platform::win32::toWide(line).c_str(), &count);
    std::vector<std::string> args;
    if (argv == nullptr) {
        return args;
    }
    for (int i = 0; i < count; ++i) {
        args.push_back(platform::win32::fromWide(argv[i]));
    }
    LocalFree(argv);
    return args;
}

// Brackets each argument so empty ones and blanks stay visible: {"a", ""} prints as "[a][]".
std::string show(const std::vector<std::string>& args) {
    std::string text;
    for (const auto& a : args) {
        text += "[" + a + "]";
    }
    return text;
}

// The portable split must match CommandLineToArgvW, which the switches of the installer rely
// on. (An empty line is left out: Windows answers it with the program's own path.)
TEST(SplitCommandLine, MatchesCommandLineToArgvW) {
    // The lines cover quoted program paths, doubled and unbalanced quotes, backslashes before
    // quotes and at the end, leading blanks and tabs, and non-ASCII text through the UTF-8
    // conversion.
    const char* lines[] = {
        "prog",
        "prog -dev -micro",
        "\"C:\\Program Files\\Velmora\\Velmora Installer.exe\" -dev",
        "\"C:\\Program Files\\x.exe\"-dev next",
        "\"unterminated program path",
        "C:\\a\"b\\c.exe arg",
        "prog \t  spaced\targs   ",
        "prog \"\" \"\" end",
        "prog \"\"",
        "prog a\"\"b",
        "prog \"a\"\"b\"",
        "prog \"a\"\"\"b\"",
        "prog \"\"\"\"\"\"",
        "prog \"\"\"a b\"\"\"",
        "prog \"a\"\" b\"",
        "prog \"\"\"\"",
        "prog a\"b\"\" c d",
        "prog \"a b\" c\" d\"e",
        "prog a\\\\b c\\d",
        "prog a\\\"b",
        "prog a\\\\\"b c\"",
        "prog a\\\\\\\"b",
        "prog \"a\\\\\" b",
        "prog \"C:\\Path With Spaces\\\\\" x",
        "prog trailing\\",
        "prog \"open quote",
        "prog \"open quote\\\\",
        " leading-blank prog",
        "\tleading-tab",
        "\"\" empty-program",
        "prog Порт\"ККТ 1\"",
    };
    for (const char* line : lines) {
        const auto expected = windowsSplit(line);
        const auto actual = platform::splitCommandLine(line);
        // Both splits are printed on a mismatch so the argument that differs can be found.
        EXPECT_EQ(expected, actual) << "line: " << line << "\n windows: " << show(expected)
                                    << "\n ours:    " << show(actual);
    }
}

// What quoteArgument writes, Windows' own split reads back unchanged.
TEST(QuoteArgument, ReadsBackThroughCommandLineToArgvW) {
    const std::vector<std::string> arguments = {
        "plain",      "",     "C:\\Program Files\\Velmora\\",
        "say \"hi\"", "\\\"", "a\\\\\"b c",
        "tab\there",  "\"",   "trailing\\",
        "Порт ККТ"};
    // A program path leads the line, as in a real command line, so each quoted argument is read in
    // an argument's place.
    std::string line = platform::quoteArgument("C:\\Program Files\\Velmora\\x.exe");
    for (const std::string& argument : arguments) {
        line += ' ';
        line += platform::quoteArgument(argument);
    }
    // Expected is the path and every argument unchanged, the empty string and the trailing
    // backslash included.
    std::vector<std::string> expected = {"C:\\Program Files\\Velmora\\x.exe"};
    expected.insert(expected.end(), arguments.begin(), arguments.end());
    EXPECT_EQ(expected, windowsSplit(line)) << line << "\n windows: " << show(windowsSplit(line));
}

}  // namespace
