// The program's own path, where the exchange log goes beside the executable.
#include "nvbackup/program_path.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "nvbackup/regist_unit.h"
#include "velmora_test_paths.h"

namespace nvbackup_test {
namespace {

namespace fs = std::filesystem;

TEST(ProgramPathTest, IsTheRunningExecutableWhateverTheWorkingFolder) {
    const fs::path executable = fs::path(VELMORA_BINARY_DIR) / "tests" / "nvbackup_tests";
    const fs::path before = fs::current_path();
    // A relative argv[0] would point elsewhere once the working folder changes.
    fs::current_path(fs::temp_directory_path());
    const std::string path = nvbackup::ProgramPath();
    fs::current_path(before);

    ASSERT_FALSE(path.empty());
    EXPECT_TRUE(fs::path(path).is_absolute()) << path;
    EXPECT_TRUE(fs::equivalent(path, executable)) << path;
    EXPECT_EQ(nvbackup::ExchangeLogPath(path),
              (fs::path(path).parent_path() / "nvbackup_tests.log").string());
}

}  // namespace
}  // namespace nvbackup_test
