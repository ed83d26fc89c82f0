/*
 * Round-trip and damage tests for ZipReader, run on archives that ZipWriter produces. Most tests
 * build an archive, then patch header fields at fixed ZIP offsets with the ziptest little-endian
 * helpers before opening it. That way the reader meets names, extra blocks, sizes, flags and
 * truncations that the writer never makes. Layout records where each header and data area of a
 * two-member archive starts, and each damage row patches a fresh Layout. readEverything reduces
 * opening plus reading every member to one status whose code is compared.
 */
#include <gtest/gtest.h>

#include <functional>

#include "platform/zip/zip_codec.h"
#include "platform/zip/zip_reader.h"
#include "platform/zip/zip_writer.h"
#include "tests/fakes/fake_files.h"
#include "tests/unit/zip/zip_test_support.h"

namespace platform::zip {
namespace {

using ziptest::get16At;
using ziptest::get32At;
using ziptest::put16At;
using ziptest::put32At;

// One member for build(). When folder is set, addFolder is used and content is ignored.
struct Member {
    std::string name;
    std::string content;
    bool folder = false;
};

// Returns the finished archive bytes. A member the writer refuses is recorded as a non-fatal test
// failure, and building goes on.
std::string build(const std::vector<Member>& members) {
    ZipWriter writer(ziptest::kStamp);
    for (const Member& m : members) {
        ZipStatus added = m.folder ? writer.addFolder(m.name) : writer.addFile(m.name, m.content);
        EXPECT_TRUE(added.ok()) << m.name << ": " << added.message();
    }
    return writer.finish();
}

// The first failure met when opening the archive and reading every member, or success.
ZipStatus readEverything(std::string bytes) {
    // bytes is taken by value and moved in, so callers passing a Layout's bytes keep their copy
    // unchanged.
    ZipResult<ZipReader> reader = ZipReader::open(std::move(bytes));
    if (!reader) {
        return reader.error();
    }
    for (const ZipEntry& e : reader->entries()) {
        ZipResult<std::string> content = reader->read(e);
        if (!content) {
            return content.error();
        }
    }
    return {};
}

TEST(ZipReader, ReadsBackWhatTheWriterWrote) {
    const std::vector<Member> members = {
        {"readme.txt", ziptest::textLike(20000, 1)},
        {"noise.bin", ziptest::randomBytes(5000, 2)},
        {"empty.txt", ""},
        {"Setup/", "", true},
        {"Setup/BIOS/fw.bin", ziptest::textLike(3000, 3)},
        {"\xD0\x9F\xD1\x80\xD0\xB8\xD0\xBC\xD0\xB5\xD1\x80.txt", "utf-8 name"},
    };
    ZipResult<ZipReader> reader = ZipReader::open(build(members));
    ASSERT_TRUE(reader.ok()) << reader.message();
    ASSERT_EQ(reader->entries().size(), members.size());
    for (size_t i = 0; i < members.size(); ++i) {
        const ZipEntry& e = reader->entries()[i];
        SCOPED_TRACE(members[i].name);
        EXPECT_EQ(e.name, members[i].name);
        EXPECT_EQ(e.isFolder(), members[i].folder);
        ZipResult<std::string> content = reader->read(e);
        ASSERT_TRUE(content.ok()) << content.message();
        EXPECT_EQ(*content, members[i].content);
        // 2024-03-09 17:45:38 in DOS form.
        EXPECT_EQ(e.dosDate, (44 << 9) | (3 << 5) | 9);
        // The time stores seconds halved, so 19 in the low five bits stands for 38 seconds. The
        // date stores the year less 1980 from bit 9.
        EXPECT_EQ(e.dosTime, (17 << 11) | (45 << 5) | 19);
    }
    // Method 8 is deflate and 0 is stored. Flag bit 0x800 marks a UTF-8 name, so a pure-ASCII name
    // must not set it.
    EXPECT_EQ(reader->entries()[0].method, 8) << "text is deflated";
    EXPECT_EQ(reader->entries()[1].method, 0) << "noise that deflate cannot shrink is stored";
    EXPECT_EQ(reader->entries()[2].method, 0);
    EXPECT_EQ(reader->entries()[5].flags & 0x800, 0x800) << "non-ASCII name carries the flag";
    EXPECT_EQ(reader->entries()[0].flags & 0x800, 0);
}

TEST(ZipReader, FindsMembersByExactNameOrIgnoringCase) {
    ZipResult<ZipReader> reader = ZipReader::open(build({
        {"meta-inf/Manifest.MF", "Manifest-Version: 1.0\r\n"},
        {"PortRelay.class", "x"},
    }));
    ASSERT_TRUE(reader.ok());
    // find and read by name both compare names exactly; find returns nullptr on a miss. A name
    // that differs only in case therefore ends in err::kFileNotFound, with the asked name in the
    // message.
    EXPECT_EQ(reader->find("META-INF/MANIFEST.MF"), nullptr);
    const ZipEntry* manifest = reader->findIgnoreCase("META-INF/MANIFEST.MF");
    ASSERT_NE(manifest, nullptr);
    EXPECT_EQ(*reader->read(*manifest), "Manifest-Version: 1.0\r\n");
    EXPECT_EQ(*reader->read("PortRelay.class"), "x");

    ZipResult<std::string> missing = reader->read("portrelay.class");
    EXPECT_EQ(missing.code(), err::kFileNotFound);
    EXPECT_NE(missing.message().find("portrelay.class"), std::string::npos);
}

TEST(ZipReader, FindsTheEndRecordBehindALongCommentThatContainsItsSignature) {
    // Sizes are 4, 1000 and 65535, the largest comment length. The forged signature lies nearer
    // the file's end than the real record, so a scan from the back meets it first, and the reader
    // must not stop there.
    for (size_t commentSize : {size_t{4}, size_t{1000}, size_t{65535}}) {
        std::string bytes = build({{"a.txt", "alpha"}});
        std::string comment = ziptest::textLike(commentSize, 7);
        // A forged end record inside the comment, pointing nowhere.
        comment.replace(0, 4, "PK\x05\x06");
        // The end record is the last 22 bytes, and its final field is the comment length, set
        // before the comment is appended.
        put16At(bytes, bytes.size() - 2, static_cast<uint16_t>(commentSize));
        bytes += comment;
        ZipResult<ZipReader> reader = ZipReader::open(bytes);
        ASSERT_TRUE(reader.ok()) << commentSize << ": " << reader.message();
        EXPECT_EQ(*reader->read("a.txt"), "alpha") << commentSize;
    }
}

TEST(ZipReader, ConvertsCp437NamesWithoutTheUtf8Flag) {
    // The writer gets an ASCII placeholder of the same length, so swapping one byte leaves every
    // length and offset intact.
    std::string bytes = build({{"?ber.txt", "u"}});
    // Both copies of the name (local header and central directory) get the CP437 byte for
    // u umlaut; the name is not covered by any checksum.
    for (size_t at = bytes.find("?ber"); at != std::string::npos; at = bytes.find("?ber", at)) {
        bytes[at] = '\x81';
    }
    ZipResult<ZipReader> reader = ZipReader::open(bytes);
    ASSERT_TRUE(reader.ok()) << reader.message();
    EXPECT_EQ(reader->entries()[0].name, "\u00FCber.txt");
    EXPECT_EQ(reader->entries()[0].rawName,
              "\x81"
              "ber.txt");
    EXPECT_EQ(*reader->read("\u00FCber.txt"), "u");
}

TEST(ZipReader, TakesInfoZipUnicodePathBlocksWhoseCrcMatchesTheStoredName) {
    // Differs from the CP437 reading of the stored name, so the test tells which was taken.
    const std::string utf8 = "\u00DCber.txt";
    // stale flips one CRC bit. With a matching CRC the block's UTF-8 name wins. Otherwise the
    // block is ignored and the CP437 reading of the stored name is used.
    for (bool stale : {false, true}) {
        std::string bytes = build({{"?ber.txt", "u"}});
        for (size_t at = bytes.find("?ber"); at != std::string::npos; at = bytes.find("?ber", at)) {
            bytes[at] = '\x81';
        }
        // Extra block 0x7075: version 1, CRC-32 of the stored name, the UTF-8 name.
        std::string block = "\x75\x70";
        // The block's data size counts the version byte, the four CRC bytes and the name. Its high
        // byte stays zero because the name is short.
        block += static_cast<char>(5 + utf8.size());
        block += '\0';
        block += '\x01';
        block += "0000";
        put32At(block, 5,
                crc32Of("\x81"
                        "ber.txt") ^
                    (stale ? 1u : 0u));
        block += utf8;
        // Only the central directory is patched. The block goes after the 46-byte fixed header and
        // the 8-byte name. The record's extra-length field at +30 and the directory size at end+12
        // grow by the block. The directory offset at end+16 stays valid because nothing before the
        // directory moves.
        const size_t end = bytes.size() - 22;
        const size_t central = get32At(bytes, end + 16);
        put16At(bytes, central + 30, static_cast<uint16_t>(block.size()));
        put32At(bytes, end + 12, get32At(bytes, end + 12) + static_cast<uint32_t>(block.size()));
        bytes.insert(central + 46 + 8, block);

        ZipResult<ZipReader> reader = ZipReader::open(bytes);
        ASSERT_TRUE(reader.ok()) << reader.message();
        EXPECT_EQ(reader->entries()[0].name, stale ? "\u00FCber.txt" : utf8) << stale;
        EXPECT_EQ(*reader->read(reader->entries()[0]), "u");
    }
}

// Offsets in an archive of two members: "a.txt" (deflated text) and "b.bin" (stored noise).
struct Layout {
    std::string bytes;
    size_t localA = 0, dataA = 0, localB = 0, dataB = 0;
    size_t centralA = 0, centralB = 0, end = 0;

