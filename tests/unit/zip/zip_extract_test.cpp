/*
 * Tests for extractAll, which unpacks every entry of a ZipReader through a files interface below a
 * target folder. Most archives are built in memory with ZipWriter under a fixed stamp, and some
 * are then altered byte by byte after finish() to carry names or flags the writer would not
 * produce. Nearly every case runs on FakeFiles, whose change list shows whether anything was
 * written; one repeats the name checks on a real disk through PosixFiles. The cases pin down an
 * order: unsafe names and unreadable entries refuse the whole archive before any write, while
 * damaged data, found only while reading, stops at that entry and keeps what came before it.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/posix/posix_files.h"
#include "platform/zip/zip_extract.h"
#include "platform/zip/zip_writer.h"
#include "tests/fakes/fake_files.h"
#include "tests/unit/zip/zip_test_support.h"

namespace platform::zip {
namespace {

const std::string kTarget = "/data/Velmora";

// Folders are added before files, and the fixed stamp keeps the archive bytes the same on every
// run.
ZipReader archiveOf(const std::vector<std::pair<std::string, std::string>>& files,
                    const std::vector<std::string>& folders = {}) {
    ZipWriter writer(ziptest::kStamp);
    for (const std::string& folder : folders) {
        EXPECT_TRUE(writer.addFolder(folder).ok());
    }
    for (const auto& [name, content] : files) {
        EXPECT_TRUE(writer.addFile(name, content).ok());
    }
    ZipResult<ZipReader> reader = ZipReader::open(writer.finish());
    EXPECT_TRUE(reader.ok()) << reader.message();
    return std::move(reader).value();
}

TEST(ExtractAll, UnpacksTheTreeKeepingPathsAndOverwritingFiles) {
    fakes::FakeFiles files;
    files.addFile(kTarget + "/Setup/Skylet.zip", "old package");
    files.addFile(kTarget + "/Pictures/keep.png", "left alone");
    const std::string big = ziptest::textLike(200000, 5);
    // Names mix '/' and '\\', an existing package is overwritten, an empty file is included, and
    // the 200000-byte text-like entry takes up a large share of the archive.
    ZipReader archive = archiveOf(
        {
            {"Setup/Skylet.zip", "new package"},
            {"Setup\\BIOS\\Zentor2F_565.1.0.bin", big},
            {"Fonts/Roboto-Regular.ttf", ziptest::randomBytes(1000, 6)},
            {"readme.txt", ""},
        },
        {"agent/libs/", "Pictures\\"});

    ZipStatus status = extractAll(archive, files, kTarget);
    ASSERT_TRUE(status.ok()) << status.message();

    EXPECT_EQ(files.content(joinPath(kTarget, "Setup/Skylet.zip")), "new package");
    EXPECT_EQ(files.content(joinPath(joinPath(kTarget, "Setup"), "BIOS/Zentor2F_565.1.0.bin")),
              big);
    EXPECT_EQ(files.content(kTarget + "/Fonts/Roboto-Regular.ttf"), ziptest::randomBytes(1000, 6));
    EXPECT_EQ(files.content(kTarget + "/readme.txt"), "");
    // Files that no archive entry names are left untouched.
    EXPECT_EQ(files.content(kTarget + "/Pictures/keep.png"), "left alone");
    EXPECT_TRUE(files.isDirectory(kTarget + "/agent/libs"));
    // Paths are built with the platform's separator.
    const std::string sep(1, kPathSeparator);
    // Every path written for the BIOS entry must be built with kPathSeparator alone, whatever
    // separators the entry name used.
    for (const std::string& path : files.filePaths()) {
        if (path.find("BIOS") != std::string::npos) {
            EXPECT_EQ(path, kTarget + sep + "Setup" + sep + "BIOS" + sep + "Zentor2F_565.1.0.bin");
        }
    }
}

TEST(ExtractAll, CreatesAMissingTargetFolder) {
    fakes::FakeFiles files;
    // All three missing levels of the target folder are created.
    ASSERT_TRUE(extractAll(archiveOf({{"a.txt", "a"}}), files, "/x/y/z").ok());
    EXPECT_EQ(files.content("/x/y/z/a.txt"), "a");
}

// Absolute names with either separator, a UNC path, drive-relative and drive-absolute names, and
// parent references with either separator, including "a/../../up.txt", which climbs one level
// above where it began.
const char* const kEscapingNames[] = {
    "/abs.txt",       "\\abs.txt",     "\\\\server\\share\\unc.txt",
    "C:drive.txt",    "C:\\drive.txt", "../up.txt",
    "a/../../up.txt", "..\\up.txt",    "sub/..\\..\\up.txt",
};

// A good entry, the hostile one stored under exactly the given bytes, another good one. The
// writer stores '\\' as '/', so the name is put in place of a placeholder afterwards.
ZipReader hostileArchive(const std::string& name) {
    // The placeholder has the same length as the name, so the length fields in both headers stay
    // correct after the bytes are swapped.
    const std::string placeholder(name.size(), 'Q');
    ZipWriter writer(ziptest::kStamp);
    EXPECT_TRUE(writer.addFile("good.txt", "g").ok());
    EXPECT_TRUE(writer.addFile(placeholder, "evil").ok());
    EXPECT_TRUE(writer.addFile("later.txt", "l").ok());
    std::string bytes = writer.finish();
    // The name appears in both the local and the central header, so every occurrence is replaced.
    for (size_t at = bytes.find(placeholder); at != std::string::npos;
         at = bytes.find(placeholder, at)) {
        bytes.replace(at, name.size(), name);
    }
    ZipResult<ZipReader> reader = ZipReader::open(bytes);
    EXPECT_TRUE(reader.ok()) << reader.message();
    // Confirms the reader kept the name exactly as stored, so extractAll is the one that must
    // judge it.
    EXPECT_EQ(reader->entries()[1].name, name);
    return std::move(reader).value();
}

TEST(ExtractAll, AnEscapingEntryRefusesTheWholeArchiveBeforeAnythingIsWritten) {
    for (const char* name : kEscapingNames) {
        fakes::FakeFiles files;
        ZipReader archive = hostileArchive(name);
        ZipStatus status = extractAll(archive, files, kTarget);
        EXPECT_EQ(status.code(), err::kAccessDenied) << name;
        EXPECT_NE(status.message().find(name), std::string::npos) << status.message();
        // The streamed message, including front(), is evaluated only when the check fails, and at
        // that point the change list is not empty.
        EXPECT_TRUE(files.changes().empty()) << name << " wrote " << files.changes().front();
    }
}

TEST(ExtractAll, AnEscapingEntryWritesNothingOnARealDisk) {
    const ziptest::TempFolder temp;
    const std::string target = temp / "target";
    PosixFiles files;
    for (const char* name : kEscapingNames) {
        ZipReader archive = hostileArchive(name);
        EXPECT_EQ(extractAll(archive, files, target).code(), err::kAccessDenied) << name;
        // Not even the target folder may have been created inside the temporary folder.
        EXPECT_TRUE(std::filesystem::is_empty(temp.path())) << name;
    }
    // The absolute name must not have produced a file at the filesystem root either.
    EXPECT_FALSE(std::filesystem::exists("/abs.txt"));
}

std::string fromHex(std::string_view hex) {
    std::string bytes;
    // Reads pairs of hex digits; a trailing odd digit is ignored.
    for (size_t i = 0; i + 1 < hex.size(); i += 2) {
        bytes += static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16));
    }
    return bytes;
}

// An archive whose one entry, "COM1", would write its byte to a serial port on Windows.
TEST(ExtractAll, AnEntryNamedAfterADeviceRefusesTheArchiveBeforeAnythingIsWritten) {
    const std::string bytes = fromHex(
        "504b0304140000000000000021008316dc8c010000000100000004000000434f4d3178504b01021400140000"
        "000000000021008316dc8c0100000001000000040000000000000000000000800100000000434f4d31504b05"
        "06000000000100010032000000230000000000");
    ASSERT_EQ(bytes.size(), 107u);
    ZipResult<ZipReader> archive = ZipReader::open(bytes);
    ASSERT_TRUE(archive.ok()) << archive.message();
    fakes::FakeFiles files;
    ZipStatus status = extractAll(*archive, files, kTarget);
    EXPECT_EQ(status.code(), err::kAccessDenied);
    EXPECT_NE(status.message().find("\"COM1\""), std::string::npos) << status.message();
    EXPECT_TRUE(files.changes().empty());

    // A device name is refused when it sits inside a folder and when it carries an extension.
    for (const char* name : {"Setup\\COM1", "Setup/nul.txt"}) {
        fakes::FakeFiles more;
        EXPECT_EQ(extractAll(hostileArchive(name), more, kTarget).code(), err::kAccessDenied)
            << name;
        EXPECT_TRUE(more.changes().empty()) << name;
    }
}

TEST(ExtractAll, AnEntryThatCannotBeReadRefusesTheArchiveBeforeAnythingIsWritten) {
    ZipWriter writer(ziptest::kStamp);
    ASSERT_TRUE(writer.addFile("first.txt", "1").ok());
    ASSERT_TRUE(writer.addFile("locked.bin", "2").ok());
    std::string bytes = writer.finish();
    // Mark the second member encrypted in both headers.
    const size_t local = bytes.find("PK\x03\x04", 1);
    const size_t central = bytes.rfind("PK\x01\x02");
    bytes[local + 6] |= 1;
    bytes[central + 8] |= 1;

    fakes::FakeFiles files;
    ZipStatus status = extractAll(*ZipReader::open(bytes), files, kTarget);
    EXPECT_EQ(status.code(), err::kNotSupported);
    // The unreadable entry is found before writing begins, so even first.txt is not written.
    EXPECT_TRUE(files.changes().empty());
}

TEST(ExtractAll, DamagedDataStopsAtThatEntryLeavingEarlierFiles) {
    ZipWriter writer(ziptest::kStamp);
    ASSERT_TRUE(writer.addFile("1.txt", "one").ok());
    ASSERT_TRUE(writer.addFile("2.txt", "two").ok());
    ASSERT_TRUE(writer.addFile("3.txt", "three").ok());
    std::string bytes = writer.finish();
    // The first "two" in the bytes is the stored content of 2.txt; the size is unchanged, so only
    // the CRC check catches the change.
    bytes[bytes.find("two")] = 'T';  // stored member, CRC no longer matches

    fakes::FakeFiles files;
    ZipStatus status = extractAll(*ZipReader::open(bytes), files, kTarget);
    EXPECT_EQ(status.code(), err::kInvalidData);
    EXPECT_NE(status.message().find("2.txt"), std::string::npos) << status.message();
    // Damaged data is found only while reading, so 1.txt, already written, remains, and nothing
    // after the damaged entry is attempted.
    EXPECT_EQ(files.content(kTarget + "/1.txt"), "one");
    EXPECT_FALSE(files.exists(kTarget + "/2.txt"));
    EXPECT_FALSE(files.exists(kTarget + "/3.txt"));
}

TEST(ExtractAll, PassesTheFilesErrorCodeThrough) {
    const struct {
        const char* refused;
        uint32_t code;
    } cases[] = {
        {"/data/Velmora/b/2.txt", err::kDiskFull},
        {"/data/Velmora/b", err::kAccessDenied},
        {"/data", err::kWriteFault},
    };
    for (const auto& c : cases) {
        fakes::FakeFiles files;
        files.refuseWrites(c.refused, c.code);
        ZipStatus status =
            extractAll(archiveOf({{"a/1.txt", "1"}, {"b/2.txt", "2"}}), files, kTarget);
        EXPECT_EQ(status.code(), c.code) << c.refused;
        EXPECT_NE(status.message().find(std::to_string(c.code)), std::string::npos)
            << status.message();
        EXPECT_FALSE(files.exists("/data/Velmora/b/2.txt")) << c.refused;
    }
}

TEST(ExtractAll, AFileWhereTheArchiveWantsAFolderFails) {
    fakes::FakeFiles files;
    files.addFile(kTarget + "/Setup", "a file, not a folder");
    ZipStatus status = extractAll(archiveOf({{"Setup/x.bin", "x"}}), files, kTarget);
    EXPECT_FALSE(status.ok());
    // Extraction fails and the existing file's content stays as it was.
    EXPECT_EQ(files.content(kTarget + "/Setup"), "a file, not a folder");
}

}  // namespace
}  // namespace platform::zip
