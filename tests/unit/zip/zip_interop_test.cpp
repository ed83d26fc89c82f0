// Archives exchanged with independent implementations: Python's zipfile and Info-ZIP's zip and
// unzip, run as separate processes on temporary files.
#include <gtest/gtest.h>

#include <sstream>

#include "platform/posix/posix_files.h"
#include "platform/zip/zip_extract.h"
#include "platform/zip/zip_reader.h"
#include "platform/zip/zip_writer.h"
#include "tests/unit/zip/zip_test_support.h"

namespace platform::zip {
namespace {

using ziptest::quoteForShell;
using ziptest::run;
using ziptest::TempFolder;

// Writes an archive of the folder argv[2] to argv[3] ("-" for standard output, which makes
// zipfile write data descriptors when that is a pipe). argv[1] chooses the methods: "deflated",
// "stored" or "mixed" (alternating, with an explicit entry for every folder).
const char* const kPythonWriter = R"(
import os, sys, zipfile
mode, src, dest = sys.argv[1], sys.argv[2], sys.argv[3]
out = sys.stdout.buffer if dest == '-' else open(dest, 'wb')
methods = {'deflated': [zipfile.ZIP_DEFLATED], 'stored': [zipfile.ZIP_STORED],
           'mixed': [zipfile.ZIP_DEFLATED, zipfile.ZIP_STORED]}[mode]
with zipfile.ZipFile(out, 'w') as z:
    n = 0
    for root, dirs, files in sorted(os.walk(src)):
        dirs.sort()
        rel = os.path.relpath(root, src)
        if mode == 'mixed' and rel != '.':
            z.writestr(rel.replace(os.sep, '/') + '/', b'')
        for f in sorted(files):
            path = os.path.join(root, f)
            name = os.path.relpath(path, src).replace(os.sep, '/')
            z.write(path, name, compress_type=methods[n % len(methods)])
            n += 1
)";

// Checks the archive argv[1] with testzip(), extracts it into argv[2] and prints one line per
// entry: the name in hex, the method, the flag bits and the date and time.
const char* const kPythonChecker = R"(
import sys, zipfile
with zipfile.ZipFile(sys.argv[1]) as z:
    bad = z.testzip()
    if bad is not None:
        print('BAD', bad)
        sys.exit(1)
    z.extractall(sys.argv[2])
    for i in z.infolist():
        print(i.filename.encode('utf-8').hex(), i.compress_type, i.flag_bits,
              '-'.join(str(x) for x in i.date_time))
)";

const std::string kNonAsciiName = "Pictures/\xD0\x9A\xD0\xB0\xD1\x81\xD1\x81\xD0\xB0.png";

std::map<std::string, std::string> sampleTree() {
    return {
        {"readme.txt", ziptest::textLike(30000, 21)},
        {"empty.txt", ""},
        {"one.bin", "x"},
        {"Setup/noise.bin", ziptest::randomBytes(70000, 22)},
        {"Setup/BIOS/Zentor2F_565.1.0.bin", ziptest::textLike(300000, 23)},
        {"agent/libs/big.jar", ziptest::randomBytes(150000, 24) + ziptest::textLike(250000, 25)},
        {kNonAsciiName, ziptest::randomBytes(999, 26)},
    };
}

class ZipInterop : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* tool : {"python3", "zip", "unzip"}) {
            if (!ziptest::haveTool(tool)) {
                GTEST_SKIP() << tool << " is not installed (Debian packages python3, zip, unzip)";
            }
        }
    }

    std::string script(const std::string& name, const char* text) {
        const std::string path = temp_ / name;
        ziptest::writeBytes(path, text);
        return path;
    }

    // Writes tree below folder as real files.
    static void writeTree(const std::string& folder, const std::map<std::string, std::string>& t) {
        for (const auto& [name, content] : t) {
            ziptest::writeBytes(folder + "/" + name, content);
        }
    }

    // Reads the archive with our reader and compares every file entry with tree, and unpacks
    // it with extractAll onto the disk and compares again.
    void expectReadBack(const std::string& archivePath,
                        const std::map<std::string, std::string>& tree) {
        ZipResult<ZipReader> reader = ZipReader::open(ziptest::readBytes(archivePath));
        ASSERT_TRUE(reader.ok()) << reader.message();
        std::map<std::string, std::string> read;
        for (const ZipEntry& e : reader->entries()) {
            if (e.isFolder()) {
                continue;
            }
            ZipResult<std::string> content = reader->read(e);
            ASSERT_TRUE(content.ok()) << content.message();
            read[e.name] = std::move(content).value();
        }
        EXPECT_EQ(read.size(), tree.size());
        for (const auto& [name, content] : tree) {
            ASSERT_EQ(read.count(name), 1u) << name;
            EXPECT_TRUE(read[name] == content) << name << " differs";
        }

        PosixFiles files;
        const std::string out = temp_ / ("out-" + std::to_string(++outputs_));
        ZipStatus status = extractAll(*reader, files, out);
        ASSERT_TRUE(status.ok()) << status.message();
        EXPECT_TRUE(ziptest::readTree(out) == tree) << "extracted tree differs";
    }

    TempFolder temp_;
    int outputs_ = 0;
};

