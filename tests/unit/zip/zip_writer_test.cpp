/*
 * Checks ZipWriter by reading each archive that finish() returns back through ZipReader. It covers
 * the DOS timestamps stamped on entries, how names are turned into '/' form and folders are
 * marked, that a refused name leaves earlier entries in place, and that finish() empties the
 * writer for the next archive.
 */
#include <gtest/gtest.h>

#include "platform/zip/zip_reader.h"
#include "platform/zip/zip_writer.h"

namespace platform::zip {
namespace {

// Opens the archive and returns its single entry, flagging a failed open or any entry count other
// than one.
ZipEntry onlyEntry(const std::string& archive) {
    ZipResult<ZipReader> reader = ZipReader::open(archive);
    EXPECT_TRUE(reader.ok()) << reader.message();
    EXPECT_EQ(reader->entries().size(), 1u);
    return reader->entries().at(0);
}

// DOS date packs (year-1980)<<9 | month<<5 | day, and DOS time packs hour<<11 | minute<<5 |
// seconds/2. So 2026-12-11 14:03:07 gives 46, 12, 11 and 14, 3, 3, and the milliseconds are
// dropped.
TEST(ZipWriter, StampsEntriesWithTheDosFormOfTheGivenTime) {
    const struct {
        LocalTime time;
        uint16_t date;
        uint16_t dosTime;
    } cases[] = {
        {{2026, 12, 11, 14, 3, 7, 999}, (46 << 9) | (12 << 5) | 11, (14 << 11) | (3 << 5) | 3},
        {{1980, 1, 1, 0, 0, 0, 0}, (1 << 5) | 1, 0},
        {{1975, 6, 15, 12, 0, 0, 0}, (1 << 5) | 1, 0},
        {{2200, 6, 15, 12, 0, 0, 0}, (127 << 9) | (12 << 5) | 31, (23 << 11) | (59 << 5) | 29},
    };
    // Years outside the DOS range are clamped: 1975 becomes 1980-01-01 00:00:00, and 2200 becomes
    // 2107-12-31 23:59:58, stored as 127 and 29.
    for (const auto& c : cases) {
        ZipWriter writer(c.time);
        ASSERT_TRUE(writer.addFile("Velmora Installer.log", "log").ok());
        const ZipEntry e = onlyEntry(writer.finish());
        EXPECT_EQ(e.dosDate, c.date) << c.time.year;
        EXPECT_EQ(e.dosTime, c.dosTime) << c.time.year;
    }
}

// Backslashes become '/', and a folder gets a trailing '/' plus external attribute 0x10, the DOS
// directory bit.
TEST(ZipWriter, WritesForwardSlashesAndMarksFolders) {
    ZipWriter writer(LocalTime{2024, 1, 2, 3, 4, 5, 0});
    ASSERT_TRUE(writer.addFolder("agent\\libs").ok());
    ASSERT_TRUE(writer.addFile("agent\\libs\\a.jar", "jar").ok());
    ZipResult<ZipReader> reader = ZipReader::open(writer.finish());
    ASSERT_TRUE(reader.ok());
    ASSERT_EQ(reader->entries().size(), 2u);
    EXPECT_EQ(reader->entries()[0].name, "agent/libs/");
    EXPECT_TRUE(reader->entries()[0].isFolder());
    EXPECT_EQ(reader->entries()[0].externalAttributes, 0x10u);
    EXPECT_EQ(reader->entries()[1].name, "agent/libs/a.jar");
}

// An empty name, and a name that is only a separator, both fail with kInvalidParameter without
// dropping kept.txt.
TEST(ZipWriter, RefusesNamelessEntriesAndLeavesTheArchiveAsItWas) {
    ZipWriter writer(LocalTime{2024, 1, 2, 3, 4, 5, 0});
    ASSERT_TRUE(writer.addFile("kept.txt", "k").ok());
    EXPECT_EQ(writer.addFile("", "x").code(), err::kInvalidParameter);
    EXPECT_EQ(writer.addFolder("/").code(), err::kInvalidParameter);
    EXPECT_EQ(onlyEntry(writer.finish()).name, "kept.txt");
}

// finish() hands back the archive built so far and resets the writer, so a call with nothing added
// still yields a readable archive with no entries.
TEST(ZipWriter, FinishLeavesAnEmptyWriterForTheNextArchive) {
    ZipWriter writer(LocalTime{2024, 1, 2, 3, 4, 5, 0});
    ASSERT_TRUE(writer.addFile("first.txt", "1").ok());
    const std::string first = writer.finish();
    ASSERT_TRUE(writer.addFile("second.txt", "2").ok());
    EXPECT_EQ(onlyEntry(writer.finish()).name, "second.txt");
    EXPECT_EQ(onlyEntry(first).name, "first.txt");

    ZipResult<ZipReader> empty = ZipReader::open(writer.finish());
    ASSERT_TRUE(empty.ok()) << empty.message();
    EXPECT_TRUE(empty->entries().empty());
}

}  // namespace
}  // namespace platform::zip
