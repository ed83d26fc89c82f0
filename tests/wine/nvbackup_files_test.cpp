// What NvBackup relies on from the Win32 backends under wine: image files replaced in one step,
// image files read no further than needed (and never from something that is not a file), and
// the program's own path.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "nvbackup/program_path.h"
#include "nvbackup/regist_unit.h"
#include "platform/win32/wide.h"
#include "platform/win32/win32_files.h"
#include "tests/wine/wine_test_util.h"

namespace {

namespace err = platform::err;
using platform::win32::toWide;

// Every test uses one folder named after the process id. SetUp creates it fresh and TearDown
// removes it, so a test starts empty as long as removal succeeds.
class NvBackupFilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        root_ =
            winetest::tempFolder() + "\\velmora-images-" + std::to_string(GetCurrentProcessId());
        // An earlier run's folder, if any: none is as good.
        (void)files_.removeTree(root_);
        ASSERT_TRUE(files_.createDirectories(root_));
    }
    // Clean-up of a temporary folder: what is left does no harm to the next run.
    void TearDown() override { (void)files_.removeTree(root_); }

    // Joins a bare name onto the root with a backslash; names may be non-ASCII, like the Cyrillic
    // ones below.
    std::string Path(const std::string& name) const { return root_ + "\\" + name; }

    platform::Win32Files files_;
    std::string root_;
};

TEST_F(NvBackupFilesTest, ReplaceFilePutsTheNewFileInTheOldOnesPlace) {
    ASSERT_TRUE(files_.writeFile(Path("nvr.bin.tmp"), "new"));
    // The target is longer than the replacement, so reading back exactly "new" shows the old file
    // was replaced, not overwritten in place with its tail left over.
    ASSERT_TRUE(files_.writeFile(Path("nvr.bin"), "old and longer"));
    ASSERT_TRUE(files_.replaceFile(Path("nvr.bin.tmp"), Path("nvr.bin")));
    EXPECT_EQ(files_.readFile(Path("nvr.bin")).valueOr("<failed>"), "new");
    // The source is gone afterwards: it was moved, not copied.
    EXPECT_FALSE(files_.exists(Path("nvr.bin.tmp")));

    ASSERT_TRUE(files_.writeFile(Path("копия.tmp"), "first"));
    // Here the target does not exist yet and both names are Cyrillic, so the call must also create
    // the target and carry non-ASCII names through the wide conversion.
    ASSERT_TRUE(files_.replaceFile(Path("копия.tmp"), Path("копия.bin")));
    EXPECT_EQ(files_.readFile(Path("копия.bin")).valueOr("<failed>"), "first");
}

TEST_F(NvBackupFilesTest, FailedReplaceLeavesTheTargetAsItWas) {
    ASSERT_TRUE(files_.writeFile(Path("nvr.bin"), "old"));
    // A missing source fails with a not-found code, and the target keeps "old".
    EXPECT_TRUE(
        platform::isNotFound(files_.replaceFile(Path("missing.tmp"), Path("nvr.bin")).code()));
    EXPECT_EQ(files_.readFile(Path("nvr.bin")).valueOr("<failed>"), "old");

    ASSERT_TRUE(files_.createDirectories(Path("folder")));
    ASSERT_TRUE(files_.writeFile(Path("nvr.bin.tmp"), "new"));
    // A folder as the target is refused, and both the source file and the folder stay as they
    // were.
    EXPECT_FALSE(files_.replaceFile(Path("nvr.bin.tmp"), Path("folder")));
    EXPECT_EQ(files_.readFile(Path("nvr.bin.tmp")).valueOr("<failed>"), "new");
    EXPECT_TRUE(files_.isDirectory(Path("folder")));
}

TEST_F(NvBackupFilesTest, ReadFilePrefixOfRegularFiles) {
    ASSERT_TRUE(files_.writeFile(Path("long"), std::string(70000, 'a') + "tail"));
    ASSERT_TRUE(files_.writeFile(Path("short"), "abc"));
    struct Row {
        const char* name;
        size_t maxBytes;
        std::string expected;
    };
    // 4096 of the 70004 bytes stops inside the run of 'a'. 70001 takes all 70000 'a' plus one byte
    // of the tail. A limit larger than the file returns the whole file, and 0 succeeds with an
    // empty string.
    const Row rows[] = {
        {"long", 4096, std::string(4096, 'a')},
        {"long", 70001, std::string(70000, 'a') + "t"},
        {"short", 4096, "abc"},
        {"short", 0, ""},
    };
    for (const Row& row : rows) {
        auto read = files_.readFilePrefix(Path(row.name), row.maxBytes);
        ASSERT_TRUE(read) << row.name << ' ' << row.maxBytes << ": error " << read.code();
        EXPECT_EQ(*read, row.expected) << row.name << ' ' << row.maxBytes;
    }
}

TEST_F(NvBackupFilesTest, ReadFilePrefixRefusesWhatIsNotAFileWithoutWaiting) {
    // A pipe whose server never writes: a read from it would wait for ever.
    const std::string pipe = "\\\\.\\pipe\\velmora-image-" + std::to_string(GetCurrentProcessId());
    // One outbound, byte-mode instance whose server end is never connected or written, so a
    // blocking read on it would not return.
    HANDLE server = CreateNamedPipeW(toWide(pipe).c_str(), PIPE_ACCESS_OUTBOUND,
                                     PIPE_TYPE_BYTE | PIPE_WAIT, 1, 4096, 4096, 0, nullptr);
    ASSERT_NE(server, INVALID_HANDLE_VALUE);
    ASSERT_TRUE(files_.createDirectories(Path("folder")));
    // Each path with its expected code: the pipe and the NUL device are not files and give invalid
    // parameter, the folder gives access denied, and the missing path gives file not found.
    const std::pair<std::string, uint32_t> rows[] = {
        {pipe, err::kInvalidParameter},
        {"NUL", err::kInvalidParameter},
        {Path("folder"), err::kAccessDenied},
        {Path("missing"), err::kFileNotFound},
    };
    for (const auto& [path, code] : rows) {
        const ULONGLONG start = GetTickCount64();
        EXPECT_EQ(files_.readFilePrefix(path, 4096).code(), code) << path;
        // Each refusal must come within 1000 ms by GetTickCount64, which rules out a read that
        // waited on the pipe.
        EXPECT_LT(GetTickCount64() - start, 1000u) << path;
    }
    CloseHandle(server);
}

TEST(NvBackupProgramPathTest, IsTheRunningExecutable) {
    const std::string path = nvbackup::ProgramPath();
    ASSERT_GT(path.size(), 3u);
    // Characters 1 and 2 must be ":\", so the path starts with a drive letter, as in "C:\".
    EXPECT_EQ(path.substr(1, 2), ":\\") << path;
    const std::string name = "wine_tests.exe";
    ASSERT_GE(path.size(), name.size());
    // The file name is compared ordinally with case ignored (the last argument TRUE), so
    // "WINE_TESTS.EXE" would also pass.
    EXPECT_EQ(CompareStringOrdinal(toWide(path.substr(path.size() - name.size())).c_str(), -1,
                                   toWide(name).c_str(), -1, TRUE),
              CSTR_EQUAL)
        << path;
    // The expected log path drops the last four characters and adds ".log": "C:\t\wine_tests.exe"
    // gives "C:\t\wine_tests.log".
    EXPECT_EQ(nvbackup::ExchangeLogPath(path), path.substr(0, path.size() - 4) + ".log");
}

}  // namespace
