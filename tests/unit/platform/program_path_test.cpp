// The paths programs are started by: absolute drive paths and Windows' own programs from the
// system folder.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/files.h"
#include "platform/processes.h"
#include "platform/system.h"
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

}  // namespace
