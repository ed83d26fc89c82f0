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
    const std::string oem = text_.fromUtf8("Тест №1", platform::CodePage::Oem866);
    EXPECT_EQ(oem,
              "\x92\xA5\xE1\xE2 \xFC"
              "1");
    EXPECT_EQ(text_.toUtf8(oem, platform::CodePage::Oem866), "Тест №1");
    EXPECT_EQ(
        text_.toUtf8(text_.fromUtf8("abc", platform::CodePage::Ansi), platform::CodePage::Ansi),
        "abc");
}

}  // namespace
