// The Win32 file, text and clock backends under wine, and the log on top of them.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "installer/logging/log_file.h"
#include "platform/win32/wide.h"
#include "platform/win32/win32_clock.h"
#include "platform/win32/win32_files.h"
#include "platform/win32/win32_text.h"
#include "tests/wine/wine_test_util.h"

namespace {

using platform::win32::toWide;

class Win32FilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = winetest::tempFolder() + "\\velmora-files-" + std::to_string(GetCurrentProcessId());
        files_.removeTree(root_);
        ASSERT_TRUE(files_.createDirectories(root_));
    }
    void TearDown() override { files_.removeTree(root_); }

    platform::Win32Files files_;
    platform::Win32Text text_;
    platform::Win32Clock clock_;
    std::string root_;
};

TEST_F(Win32FilesTest, FoldersFilesAndCyrillicNames) {
    const std::string nested = root_ + "\\Папка\\Setup\\BIOS";
    ASSERT_TRUE(files_.createDirectories(nested));
    EXPECT_TRUE(files_.isDirectory(nested));
    EXPECT_TRUE(files_.createDirectories(nested)) << "an existing folder is success";

    const std::string file = nested + "\\прошивка.bin";
    const std::string bytes("\x00\xFF\r\n\x1A", 5);
    ASSERT_TRUE(files_.writeFile(file, bytes));
    EXPECT_EQ(files_.readFile(file).valueOr("<failed>"), bytes);
    ASSERT_TRUE(files_.copyFile(file, root_ + "\\copy.bin"));
    EXPECT_EQ(files_.readFile(root_ + "\\copy.bin").valueOr("<failed>"), bytes);

    auto listed = files_.list(root_);
    ASSERT_TRUE(listed);
    EXPECT_EQ(listed->size(), 2u);

    ASSERT_TRUE(files_.removeTree(root_ + "\\Папка"));
    EXPECT_FALSE(files_.exists(file));
    auto missing = files_.readFile(file);
    EXPECT_TRUE(platform::isNotFound(missing.code())) << missing.code();
    EXPECT_FALSE(files_.removeTree(root_ + "\\Папка"));
}

// A payload extracted again over files an earlier run (or a user) made read-only or hidden.
TEST_F(Win32FilesTest, WriteReplacesReadOnlyHiddenAndSystemFiles) {
    const struct {
        const char* name;
        DWORD attributes;
    } rows[] = {
        {"read-only", FILE_ATTRIBUTE_READONLY},
        {"hidden", FILE_ATTRIBUTE_HIDDEN},
        {"system", FILE_ATTRIBUTE_SYSTEM},
        {"all three", FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM},
    };
    for (const auto& row : rows) {
        const std::string file = root_ + "\\" + row.name + ".bin";
        ASSERT_TRUE(files_.writeFile(file, "old")) << row.name;
        ASSERT_TRUE(SetFileAttributesW(toWide(file).c_str(), row.attributes)) << row.name;
        const DWORD set = GetFileAttributesW(toWide(file).c_str());
        if ((set & row.attributes) != row.attributes) {
            ADD_FAILURE() << row.name << ": wine did not keep the attributes (" << set << ")";
            continue;
        }
        const platform::Status written = files_.writeFile(file, "new");
        EXPECT_TRUE(written) << row.name << ": error " << written.code();
        EXPECT_EQ(files_.readFile(file).valueOr("<failed>"), "new") << row.name;
    }
}

