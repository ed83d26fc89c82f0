// Unit tier: the command lines the bridge's scripts and tools get from cmd.exe.
#include "installer/services/command_interpreter.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

// The path in its own quotes inside the quotes /C drops; only plain words after it.
TEST(CommandInterpreterArguments, PathQuotedWholeArgumentsOnlyPlainWords) {
    struct Row {
        const char* path;
        const char* arguments;
        std::optional<std::string> line;
    };
    const Row rows[] = {
        {"C:\\PortRelay\\install.cmd", "C:\\PortRelay COM3 COM11 COM12 57600",
         "/D /V:OFF /E:ON /C \"\"C:\\PortRelay\\install.cmd\" C:\\PortRelay COM3 COM11 COM12 "
         "57600\""},
        {"C:\\Program Files\\x\\serbox.exe", "-remove",
         "/D /V:OFF /E:ON /C \"\"C:\\Program Files\\x\\serbox.exe\" -remove\""},
        {"C:\\a&b^c(d)\\serbox.exe", "-remove",
         "/D /V:OFF /E:ON /C \"\"C:\\a&b^c(d)\\serbox.exe\" -remove\""},
        {"D:/tools/x.cmd", "", "/D /V:OFF /E:ON /C \"\"D:/tools/x.cmd\"\""},
        {"C:\\PortRelay\\uninstallService.cmd", "/S",
         "/D /V:OFF /E:ON /C \"\"C:\\PortRelay\\uninstallService.cmd\" /S\""},
        // Read by cmd even inside quotes.
        {"C:\\a%PATH%\\x.exe", "", std::nullopt},
        {"C:\\a!b!\\x.exe", "", std::nullopt},
        {"C:\\a\"b\\x.exe", "", std::nullopt},
        {"C:\\a\nb\\x.exe", "", std::nullopt},
        // Not absolute: looked up by name.
        {"x.exe", "", std::nullopt},
        {"Windows\\System32\\cmd.exe", "", std::nullopt},
        {"\\Windows\\cmd.exe", "", std::nullopt},
        {"C:cmd.exe", "", std::nullopt},
        {"", "", std::nullopt},
        // Arguments stand unquoted.
        {"C:\\x.cmd", "COM15 & calc.exe", std::nullopt},
        {"C:\\x.cmd", "a|b", std::nullopt},
        {"C:\\x.cmd", "a>b", std::nullopt},
        {"C:\\x.cmd", "a^b", std::nullopt},
        {"C:\\x.cmd", "(a)", std::nullopt},
        {"C:\\x.cmd", "%PATH%", std::nullopt},
        {"C:\\x.cmd", "\"a\"", std::nullopt},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(commandInterpreterArguments(row.path, row.arguments), row.line)
            << row.path << " | " << row.arguments;
    }
}

}  // namespace
