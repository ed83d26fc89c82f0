/*
 * Checks the log writer on real POSIX files and on FakeFiles, with a fake clock so every stamp is
 * a fixed literal. Each entry is stamped "HH:MM:SS: " and ends in CRLF, banners frame a run, and
 * byte traces show control bytes as bracketed hex and the rest in a given code page. Opening
 * appends to the existing file. A failed open or write drops entries without error, and a second
 * writer is refused. Entries from many threads stay whole, and a link, second name or junction at
 * the log's path keeps it from opening.
 */
#include "installer/logging/log_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <thread>
#include <vector>

#include "platform/posix/posix_files.h"
#include "platform/posix/posix_text.h"
#include "tests/fakes/fake_clock.h"
#include "tests/fakes/fake_files.h"

namespace {

// Each test gets a fresh mkdtemp directory with the log path inside it, and a fake clock started
// at a fixed local time.
class LogFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/velmora-log-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        path_ = dir_ + "/Velmora Installer.log";
    }
    void TearDown() override {
        // One test makes the directory read-only; write permission is restored first so remove_all
        // can delete what is inside.
        chmod(dir_.c_str(), 0755);
        std::filesystem::remove_all(dir_);
    }

    // A missing file reads as "<missing>", so it fails the comparisons instead of passing for
    // empty content.
    std::string content() { return files_.readFile(path_).valueOr("<missing>"); }

    platform::PosixFiles files_;
    platform::PosixText text_;
    fakes::FakeClock clock_{{2026, 12, 11, 14, 3, 7, 0}};
    std::string dir_;
    std::string path_;
};

