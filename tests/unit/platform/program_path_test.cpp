// The paths programs are started by: absolute drive paths, Windows' own programs from the system
// folder, and the fake that fails a test for any other.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/files.h"
#include "platform/processes.h"
#include "platform/system.h"
#include "tests/fakes/fake_processes.h"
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

// Every flow that starts a program goes through the fake: one that names its program by anything
// but an absolute path fails the running test and is refused.
TEST(FakeProcesses, ALaunchByAnythingButAnAbsolutePathFailsTheTest) {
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
        {"C:\\Windows\\system32\\cmd.exe", "cmd.exe /C exit 0", true},
        {"", "C:\\Windows\\system32\\schtasks.exe /Delete", true},
        {"", "\"C:\\Program Files\\x\\y.exe\" /S", true},
    };
    for (const Row& row : rows) {
        fakes::FakeProcesses processes;
        platform::ProcessLaunch launch;
        launch.application = row.application;
        launch.commandLine = row.commandLine;
        if (row.allowed) {
            EXPECT_TRUE(processes.create(launch).ok()) << row.commandLine;
        } else {
            platform::Result<platform::ProcessOutcome> outcome = platform::failure(0);
            EXPECT_NONFATAL_FAILURE(outcome = processes.create(launch),
                                    "a program started by a name that is not an absolute path");
            EXPECT_FALSE(outcome.ok()) << row.commandLine;
        }
    }
}

}  // namespace
