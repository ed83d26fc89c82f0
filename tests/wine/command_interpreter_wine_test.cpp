// Wine tier: the command lines of the bridge's scripts and tools under a real cmd.exe. A script in
// a folder whose name holds the characters cmd splits or escapes at runs as one program with its
// arguments, and nothing after those characters runs on its own.
#include <gtest/gtest.h>
#include <windows.h>

#include <fstream>
#include <string>

#include "installer/services/command_interpreter.h"
#include "platform/win32/wide.h"
#include "platform/win32/win32_processes.h"
#include "platform/win32/win32_system.h"
#include "tests/wine/wine_test_util.h"

namespace {

using platform::win32::toWide;

bool fileExists(const std::string& path) {
    return GetFileAttributesW(toWide(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

TEST(CommandInterpreterWine, AScriptInAFolderOfAnyNameRunsWholeWithItsArguments) {
    platform::Win32System system;
    const auto cmd = platform::systemProgram(system, "cmd.exe");
    ASSERT_TRUE(cmd.has_value()) << "system folder \"" << system.systemFolder() << "\"";
    const std::string base = winetest::tempFolder() + "\\velmora-cmd-" + winetest::uniqueSuffix();
    ASSERT_TRUE(CreateDirectoryW(toWide(base).c_str(), nullptr));

    // Each name would make the old line "/C folder\x.cmd ..." run something else: "&" starts a
    // second command (here one that makes a marker folder), "^" escapes, "(" and ")" group, a
    // blank ends the program's name.
    const std::string marker = base + "\\injected";
    const char* const names[] = {
        "a&md injected&b", "a^b", "a(b)c", "with blank", "x y&(z)^w",
    };
    platform::Win32Processes processes;
    for (const char* name : names) {
        const std::string folder = base + "\\" + name;
        ASSERT_TRUE(CreateDirectoryW(toWide(folder).c_str(), nullptr)) << name;
        const std::string script = folder + "\\x.cmd";
        {
            std::ofstream out(toWide(script).c_str(), std::ios::binary);
            out << "@echo off\r\n"
                << "if \"%1\"==\"COM3\" if \"%2\"==\"57600\" exit /b 7\r\n"
                << "exit /b 1\r\n";
        }
        const auto arguments = commandInterpreterArguments(script, "COM3 57600");
        ASSERT_TRUE(arguments.has_value()) << name;
        platform::ProcessLaunch launch;
        launch.application = *cmd;
        launch.commandLine = platform::quoteArgument(*cmd) + " " + *arguments;
        launch.workingDirectory = base;
        launch.waitMs = 60000;
        auto outcome = processes.create(launch);
        ASSERT_TRUE(outcome.ok()) << name << ": code " << outcome.code();
        ASSERT_TRUE(outcome->exited) << name;
        EXPECT_EQ(outcome->exitCode, 7u) << name << ": " << launch.commandLine;
        EXPECT_FALSE(fileExists(marker)) << name << ": a second command ran";
        RemoveDirectoryW(toWide(marker).c_str());
        DeleteFileW(toWide(script).c_str());
        RemoveDirectoryW(toWide(folder).c_str());
    }
    RemoveDirectoryW(toWide(base).c_str());
}

}  // namespace