TEST_F(LogFileTest, WritesBannersAndEntriesByteExact) {
    TLogFile log(files_, clock_, text_);
    ASSERT_TRUE(log.open(path_));
    log.writeOpeningBanner();
    log.writeLine("send stat to https://hub");
    // After 61 000 ms the stamp moves from 14:03:07 to 14:04:08, so each entry takes the clock's
    // time when it is written, not the time the log was opened.
    clock_.advanceMs(61'000);
    log.writeLine("Получение версии Windows:");
    // A CRLF inside the text is written as it stands, and only the first line gets a stamp.
    log.writeLine("first\r\nsecond");
    // An empty entry leaves no line at all in the expected content.
    log.writeLine("");
    // The closing banner carries only the time of day, read from the clock at the moment it is
    // written.
    clock_.setLocalTime({2026, 12, 11, 9, 5, 0, 0});
    log.writeClosingBanner();
    EXPECT_EQ(content(),
              "\r\n--- 11.12.2026 14:03:07 START APPLICATION ---\r\n\r\n"
              "14:03:07: send stat to https://hub\r\n"
              "14:04:08: Получение версии Windows:\r\n"
              "14:04:08: first\r\nsecond\r\n"
              "\r\n--- 09:05:00 CLOSE APPLICATION ---\r\n");
}

TEST_F(LogFileTest, TracesControlBytesInHexAndTextInTheDeviceEncoding) {
    TLogFile log(files_, clock_, text_);
    ASSERT_TRUE(log.open(path_));
    // STX, "WQJX", packet 0x20, "02", a code page 866 field "Тест", FS, ETX.
    const std::string frame =
        "\x02WQJX\x20"
        "02\x92\xA5\xE1\xE2\x1C\x03";
    // With a code page, 0x02, 0x1C and 0x03 are shown as bracketed hex and the other bytes are
    // decoded as text.
    log.writeBytes(frame, platform::CodePage::Oem866);
    // With no code page the bytes go out raw: neither 0x01 nor 0xFF is bracketed.
    log.writeBytes(std::string("\x01\xFF", 2), std::nullopt);
    // An empty trace writes nothing.
    log.writeBytes("", platform::CodePage::Oem866);
    EXPECT_EQ(content(),
              "14:03:07: [02]WQJX 02Тест[1C][03]\r\n"
              "14:03:07: \x01\xFF\r\n");
}

// An entry made earlier and written later (a port probed side by side) keeps its own time.
TEST_F(LogFileTest, AHeldEntryCarriesTheTimeItWasMade) {
    TLogFile log(files_, clock_, text_);
    ASSERT_TRUE(log.open(path_));
    // An explicit time replaces the clock's for that entry; an empty line is still dropped even
    // with a time given.
    const platform::LocalTime made{2026, 12, 11, 13, 59, 58, 0};
    log.writeLine("try  57600", made);
    log.writeBytes("\x02WQJX", platform::CodePage::Oem866, made);
    log.writeLine("written now");
    log.writeLine("", made);
    EXPECT_EQ(content(),
              "13:59:58: try  57600\r\n"
              "13:59:58: [02]WQJX\r\n"
              "14:03:07: written now\r\n");
}

TEST_F(LogFileTest, ReopenAppendsASecondRun) {
    {
        TLogFile log(files_, clock_, text_);
        ASSERT_TRUE(log.open(path_));
        log.writeOpeningBanner();
        log.writeLine("one");
        log.close();
        EXPECT_FALSE(log.isOpen());
        // While the log is closed, writes are discarded, so this line is missing from the expected
        // content.
        log.writeLine("dropped while closed");
        ASSERT_TRUE(log.open(path_));
        log.writeOpeningBanner();
        log.writeLine("two");
        log.writeClosingBanner();
    }
    {
        // A new writer on the same path appends its banner after the closing banner of the
        // previous run.
        TLogFile next(files_, clock_, text_);
        ASSERT_TRUE(next.open(path_));
        next.writeOpeningBanner();
    }
    const std::string banner = "\r\n--- 11.12.2026 14:03:07 START APPLICATION ---\r\n\r\n";
    const std::string closing = "\r\n--- 14:03:07 CLOSE APPLICATION ---\r\n";
    EXPECT_EQ(content(),
              banner + "14:03:07: one\r\n" + banner + "14:03:07: two\r\n" + closing + banner);
    // The file starts with the first banner's CRLF, so no byte-order mark comes before it.
    EXPECT_EQ(content().substr(0, 2), "\r\n") << "no byte-order mark";
}

TEST_F(LogFileTest, OpenFailureSkipsEveryWriteSilently) {
    // A file where a folder should be cannot hold the log; as root, permissions alone would not
    // stop the open, so the read-only case below runs only for ordinary users.
    ASSERT_TRUE(files_.writeFile(dir_ + "/not-a-folder", "x"));
    TLogFile log(files_, clock_, text_);
    // The open fails because a path component is a file, not a folder.
    EXPECT_FALSE(log.open(dir_ + "/not-a-folder/Velmora Installer.log"));
    // Every write after the failed open is a no-op and does not fail the test.
    log.writeOpeningBanner();
    log.writeLine("lost");
    log.writeBytes("\x02", platform::CodePage::Oem866);
    log.writeClosingBanner();
    EXPECT_FALSE(log.isOpen());

    // Root ignores the 0555 mode, so the read-only case would open the log and the check would not
    // hold.
    if (geteuid() != 0) {
        ASSERT_EQ(chmod(dir_.c_str(), 0555), 0);
        EXPECT_FALSE(log.open(path_));
        log.writeLine("lost");
        EXPECT_FALSE(files_.exists(path_));
    }
}

TEST_F(LogFileTest, AFailedWriteLosesThatEntryOnly) {
    fakes::FakeFiles files;
    files.addFolder("C:\\Shop");
    const std::string path = "C:\\Shop\\Velmora Installer.log";
    TLogFile log(files, clock_, text_);
    ASSERT_TRUE(log.open(path));
    log.writeLine("kept");
    // While writes are refused with the disk-full error, both the line and the byte trace are
    // lost; entries after clearRefusals are appended directly after "kept".
    files.refuseWrites(path, platform::err::kDiskFull);
    log.writeLine("lost");
    log.writeBytes("\x02", platform::CodePage::Oem866);
    files.clearRefusals();
    log.writeLine("kept again");
    EXPECT_EQ(files.content(path), "14:03:07: kept\r\n14:03:07: kept again\r\n");
}

TEST_F(LogFileTest, ASecondWriterIsRefused) {
    TLogFile first(files_, clock_, text_);
    TLogFile second(files_, clock_, text_);
    ASSERT_TRUE(first.open(path_));
    // The first open holds the file, so a second open of the same path fails until the first
    // writer closes.
    EXPECT_FALSE(second.open(path_));
    first.close();
    EXPECT_TRUE(second.open(path_));
}

TEST_F(LogFileTest, EntriesFromManyThreadsNeverInterleave) {
    TLogFile log(files_, clock_, text_);
    ASSERT_TRUE(log.open(path_));
    const std::string longText(2000, 'x');
    std::vector<std::thread> writers;
    // Eight threads each write 200 plain entries and 200 traces, so 8 × 200 × 2 = 3200 lines are
    // expected.
    for (int t = 0; t < 8; ++t) {
        writers.emplace_back([&, t] {
            for (int i = 0; i < 200; ++i) {
                log.writeLine(std::to_string(t) + longText);
                log.writeBytes("\x02" + longText + "\x03", platform::CodePage::Oem866);
            }
        });
    }
    for (auto& w : writers) {
        w.join();
    }
    const std::string all = content();
    size_t lines = 0;
    for (size_t start = 0; start < all.size();) {
        const size_t end = all.find("\r\n", start);
        ASSERT_NE(end, std::string::npos);
        const std::string line = all.substr(start, end - start);
        // A plain entry is the 10-character stamp, the one-digit thread number and the 2000 x's;
        // the compare starts at 11 and skips the digit.
        const bool entry = line.size() == 10 + 1 + longText.size() &&
                           line.compare(11, std::string::npos, longText) == 0;
        // A trace line must hold the whole payload between [02] and [03], so any torn write breaks
        // the match.
        const bool trace = line == "14:03:07: [02]" + longText + "[03]";
        EXPECT_TRUE(entry || trace) << "torn line " << lines;
        ++lines;
        start = end + 2;
    }
    EXPECT_EQ(lines, 8u * 200u * 2u);
}

// The log lies in the current directory (often the cashier's Downloads), where a standard user
// may plant a link before the technician starts the installer as administrator: its append must
// never land in another file. The fake's half of the table; the POSIX backend's is in
// posix_files_test.cpp, the Win32 backend's under wine (files_text_log_test.cpp).
TEST(LogFileRedirection, ALogThatIsALinkOrASecondNameOrBehindAJunctionIsNotOpened) {
    const std::string folder = "C:\\Users\\cashier\\Downloads";
    const std::string path = folder + "\\Velmora Installer.log";
    const std::string systemFile = "C:\\Windows\\win.ini";
    const std::string systemFolder = "C:\\Windows\\System32";
    struct Row {
        const char* name;
        std::function<void(fakes::FakeFiles&)> plant;
        bool opens;
    };
    const Row rows[] = {
        {"a plain file", [&](fakes::FakeFiles& f) { f.addFile(path, "old\r\n"); }, true},
        {"missing", [](fakes::FakeFiles&) {}, true},
        {"a hard link to a system file",
         [&](fakes::FakeFiles& f) { f.addHardLink(path, systemFile); }, false},
        {"a symbolic link to a system file",
         [&](fakes::FakeFiles& f) { f.addLink(path, systemFile); }, false},
        {"a symbolic link to nothing yet",
         [&](fakes::FakeFiles& f) { f.addLink(path, systemFolder + "\\made.log"); }, false},
        {"a junction to a system folder",
         [&](fakes::FakeFiles& f) { f.addLink(path, systemFolder); }, false},
        {"the folder a junction to a system folder", [&](fakes::FakeFiles& f) {
             f.addLink(folder, systemFolder);
         }, false},
    };
    // Each row starts on fresh FakeFiles with the log folder, a system file and a system folder,
    // then plants its case at the path or at the folder.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        fakes::FakeFiles files;
        files.addFolder(folder);
        files.addFile(systemFile, "system");
        files.addFolder(systemFolder);
        row.plant(files);
        fakes::FakeClock clock{{2026, 12, 11, 14, 3, 7, 0}};
        platform::PosixText text;
        TLogFile log(files, clock, text);
        EXPECT_EQ(log.open(path), row.opens);
        EXPECT_EQ(log.isOpen(), row.opens);
        // The writes run even when the open failed, so the checks below also show that a refused
        // log touches nothing.
        log.writeOpeningBanner();
        log.writeLine("Проверка RRAS:");
        EXPECT_EQ(files.content(systemFile), "system");
        EXPECT_FALSE(files.exists(systemFolder + "\\made.log"));
        EXPECT_FALSE(files.exists(systemFolder + "\\Velmora Installer.log"));
        // When the log opens, the entry lands in the log file itself.
        if (row.opens) {
            EXPECT_NE(files.content(path).value_or("").find("14:03:07: Проверка RRAS:"),
                      std::string::npos);
        }
    }
}

}  // namespace
