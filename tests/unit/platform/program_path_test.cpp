// The paths programs are started by: absolute drive paths, Windows' own programs from the system
// folder, and the one way the installer starts a program, which refuses any other.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/child_process.h"
#include "platform/files.h"
#include "platform/processes.h"
#include "platform/system.h"
#include "platform/system_environment.h"
#include "tests/fakes/fake_platform.h"
#include "tests/fakes/fake_system.h"

namespace {

TEST(ProgramPath, OnlyPathsFromADriveRootAreAbsolute) {
    struct Row {
        const char* path;
        bool absolute;
    };
    const Row rows[] = {
        {"C:\\Windows\\system32\\cmd.exe", true},
        {"c:/tools/x.exe", true},
        {"Z:\\", true},
        {"schtasks", false},
        {"schtasks.exe", false},
        {"Windows\\System32\\cmd.exe", false},
        {"\\Windows\\cmd.exe", false},  // the current drive's
        {"C:cmd.exe", false},           // the drive's current folder
        {"1:\\x.exe", false},
        {"", false},
        {"C:", false},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(platform::isAbsoluteWindowsPath(row.path), row.absolute) << row.path;
    }
}

TEST(ProgramPath, SystemProgramsComeFromAnAbsoluteSystemFolder) {
    struct Row {
        const char* folder;
        std::optional<std::string> program;
    };
    const Row rows[] = {
        {"C:\\Windows\\system32",
         "C:\\Windows\\system32" + std::string(1, platform::kPathSeparator) + "schtasks.exe"},
        {"D:\\WINNT\\System32",
         "D:\\WINNT\\System32" + std::string(1, platform::kPathSeparator) + "schtasks.exe"},
        {"", std::nullopt},
        {"system32", std::nullopt},
        {"\\Windows\\system32", std::nullopt},
    };
    for (const Row& row : rows) {
        fakes::FakeSystem system;
        system.setSystemFolder(row.folder);
        EXPECT_EQ(platform::systemProgram(system, "schtasks.exe"), row.program) << row.folder;
    }
}

// Every program of the installer starts through startChild: one named by anything but an
// absolute path is refused there, before the system is asked, and one that starts gets the
// system's environment.
TEST(StartChild, ALaunchByAnythingButAnAbsolutePathIsRefused) {
    struct Row {
        const char* application;
        const char* commandLine;
        bool allowed;
    };
    const Row rows[] = {
        {"", "schtasks /Delete /TN VelmoraSkylet /F", false},
        {"", "schtasks.exe /Create", false},
        {"cmd.exe", "cmd.exe /C exit 0", false},
        {"Windows\\System32\\cmd.exe", "Windows\\System32\\cmd.exe /C exit 0", false},
        {"", "\"Windows\\System32\\cmd.exe\" /C exit 0", false},
        {"", "", false},
        {"C:cmd.exe", "C:\\Windows\\system32\\cmd.exe /C exit 0", false},
        {"C:\\Windows\\system32\\cmd.exe", "cmd.exe /C exit 0", true},
        {"", "C:\\Windows\\system32\\schtasks.exe /Delete", true},
        {"", "\"C:\\Program Files\\x\\y.exe\" /S", true},
    };
    for (const Row& row : rows) {
        fakes::FakePlatform test;
        platform::ProcessLaunch launch;
        launch.application = row.application;
        launch.commandLine = row.commandLine;

        const auto outcome = platform::startChild(test.platform(), launch);

        EXPECT_EQ(outcome.ok(), row.allowed) << row.commandLine;
        const auto launches = test.processes.launches();
        if (!row.allowed) {
            EXPECT_EQ(outcome.code(), platform::err::kInvalidParameter) << row.commandLine;
            EXPECT_TRUE(launches.empty()) << row.commandLine << ": reached the system";
            continue;
        }
        ASSERT_EQ(launches.size(), 1u) << row.commandLine;
        EXPECT_EQ(launches[0].environment, platform::systemEnvironment(test.registry, test.system))
            << row.commandLine;
    }
}

}  // namespace
