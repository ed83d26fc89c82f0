// PosixFiles: replacing a file in one step and reading the start of a file, on the real file
// system, with the kinds of path that are not files.
#include "platform/posix/posix_files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

namespace fs = std::filesystem;
namespace err = platform::err;

class PosixFilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/velmora-files-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::string Path(const char* name) const { return (dir_ / name).string(); }
    static void Write(const std::string& path, const std::string& bytes) {
        std::ofstream(path, std::ios::binary) << bytes;
    }
    static std::string Read(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

    fs::path dir_;
    platform::PosixFiles files_;
};

TEST_F(PosixFilesTest, ReplaceFilePutsTheNewFileInTheOldOnesPlace) {
    Write(Path("image.tmp"), "new");
    Write(Path("image.bin"), "old and longer");
    ASSERT_TRUE(files_.replaceFile(Path("image.tmp"), Path("image.bin")));
    EXPECT_EQ(Read(Path("image.bin")), "new");
    EXPECT_FALSE(fs::exists(Path("image.tmp")));

    Write(Path("first.tmp"), "first");
    ASSERT_TRUE(files_.replaceFile(Path("first.tmp"), Path("first.bin")));
    EXPECT_EQ(Read(Path("first.bin")), "first");
}

TEST_F(PosixFilesTest, FailedReplaceLeavesTheTargetAsItWas) {
    Write(Path("image.bin"), "old");
    EXPECT_TRUE(
        platform::isNotFound(files_.replaceFile(Path("missing.tmp"), Path("image.bin")).code()));
    EXPECT_EQ(Read(Path("image.bin")), "old");

    fs::create_directory(Path("folder"));
    Write(Path("folder/inside"), "x");
    Write(Path("image.tmp"), "new");
    EXPECT_FALSE(files_.replaceFile(Path("image.tmp"), Path("folder")));
    EXPECT_EQ(Read(Path("image.tmp")), "new");
    EXPECT_EQ(Read(Path("folder/inside")), "x");
}

TEST_F(PosixFilesTest, ReadFilePrefixOfRegularFiles) {
    Write(Path("long"), std::string(70000, 'a') + "tail");
    Write(Path("short"), "abc");
    Write(Path("empty"), "");
    struct Row {
        const char* name;
        size_t maxBytes;
        std::string expected;
    };
    const Row rows[] = {
        {"long", 4096, std::string(4096, 'a')},
        {"long", 70001, std::string(70000, 'a') + "t"},
        {"short", 4096, "abc"},
        {"short", 3, "abc"},
        {"short", 0, ""},
        {"empty", 10, ""},
    };
    for (const Row& row : rows) {
        auto read = files_.readFilePrefix(Path(row.name), row.maxBytes);
        ASSERT_TRUE(read) << row.name << ' ' << row.maxBytes << ": error " << read.code();
        EXPECT_EQ(*read, row.expected) << row.name << ' ' << row.maxBytes;
    }
}

TEST_F(PosixFilesTest, ReadFilePrefixRefusesWhatIsNotAFileWithoutWaiting) {
    ASSERT_EQ(::mkfifo(Path("pipe").c_str(), 0600), 0);  // no writer: opening it could block
    const int terminal = ::posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(terminal, 0);
    ASSERT_EQ(::grantpt(terminal), 0);
    ASSERT_EQ(::unlockpt(terminal), 0);
    fs::create_directory(Path("folder"));
    const std::pair<std::string, uint32_t> rows[] = {
        {"/dev/zero", err::kInvalidParameter},   // endless
        {Path("pipe"), err::kInvalidParameter},  // no writer
        {::ptsname(terminal), err::kInvalidParameter}, {Path("folder"), err::kAccessDenied},
        {Path("missing"), err::kFileNotFound},
    };
    for (const auto& [path, code] : rows) {
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(files_.readFilePrefix(path, 4096).code(), code) << path;
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1)) << path;
    }
    ::close(terminal);
}

}  // namespace