TEST_F(ZipInterop, PythonAndUnzipReadOurArchives) {
    const auto tree = sampleTree();
    ZipWriter writer(ziptest::kStamp);
    ASSERT_TRUE(writer.addFolder("Setup").ok());
    for (const auto& [name, content] : tree) {
        ASSERT_TRUE(writer.addFile(name, content).ok()) << name;
    }
    const std::string archive = temp_ / "ours.zip";
    ziptest::writeBytes(archive, writer.finish());

    std::string listing;
    const std::string checker = script("check.py", kPythonChecker);
    ASSERT_EQ(run("python3 " + checker + " " + archive + " " + (temp_ / "py"), &listing), 0)
        << listing;
    EXPECT_TRUE(ziptest::readTree(temp_ / "py") == tree) << "python extracted other bytes";

    std::istringstream lines(listing);
    std::string hexName, date;
    int method = 0, flags = 0, files = 0;
    while (lines >> hexName >> method >> flags >> date) {
        std::string name;
        for (size_t i = 0; i + 1 < hexName.size(); i += 2) {
            name += static_cast<char>(std::stoi(hexName.substr(i, 2), nullptr, 16));
        }
        SCOPED_TRACE(name);
        EXPECT_EQ(date, "2024-3-9-17-45-38");
        EXPECT_EQ((flags & 0x800) != 0, name == kNonAsciiName);
        if (name == "readme.txt" || name == "Setup/BIOS/Zentor2F_565.1.0.bin") {
            EXPECT_EQ(method, 8);
        }
        if (name == "Setup/noise.bin" || name == "empty.txt") {
            EXPECT_EQ(method, 0);
        }
        files += name.back() == '/' ? 0 : 1;
    }
    EXPECT_EQ(files, static_cast<int>(tree.size()));

    std::string unzipOut;
    EXPECT_EQ(run("unzip -t -q " + archive + " 2>&1", &unzipOut), 0) << unzipOut;
    ASSERT_EQ(run("unzip -q -o " + archive + " -d " + (temp_ / "iz") + " 2>&1", &unzipOut), 0)
        << unzipOut;
    // unzip recodes every name of an archive made on an MS-DOS host from the OEM code page,
    // the UTF-8 flag notwithstanding, so only the ASCII names come out as stored.
    auto unzipped = ziptest::readTree(temp_ / "iz");
    EXPECT_EQ(unzipped.size(), tree.size());
    for (const auto& [name, content] : tree) {
        if (name != kNonAsciiName) {
            EXPECT_TRUE(unzipped.count(name) == 1 && unzipped[name] == content) << name;
        }
    }
}

TEST_F(ZipInterop, WeReadArchivesWrittenByPython) {
    const auto tree = sampleTree();
    writeTree(temp_ / "src", tree);
    const std::string writer = script("write.py", kPythonWriter);
    for (const char* mode : {"deflated", "stored", "mixed"}) {
        SCOPED_TRACE(mode);
        const std::string archive = temp_ / (std::string(mode) + ".zip");
        ASSERT_EQ(run("python3 " + writer + " " + mode + " " + (temp_ / "src") + " " + archive), 0);
        expectReadBack(archive, tree);
    }
}

TEST_F(ZipInterop, WeReadDataDescriptorsFromPythonAndZipWritingToAPipe) {
    auto tree = sampleTree();
    // Info-ZIP on Linux stores UTF-8 names without the UTF-8 flag; such names read as CP437.
    tree.erase(kNonAsciiName);
    writeTree(temp_ / "src", tree);
    const std::string writer = script("write.py", kPythonWriter);
    const struct {
        const char* tool;
        std::string command;
    } cases[] = {
        {"python zipfile",
         "python3 " + writer + " mixed " + (temp_ / "src") + " - | cat > " + (temp_ / "py.zip")},
        {"Info-ZIP zip",
         "cd " + (temp_ / "src") + " && zip -q -r - . | cat > " + quoteForShell(temp_ / "iz.zip")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tool);
        ASSERT_EQ(run(c.command), 0);
        const std::string archive = temp_ / (c.tool[0] == 'p' ? "py.zip" : "iz.zip");
        ZipResult<ZipReader> reader = ZipReader::open(ziptest::readBytes(archive));
        ASSERT_TRUE(reader.ok()) << reader.message();
        int withDescriptor = 0;
        for (const ZipEntry& e : reader->entries()) {
            withDescriptor += (e.flags & 0x08) != 0 ? 1 : 0;
        }
        EXPECT_GT(withDescriptor, 0) << "the tool wrote no data descriptors";
        expectReadBack(archive, tree);
    }
}

TEST_F(ZipInterop, WeReadInfoZipArchivesWithTheirExtraFields) {
    auto tree = sampleTree();
    tree.erase(kNonAsciiName);
    writeTree(temp_ / "src", tree);
    const std::string archive = temp_ / "iz.zip";
    ASSERT_EQ(run("cd " + (temp_ / "src") + " && zip -q -r " + quoteForShell(archive) + " ."), 0);
    expectReadBack(archive, tree);
}

}  // namespace
}  // namespace platform::zip