    Layout() {
        bytes = build(
            {{"a.txt", ziptest::textLike(4000, 11)}, {"b.bin", ziptest::randomBytes(300, 12)}});
        // This assumes a 30-byte local header and a 46-byte central header, each followed only by
        // the 5-byte name. Local +18 holds the compressed size, and end+16 holds the directory
        // offset.
        dataA = localA + 30 + 5;
        localB = dataA + get32At(bytes, localA + 18);
        dataB = localB + 30 + 5;
        end = bytes.size() - 22;
        centralA = get32At(bytes, end + 16);
        centralB = centralA + 46 + 5;
    }
};

TEST(ZipReader, DataDescriptorMembersTakeSizesAndCrcFromTheCentralDirectory) {
    Layout l;
    for (size_t local : {l.localA, l.localB}) {
        // Bit 3 (0x08) says sizes and CRC follow the data. So the local CRC (+14), compressed size
        // (+18) and uncompressed size (+22) are zeroed, and only the central copies remain usable.
        put16At(l.bytes, local + 6, get16At(l.bytes, local + 6) | 0x08);
        put32At(l.bytes, local + 14, 0);
        put32At(l.bytes, local + 18, 0);
        put32At(l.bytes, local + 22, 0);
    }
    for (size_t central : {l.centralA, l.centralB}) {
        put16At(l.bytes, central + 8, get16At(l.bytes, central + 8) | 0x08);
    }
    ZipResult<ZipReader> reader = ZipReader::open(l.bytes);
    ASSERT_TRUE(reader.ok()) << reader.message();
    EXPECT_EQ(*reader->read("a.txt"), ziptest::textLike(4000, 11));
    EXPECT_EQ(*reader->read("b.bin"), ziptest::randomBytes(300, 12));
}

// One row of the damage table: apply patches a fresh Layout, code is the expected error, and
// messagePart must occur in the message.
struct Damage {
    const char* what;
    std::function<void(Layout&)> apply;
    uint32_t code;
    const char* messagePart = "";
};

TEST(ZipReader, DamagedOrUnsupportedArchivesFailWithTheirCode) {
    const uint32_t bad = err::kInvalidData;
    const uint32_t unsupported = err::kNotSupported;
    const Damage table[] = {
        {"bad central signature", [](Layout& l) { l.bytes[l.centralA] ^= 1; }, bad},
        {"directory offset past the end",
         [](Layout& l) { put32At(l.bytes, l.end + 16, static_cast<uint32_t>(l.bytes.size())); },
         bad},
        {"directory size past the end record",
         [](Layout& l) { put32At(l.bytes, l.end + 12, get32At(l.bytes, l.end + 12) + 1); }, bad},
        {"more entries than records",
         [](Layout& l) {
             // The this-disk count and the total count change together, so only the mismatch with
             // the two real records is tested.
             put16At(l.bytes, l.end + 8, 3);
             put16At(l.bytes, l.end + 10, 3);
         },
         bad},
        {"fewer entries than records",
         [](Layout& l) {
             put16At(l.bytes, l.end + 8, 1);
             put16At(l.bytes, l.end + 10, 1);
         },
         bad},
        {"name length runs past the directory",
         [](Layout& l) { put16At(l.bytes, l.centralB + 28, 0xFFF0); }, bad},
        {"local header offset inside the directory",
         [](Layout& l) { put32At(l.bytes, l.centralB + 42, static_cast<uint32_t>(l.centralA)); },
         bad},
        {"bad local signature", [](Layout& l) { l.bytes[l.localB] ^= 0x40; }, bad},
        {"local header names another file", [](Layout& l) { l.bytes[l.localA + 30] ^= 0x20; }, bad,
         "names another file"},
        {"local header disagrees on CRC", [](Layout& l) { l.bytes[l.localA + 14] ^= 1; }, bad},
        {"local header disagrees on method", [](Layout& l) { put16At(l.bytes, l.localB + 8, 8); },
         bad},
        {"compressed size beyond the archive",
         [](Layout& l) {
             // 0x7FFFFFF0 stays below the Zip64 escape value 0xFFFFFFFF, so this is plain damage.
             // Both copies agree, and the data would run past the archive.
             put32At(l.bytes, l.localB + 18, 0x7FFFFFF0);
             put32At(l.bytes, l.centralB + 20, 0x7FFFFFF0);
             put32At(l.bytes, l.localB + 22, 0x7FFFFFF0);
             put32At(l.bytes, l.centralB + 24, 0x7FFFFFF0);
         },
         bad, "runs past"},
        {"deflated size one too large",
         [](Layout& l) {
             // The true inflated length is 4000, so 4001 and 3999 check that inflating must give
             // exactly the recorded size.
             put32At(l.bytes, l.localA + 22, 4001);
             put32At(l.bytes, l.centralA + 24, 4001);
         },
         bad},
        {"deflated size one too small",
         [](Layout& l) {
             put32At(l.bytes, l.localA + 22, 3999);
             put32At(l.bytes, l.centralA + 24, 3999);
         },
         bad},
        {"compressed size covers bytes after the stream",
         [](Layout& l) {
             // One byte counted after the deflate stream's end must be refused, not ignored.
             put32At(l.bytes, l.localA + 18, get32At(l.bytes, l.localA + 18) + 1);
             put32At(l.bytes, l.centralA + 20, get32At(l.bytes, l.centralA + 20) + 1);
         },
         bad, "longer than its deflate stream"},
        {"impossible inflated size (no huge allocation)",
         [](Layout& l) {
             // A size near 4 GiB claimed for a small stream has to be refused without reserving a
             // buffer that large.
             put32At(l.bytes, l.localA + 22, 0xFFFFFF00);
             put32At(l.bytes, l.centralA + 24, 0xFFFFFF00);
         },
         bad, "impossible size"},
        {"stored sizes differ",
         [](Layout& l) {
             // 300 stored bytes are claimed as 301 in both headers, but stored data needs the two
             // sizes equal and matching the data.
             put32At(l.bytes, l.localB + 22, 301);
             put32At(l.bytes, l.centralB + 24, 301);
         },
         bad},
        {"flipped byte in stored data", [](Layout& l) { l.bytes[l.dataB + 100] ^= 0x10; }, bad,
         "CRC-32 mismatch"},
        {"flipped byte in deflated data", [](Layout& l) { l.bytes[l.dataA + 200] ^= 0x10; }, bad},
        {"garbage instead of a deflate stream",
         [](Layout& l) { std::fill_n(l.bytes.begin() + l.dataA, 40, '\xFF'); }, bad, "inflate"},
        {"encrypted member",
         [](Layout& l) {
             // Flag bit 0 marks encryption. The next row sets it only in the local header and
             // still expects err::kNotSupported.
             l.bytes[l.localA + 6] |= 1;
             l.bytes[l.centralA + 8] |= 1;
         },
         unsupported, "encrypted"},
        {"encrypted in the local header only", [](Layout& l) { l.bytes[l.localA + 6] |= 1; },
         unsupported},
        {"bzip2 member",
         [](Layout& l) {
             // Method 12 is bzip2, which gets err::kNotSupported rather than a damage code.
             put16At(l.bytes, l.localA + 8, 12);
             put16At(l.bytes, l.centralA + 10, 12);
         },
         unsupported, "method 12"},
        {"Zip64 directory offset", [](Layout& l) { put32At(l.bytes, l.end + 16, 0xFFFFFFFF); },
         unsupported, "Zip64"},
        {"Zip64 member size", [](Layout& l) { put32At(l.bytes, l.centralB + 20, 0xFFFFFFFF); },
         unsupported, "Zip64"},
        {"Zip64 locator before the end record",
         [](Layout& l) {
             // The Zip64 locator is 20 bytes with its own signature, placed directly before the
             // end record. Inserting it there moves only the end record, so every stored offset
             // stays right.
             std::string locator(20, '\0');
             locator.replace(0, 4, "PK\x06\x07");
             l.bytes.insert(l.end, locator);
         },
         unsupported, "Zip64"},
        {"second volume", [](Layout& l) { put16At(l.bytes, l.end + 4, 1); }, unsupported},
    };
    // The untouched Layout must read cleanly, so each row's failure comes from its own patch.
    ASSERT_TRUE(readEverything(Layout().bytes).ok());
    for (const Damage& d : table) {
        Layout l;
        d.apply(l);
        ZipStatus status = readEverything(l.bytes);
        EXPECT_EQ(status.code(), d.code) << d.what << ": " << status.message();
        EXPECT_NE(status.message().find(d.messagePart), std::string::npos)
            << d.what << ": " << status.message();
    }
}

TEST(ZipReader, TruncatedArchivesFailAsDamaged) {
    const Layout l;
    // The cuts fall inside the end record (0, 1, 21), inside the first local header (29), inside
    // each data area, header and directory record, and one byte short of the whole archive.
    const size_t cuts[] = {0,
                           1,
                           21,
                           29,
                           l.dataA + 10,
                           l.localB + 3,
                           l.dataB + 1,
                           l.centralA,
                           l.centralB + 10,
                           l.end,
                           l.end + 10,
                           l.bytes.size() - 1};
    for (size_t cut : cuts) {
        // A copy of exactly the kept bytes, so a read past them is a read past the allocation.
        ZipStatus status = readEverything(std::string(l.bytes, 0, cut));
        EXPECT_EQ(status.code(), err::kInvalidData) << "cut at " << cut;
    }
    // Bytes missing in the middle, end record intact: every offset after the gap is wrong.
    for (size_t gapAt : {l.dataA + 5, l.localB, l.centralA + 4}) {
        std::string bytes = l.bytes;
        // Removing seven bytes shifts every later record while the stored offsets stay the same.
        bytes.erase(gapAt, 7);
        EXPECT_EQ(readEverything(bytes).code(), err::kInvalidData) << "gap at " << gapAt;
    }
}

// Whatever single byte is damaged, and wherever the archive is cut, a member is either read
// exactly as written or refused: never a crash, never other bytes.
TEST(ZipReader, NoDamagedByteOrCutGivesOtherContent) {
    const Layout l;
    const std::string a = ziptest::textLike(4000, 11);
    const std::string b = ziptest::randomBytes(300, 12);
    // Entries are checked by name, so damage that still opens must never give one member another's
    // bytes.
    auto check = [&](const std::string& bytes, const std::string& what) {
        ZipResult<ZipReader> reader = ZipReader::open(bytes);
        if (!reader) {
            return;
        }
        for (const ZipEntry& e : reader->entries()) {
            ZipResult<std::string> content = reader->read(e);
            if (content.ok()) {
                const bool same =
                    (e.name == "a.txt" && *content == a) || (e.name == "b.bin" && *content == b);
                EXPECT_TRUE(same) << what << ": entry \"" << e.name << "\" read other bytes";
            }
        }
    };
    // Each byte gets three flips (low bit, high bit, all bits) plus a cut just before it, so an
    // n-byte archive is checked 4n times. A refused open or read is allowed.
    for (size_t at = 0; at < l.bytes.size(); ++at) {
        for (char mask : {'\x01', '\x80', '\xFF'}) {
            std::string bytes = l.bytes;
            bytes[at] ^= mask;
            check(bytes, "byte " + std::to_string(at) + " ^ " + std::to_string(mask & 0xFF));
        }
        check(l.bytes.substr(0, at), "cut at " + std::to_string(at));
    }
}

TEST(ZipReader, OpenFileReadsThroughFilesAndPassesItsErrorThrough) {
    fakes::FakeFiles files;
    files.addFile("C:\\Svc\\PortRelay.jar", build({{"META-INF/MANIFEST.MF", "v"}}));
    files.addFile("C:\\Svc\\Skylet.jar", "not an archive");
    // Reads under this folder are set to fail with err::kSharingViolation. openFile must pass that
    // code on and put the path in its message.
    files.refuseReads("C:\\Locked", err::kSharingViolation);
    files.addFile("C:\\Locked\\x.zip", build({{"x", "x"}}));

    ZipResult<ZipReader> jar = ZipReader::openFile(files, "C:\\Svc\\PortRelay.jar");
    ASSERT_TRUE(jar.ok()) << jar.message();
    EXPECT_EQ(*jar->read("META-INF/MANIFEST.MF"), "v");

    const struct {
        const char* path;
        uint32_t code;
    } failures[] = {
        {"C:\\Svc\\Missing.jar", err::kFileNotFound},
        {"C:\\Locked\\x.zip", err::kSharingViolation},
        {"C:\\Svc\\Skylet.jar", err::kInvalidData},
    };
    for (const auto& f : failures) {
        ZipResult<ZipReader> reader = ZipReader::openFile(files, f.path);
        EXPECT_EQ(reader.code(), f.code) << f.path;
        EXPECT_NE(reader.message().find(f.path), std::string::npos) << reader.message();
    }
}

}  // namespace
}  // namespace platform::zip