// Deleting a folder must never reach through a link into what it points to.
TEST_F(Win32FilesTest, RemoveTreeRemovesLinksNotWhatTheyPointTo) {
    const std::string outside = root_ + "\\outside";
    ASSERT_TRUE(files_.createDirectories(outside + "\\inner"));
    ASSERT_TRUE(files_.writeFile(outside + "\\keep.txt", "keep"));
    ASSERT_TRUE(files_.writeFile(outside + "\\inner\\keep2.txt", "keep"));
    const std::string work = root_ + "\\work";
    ASSERT_TRUE(files_.createDirectories(work));
    ASSERT_TRUE(files_.writeFile(work + "\\own.txt", "own"));

    const std::string folderLink = work + "\\linked";
    const std::string fileLink = work + "\\keep-link.txt";
    const DWORD unprivileged = 0x2;  // SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE
    if (!CreateSymbolicLinkW(toWide(folderLink).c_str(), toWide(outside).c_str(),
                             SYMBOLIC_LINK_FLAG_DIRECTORY | unprivileged)) {
        GTEST_SKIP() << "this wine cannot create a symbolic link (error " << GetLastError() << ")";
    }
    // removeTree knows links by what a directory search reports of them.
    // (Wine 8's CreateSymbolicLinkW reports success and creates nothing.)
    WIN32_FIND_DATAW found{};
    HANDLE search = FindFirstFileW(toWide(folderLink).c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) {
        GTEST_SKIP() << "this wine reports a symbolic link created but makes none";
    }
    FindClose(search);
    if (!(found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
        GTEST_SKIP() << "this wine does not show the link as a reparse point (attributes "
                     << found.dwFileAttributes << ", tag " << found.dwReserved0 << ")";
    }
    // A link to a file as well, where this system allows one.
    CreateSymbolicLinkW(toWide(fileLink).c_str(), toWide(outside + "\\keep.txt").c_str(),
                        unprivileged);

    // A folder holding links, then a link given as the folder itself.
    const platform::Status removed = files_.removeTree(work);
    EXPECT_TRUE(removed) << "error " << removed.code();
    EXPECT_FALSE(files_.exists(work));
    EXPECT_EQ(files_.readFile(outside + "\\keep.txt").valueOr("<gone>"), "keep");
    EXPECT_EQ(files_.readFile(outside + "\\inner\\keep2.txt").valueOr("<gone>"), "keep");

    const std::string topLink = root_ + "\\top-link";
    ASSERT_TRUE(CreateSymbolicLinkW(toWide(topLink).c_str(), toWide(outside).c_str(),
                                    SYMBOLIC_LINK_FLAG_DIRECTORY | unprivileged));
    EXPECT_TRUE(files_.removeTree(topLink));
    EXPECT_FALSE(files_.exists(topLink));
    EXPECT_EQ(files_.readFile(outside + "\\keep.txt").valueOr("<gone>"), "keep");
    EXPECT_EQ(files_.readFile(outside + "\\inner\\keep2.txt").valueOr("<gone>"), "keep");
}

TEST_F(Win32FilesTest, LogIsReadableByOthersButHasOneWriter) {
    const std::string path = root_ + "\\Velmora Installer.log";
    TLogFile log(files_, clock_, text_);
    ASSERT_TRUE(log.open(path));
    log.writeLine("Проверка RRAS:");

    // Another reader (the support upload, a text viewer) may read while the log is open...
    HANDLE reader =
        CreateFileW(toWide(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                    OPEN_EXISTING, 0, nullptr);
    EXPECT_NE(reader, INVALID_HANDLE_VALUE);
    if (reader != INVALID_HANDLE_VALUE) {
        CloseHandle(reader);
    }
    // ...but no second writer.
    TLogFile second(files_, clock_, text_);
    EXPECT_FALSE(second.open(path));

    log.close();
    const std::string content = files_.readFile(path).valueOr("");
    ASSERT_EQ(content.size(), 10u + std::string("Проверка RRAS:\r\n").size());
    EXPECT_EQ(content.substr(8), ": Проверка RRAS:\r\n");
}

TEST_F(Win32FilesTest, CodePage866RoundTrip) {
    const auto oem = text_.fromUtf8("Тест №1", platform::CodePage::Oem866);
    ASSERT_TRUE(oem) << oem.code();
    EXPECT_EQ(*oem,
              "\x92\xA5\xE1\xE2 \xFC"
              "1");
    EXPECT_EQ(text_.toUtf8(*oem, platform::CodePage::Oem866).valueOr("<failed>"), "Тест №1");
    const auto ansi = text_.fromUtf8("abc", platform::CodePage::Ansi);
    ASSERT_TRUE(ansi) << ansi.code();
    EXPECT_EQ(text_.toUtf8(*ansi, platform::CodePage::Ansi).valueOr("<failed>"), "abc");
    // A character code page 866 has no place for becomes '?'.
    EXPECT_EQ(text_.fromUtf8("a\u20ACb", platform::CodePage::Oem866).valueOr("<failed>"), "a?b");
}

}  // namespace