namespace {

mode_t modeOf(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

TEST_F(PosixFilesTest, AProtectedFolderIsMadeNewWithItsModeWhateverTheUmask) {
    const mode_t umaskBefore = ::umask(0077);
    const platform::Status made = files_.createProtectedFolder(Path("a/b/PortRelay"));
    ::umask(umaskBefore);
    ASSERT_TRUE(made) << made.code();
    EXPECT_EQ(modeOf(Path("a/b/PortRelay")), 0755u);

    // Anything already in its place is not taken over, and stays as it was.
    fs::create_directory(Path("theirs"));
    ::chmod(Path("theirs").c_str(), 0777);
    fs::create_directory_symlink(Path("theirs"), Path("link"));
    Write(Path("file"), "x");
    for (const char* name : {"a/b/PortRelay", "theirs", "link", "file"}) {
        EXPECT_EQ(files_.createProtectedFolder(Path(name)).code(), err::kAlreadyExists) << name;
    }
    EXPECT_EQ(modeOf(Path("theirs")), 0777u);
    EXPECT_TRUE(files_.isLink(Path("link")));
    EXPECT_FALSE(files_.isLink(Path("theirs")));
    EXPECT_FALSE(files_.isLink(Path("missing")));
}

TEST_F(PosixFilesTest, ProtectingAFolderNeverFollowsALink) {
    fs::create_directory(Path("target"));
    ::chmod(Path("target").c_str(), 0777);
    fs::create_directory_symlink(Path("target"), Path("link"));
    Write(Path("file"), "x");
    struct Row {
        const char* name;
        uint32_t code;
    };
    const Row rows[] = {
        {"link", err::kAccessDenied},
        {"file", err::kDirectory},
        {"missing", err::kFileNotFound},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(files_.protectFolder(Path(row.name)).code(), row.code) << row.name;
    }
    EXPECT_EQ(modeOf(Path("target")), 0777u) << "nothing changed through the link";
    ASSERT_TRUE(files_.protectFolder(Path("target")));
    EXPECT_EQ(modeOf(Path("target")), 0755u);
}

// A folder somebody else left open: everything in it loses group and other write, nothing is
// followed through a link inside, and the call says such a folder is not taken over whole.
TEST_F(PosixFilesTest, ProtectingAFolderTakesOverWhatIsInItButNoLink) {
    fs::create_directories(Path("PortRelay/jre/bin"));
    Write(Path("PortRelay/Skylet.exe"), "MZ");
    Write(Path("PortRelay/jre/bin/javaw"), "MZ");
    fs::create_directory(Path("theirs"));
    for (const char* name : {"PortRelay", "PortRelay/Skylet.exe", "PortRelay/jre",
                             "PortRelay/jre/bin/javaw", "theirs"}) {
        ::chmod(Path(name).c_str(), 0777);
        EXPECT_FALSE(files_.onlyAdministratorsCanChange(Path(name)).valueOr(true)) << name;
    }
    ASSERT_TRUE(files_.protectFolder(Path("PortRelay")));
    for (const char* name :
         {"PortRelay", "PortRelay/Skylet.exe", "PortRelay/jre", "PortRelay/jre/bin/javaw"}) {
        EXPECT_TRUE(files_.onlyAdministratorsCanChange(Path(name)).valueOr(false)) << name;
    }
    EXPECT_EQ(modeOf(Path("PortRelay/Skylet.exe")), 0755u);

    fs::create_directory_symlink(Path("theirs"), Path("PortRelay/lib"));
    EXPECT_EQ(files_.protectFolder(Path("PortRelay")).code(), err::kAccessDenied);
    EXPECT_EQ(modeOf(Path("theirs")), 0777u) << "nothing changed through the link";
    EXPECT_FALSE(files_.onlyAdministratorsCanChange(Path("PortRelay/lib")).valueOr(true));
    EXPECT_EQ(files_.onlyAdministratorsCanChange(Path("missing")).code(), err::kFileNotFound);
}

TEST_F(PosixFilesTest, ReadAndHoldGivesTheWholeFile) {
    const std::string bytes("MZ\0\xFF installer", 14);
    Write(Path("setup.exe"), bytes);
    auto held = files_.readAndHold(Path("setup.exe"));
    ASSERT_TRUE(held);
    EXPECT_EQ((*held)->bytes(), bytes);
    EXPECT_TRUE(platform::isNotFound(files_.readAndHold(Path("missing.exe")).code()));
}

}  // namespace
