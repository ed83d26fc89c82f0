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
#include <functional>
#include <sstream>

namespace {

namespace fs = std::filesystem;
namespace err = platform::err;

// Each test gets its own fresh folder under /tmp, made by mkdtemp and removed whole in TearDown,
// so paths from Path() never collide between tests; files_ is one default PosixFiles used by the
// test body.
class PosixFilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp rewrites the six trailing X characters in place, so the pattern must be a
        // writable array ending in exactly six X's, and dir_ is read from that rewritten buffer.
        char pattern[] = "/tmp/velmora-files-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    // std::filesystem::remove_all removes a symbolic link itself rather than what it points to, so
    // links the tests leave pointing outside dir_ do not take their targets with them.
    void TearDown() override { fs::remove_all(dir_); }

    std::string Path(const char* name) const { return (dir_ / name).string(); }
    static void Write(const std::string& path, const std::string& bytes) {
        // The temporary stream is destroyed at the end of this statement, which closes the file
        // before the caller's next line runs; binary mode keeps the bytes untranslated.
        std::ofstream(path, std::ios::binary) << bytes;
    }
    // Copies the whole file through its stream buffer, so embedded zero bytes are kept in the
    // returned string.
    static std::string Read(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

    fs::path dir_;
    platform::PosixFiles files_;
};

// Covers both cases: replacing an existing target, and moving into a name that does not exist yet;
// in each the source name is gone afterwards.
TEST_F(PosixFilesTest, ReplaceFilePutsTheNewFileInTheOldOnesPlace) {
    Write(Path("image.tmp"), "new");
    // The old target is longer than the new file, so any leftover tail would show if the target
    // had been overwritten in place instead of replaced.
    Write(Path("image.bin"), "old and longer");
    ASSERT_TRUE(files_.replaceFile(Path("image.tmp"), Path("image.bin")));
    EXPECT_EQ(Read(Path("image.bin")), "new");
    EXPECT_FALSE(fs::exists(Path("image.tmp")));

    // first.bin does not exist at this point, so replaceFile must also work when there is nothing
    // to replace.
    Write(Path("first.tmp"), "first");
    ASSERT_TRUE(files_.replaceFile(Path("first.tmp"), Path("first.bin")));
    EXPECT_EQ(Read(Path("first.bin")), "first");
}

// A failed replace must change nothing: a missing source gives a not-found code and leaves the
// target as "old"; a non-empty folder as target is refused, and both the source and the folder's
// content remain.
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

// maxBytes caps the read. Example: the long file is 70000 'a' followed by "tail", so a cap of
// 70001 yields the 'a' run plus "t". A cap equal to the size returns everything, and a cap of 0 or
// an empty file succeeds with an empty string.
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
        // A result converts to true on success; on failure its code is printed so the row can be
        // told apart.
        ASSERT_TRUE(read) << row.name << ' ' << row.maxBytes << ": error " << read.code();
        EXPECT_EQ(*read, row.expected) << row.name << ' ' << row.maxBytes;
    }
}

// Each path that is not a regular file must fail with its own code and return within a second:
// /dev/zero, a FIFO with no writer and a terminal device give kInvalidParameter, a folder gives
// kAccessDenied, and a missing path gives kFileNotFound.
TEST_F(PosixFilesTest, ReadFilePrefixRefusesWhatIsNotAFileWithoutWaiting) {
    ASSERT_EQ(::mkfifo(Path("pipe").c_str(), 0600), 0);  // no writer: opening it could block
    // posix_openpt, grantpt and unlockpt, in that order, make the slave side openable, and ptsname
    // below then names its device path; O_NOCTTY keeps the master from becoming this process's
    // controlling terminal.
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
        // The one-second limit is measured separately for each path, so a blocking open or an
        // endless read on any single row fails that row.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1)) << path;
    }
    ::close(terminal);
}

}  // namespace

namespace {

// Uses lstat so that a link's own mode is reported, not its target's; the 07777 mask keeps the
// permission, setuid, setgid and sticky bits and drops the file-type bits. If lstat fails, the
// failure is recorded and the zeroed mode 0 is returned.
mode_t modeOf(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

// With umask 0077 in force, a plain mkdir asking for 0755 would end up 0700, so reading back 0755
// shows the mode is applied regardless of the umask.
TEST_F(PosixFilesTest, AProtectedFolderIsMadeNewWithItsModeWhateverTheUmask) {
    const mode_t umaskBefore = ::umask(0077);
    // Neither a nor a/b exists yet, so the call must also create the intermediate folders.
    const platform::Status made = files_.createProtectedFolder(Path("a/b/PortRelay"));
    ::umask(umaskBefore);
    // The umask was restored on the line above, before this assertion can end the test, so a
    // failure does not leave the process with the narrowed umask.
    ASSERT_TRUE(made) << made.code();
    EXPECT_EQ(modeOf(Path("a/b/PortRelay")), 0755u);

    // Anything already in its place is not taken over, and stays as it was.
    fs::create_directory(Path("theirs"));
    ::chmod(Path("theirs").c_str(), 0777);
    fs::create_directory_symlink(Path("theirs"), Path("link"));
    Write(Path("file"), "x");
    // Each kind of existing entry gets kAlreadyExists: the folder just made, a foreign 0777
    // folder, a link to that folder, and a plain file.
    for (const char* name : {"a/b/PortRelay", "theirs", "link", "file"}) {
        EXPECT_EQ(files_.createProtectedFolder(Path(name)).code(), err::kAlreadyExists) << name;
    }
    // The foreign folder keeping 0777 shows that the refusal altered nothing.
    EXPECT_EQ(modeOf(Path("theirs")), 0777u);
    // isLink reports whether the path itself is a symbolic link: true for the link, false for the
    // real folder it points to and false for a missing path.
    EXPECT_TRUE(files_.isLink(Path("link")));
    EXPECT_FALSE(files_.isLink(Path("theirs")));
    EXPECT_FALSE(files_.isLink(Path("missing")));
}

// protectFolder refuses a link with kAccessDenied, a file with kDirectory and a missing path with
// kFileNotFound; the link's target keeps 0777 until it is protected directly, after which it reads
// 0755.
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
    // Everything starts world-writable, and the check must report false for each; valueOr(true)
    // makes an error fail the expectation as well.
    for (const char* name : {"PortRelay", "PortRelay/Skylet.exe", "PortRelay/jre",
                             "PortRelay/jre/bin/javaw", "theirs"}) {
        ::chmod(Path(name).c_str(), 0777);
        EXPECT_FALSE(files_.onlyAdministratorsCanChange(Path(name)).valueOr(true)) << name;
    }
    // Protecting the top folder must reach every file and folder beneath it, which the loop below
    // checks entry by entry.
    ASSERT_TRUE(files_.protectFolder(Path("PortRelay")));
    for (const char* name :
         {"PortRelay", "PortRelay/Skylet.exe", "PortRelay/jre", "PortRelay/jre/bin/javaw"}) {
        // valueOr(false) here makes an error count as not protected.
        EXPECT_TRUE(files_.onlyAdministratorsCanChange(Path(name)).valueOr(false)) << name;
    }
    // 0777 became 0755: group and other lose write permission, while read and execute are kept.
    EXPECT_EQ(modeOf(Path("PortRelay/Skylet.exe")), 0755u);

    // Once a link sits inside the folder, protectFolder reports kAccessDenied, the folder the link
    // points to keeps 0777, and the link entry is still not reported as protected.
    fs::create_directory_symlink(Path("theirs"), Path("PortRelay/lib"));
    EXPECT_EQ(files_.protectFolder(Path("PortRelay")).code(), err::kAccessDenied);
    EXPECT_EQ(modeOf(Path("theirs")), 0777u) << "nothing changed through the link";
    EXPECT_FALSE(files_.onlyAdministratorsCanChange(Path("PortRelay/lib")).valueOr(true));
    // For a missing path the check gives an error code rather than a false value.
    EXPECT_EQ(files_.onlyAdministratorsCanChange(Path("missing")).code(), err::kFileNotFound);
}

TEST_F(PosixFilesTest, ReadAndHoldGivesTheWholeFile) {
    // The length argument keeps all 14 bytes ("MZ", a zero byte, 0xFF and the 10 characters of "
    // installer"); built from a C string it would stop at the zero byte.
    const std::string bytes("MZ\0\xFF installer", 14);
    Write(Path("setup.exe"), bytes);
    auto held = files_.readAndHold(Path("setup.exe"));
    ASSERT_TRUE(held);
    EXPECT_EQ((*held)->bytes(), bytes);
    // A missing file maps to a not-found code, not to an empty buffer.
    EXPECT_TRUE(platform::isNotFound(files_.readAndHold(Path("missing.exe")).code()));
}

}  // namespace

namespace {

// What a deletion or a write must never touch: a folder with files outside the tree.
struct Outside {
    // The nested keep2.txt lets intact() notice a deletion that followed a link into a subfolder,
    // not just one that emptied the top level.
    explicit Outside(const fs::path& root) : folder(root / "outside") {
        fs::create_directories(folder / "inner");
        std::ofstream(folder / "keep.txt") << "keep";
        std::ofstream(folder / "inner" / "keep2.txt") << "keep";
    }
    bool intact() const {
        return fs::exists(folder / "keep.txt") && fs::exists(folder / "inner" / "keep2.txt");
    }
    fs::path folder;
};

// A tree with a file, a folder with a file, and links of every kind to what lies outside.
void makeTree(const fs::path& work, const Outside& outside) {
    // The tree mixes the tree's own files with five entries that reach outside: folder links at
    // two depths, a file link, a dangling link and a hard link.
    fs::create_directories(work / "sub" / "deeper");
    std::ofstream(work / "own.txt") << "own";
    std::ofstream(work / "sub" / "deeper" / "own2.txt") << "own";
    fs::create_directory_symlink(outside.folder, work / "folder-link");
    fs::create_directory_symlink(outside.folder, work / "sub" / "folder-link");
    fs::create_symlink(outside.folder / "keep.txt", work / "file-link");
    fs::create_symlink(outside.folder / "nowhere", work / "dangling-link");
    // The hard link shares its file with keep.txt, so removing this name must drop only the name;
    // the later check that keep.txt still reads "keep" covers a truncation as well as a deletion.
    fs::create_hard_link(outside.folder / "keep.txt", work / "sub" / "second-name.txt");
}

TEST_F(PosixFilesTest, RemoveTreeRemovesLinksNeverWhatTheyPointTo) {
    const Outside outside(dir_);
    struct Row {
        const char* name;
        std::function<void(const fs::path& work)> make;
        uint32_t code;    // 0: success
        bool linkStays;   // for a failure: what was there is still there
    };
    // A link given as the tree root, dangling or not, is removed as a link and succeeds; a file as
    // root fails with kDirectory and remains; a missing root gives kFileNotFound.
    const Row rows[] = {
        {"a folder with links inside", [&](const fs::path& w) { makeTree(w, outside); }, 0, false},
        {"a link to a folder as the folder itself",
         [&](const fs::path& w) { fs::create_directory_symlink(outside.folder, w); }, 0, false},
        {"a dangling link as the folder itself",
         [&](const fs::path& w) { fs::create_directory_symlink(dir_ / "nowhere", w); }, 0, false},
        {"a file", [&](const fs::path& w) { std::ofstream(w) << "x"; }, err::kDirectory, true},
        {"nothing", [](const fs::path&) {}, err::kFileNotFound, false},
    };
    for (const Row& row : rows) {
        const fs::path work = dir_ / "work";
        row.make(work);
        const platform::Status removed = files_.removeTree(work.string());
        EXPECT_EQ(removed.code(), row.code) << row.name;
        // symlink_status does not follow links, so a dangling link left at work still counts as
        // existing.
        EXPECT_EQ(fs::exists(fs::symlink_status(work)), row.linkStays) << row.name;
        EXPECT_TRUE(outside.intact()) << row.name;
        EXPECT_EQ(Read((outside.folder / "keep.txt").string()), "keep") << row.name;
        // Each row reuses the same work path, so whatever a row left behind is cleared before the
        // next row.
        fs::remove_all(work);
    }
}

// The seam between listing a folder and opening its entries, where another program (a standard
// user racing the elevated installer, an opportunistic lock making the timing reliable) swaps
// what was listed.
class SwappingFiles : public platform::PosixFiles {
public:
    // Runs `swap` once, when the walk has listed the folder whose path ends with `tail`.
    SwappingFiles(std::string tail, std::function<void()> swap)
        : tail_(std::move(tail)), swap_(std::move(swap)) {}
    // Lets a test confirm that the hook fired, i.e. that the swap really happened between a
    // listing and its opening.
    bool swapped() const { return swapped_; }

protected:
    // Overrides the hook PosixFiles calls after listing a folder and fires the swap only once per
    // instance, on the first folder whose path ends with tail_. Example: the tail "work" matches
    // dir_/work, but not dir_/work/sub, which ends in "sub".
    void afterListing(const std::string& folder) override {
        if (!swapped_ && folder.size() >= tail_.size() &&
            folder.compare(folder.size() - tail_.size(), tail_.size(), tail_) == 0) {
            swapped_ = true;
            swap_();
        }
    }

private:
    std::string tail_;
    std::function<void()> swap_;
    bool swapped_ = false;
};

// Each row swaps part of the tree while the walk is between listing a folder and opening what it
// listed; in every row the outside folder must stay intact, and each row expected to succeed must
// leave nothing at work.
TEST_F(PosixFilesTest, RemoveTreeNeverFollowsWhatIsSwappedInAfterTheListing) {
    const Outside outside(dir_);
    const fs::path work = dir_ / "work";
    const fs::path aside = dir_ / "aside";
    struct Row {
        const char* name;
        const char* listed;  // the folder after whose listing the swap happens
        std::function<void()> swap;
        bool succeeds;
    };
    const Row rows[] = {
        {"a listed folder swapped for a link to another folder", "work",
         [&] {
             // Renaming keeps the original sub and its contents under aside, so the name the walk
             // listed as a folder now names a link.
             fs::rename(work / "sub", aside);
             fs::create_directory_symlink(outside.folder, work / "sub");
         },
         true},
        {"a listed folder swapped for a link to a file", "work",
         [&] {
             fs::rename(work / "sub", aside);
             fs::create_symlink(outside.folder / "keep.txt", work / "sub");
         },
         true},
        // The folder being walked is moved away and a link put at its path: deleting by path
        // would now reach into what the link points to. The walk goes on in the folder it holds;
        // the link at the path stays (POSIX removes a folder by name only, and that name is now
        // the link's).
        {"the folder being walked swapped for a link", "work/sub",
         [&] {
             fs::rename(work, aside);
             fs::create_directory_symlink(outside.folder, work);
         },
         false},
        {"a listed folder swapped for a file", "work",
         [&] {
             fs::rename(work / "sub", aside);
             std::ofstream(work / "sub") << "swapped";
         },
         true},
        {"a listed entry gone", "work", [&] { fs::remove_all(work / "sub"); }, true},
    };
    for (const Row& row : rows) {
        // Rebuilt for every row, since the previous row's removal or swap used up the tree.
        fs::create_directories(work / "sub" / "deeper");
        std::ofstream(work / "own.txt") << "own";
        std::ofstream(work / "sub" / "deeper" / "own2.txt") << "own";
        std::ofstream(work / "sub" / "own3.txt") << "own";
        // A new instance per row, so swapped_ starts false and each row's swap can fire once.
        SwappingFiles files(row.listed, row.swap);
        const platform::Status removed = files.removeTree(work.string());
        EXPECT_TRUE(files.swapped())
            << row.name << ": the walk never stood between a listing and its opening";
        EXPECT_EQ(removed.ok(), row.succeeds) << row.name << ": error " << removed.code();
        EXPECT_TRUE(outside.intact()) << row.name;
        // Only the rows expected to succeed are checked for an empty path; the failing row leaves
        // a link at work.
        if (row.succeeds) {
            EXPECT_FALSE(fs::exists(fs::symlink_status(work))) << row.name;
        }
        std::error_code ec;
        // fs::remove deletes a link left at work without following it, then remove_all clears a
        // real folder; the error_code overloads keep missing paths from throwing.
        fs::remove(work, ec);  // a link left in its place
        fs::remove_all(work, ec);
        fs::remove_all(aside, ec);
    }
}

// The log's open and the upload's read, in a folder others may write: nothing may redirect them.
TEST_F(PosixFilesTest, AFileOpenedForAppendOrReadUnredirectedIsNeverAnotherOne) {
    // At the log path, only a plain file or nothing may be opened; a hard link to an outside file,
    // symbolic links (dangling or not), a folder and a pipe must be refused with kAccessDenied by
    // both calls.
    const Outside outside(dir_);
    const fs::path real = dir_ / "real-folder";
    fs::create_directories(real);
    struct Row {
        const char* name;
        std::function<void(const fs::path& file)> make;
        bool opens;
    };
    const Row rows[] = {
        {"a plain file", [](const fs::path& f) { std::ofstream(f) << "old\n"; }, true},
        {"missing", [](const fs::path&) {}, true},
        {"a hard link to another file",
         [&](const fs::path& f) { fs::create_hard_link(outside.folder / "keep.txt", f); }, false},
        {"a symbolic link to another file",
         [&](const fs::path& f) { fs::create_symlink(outside.folder / "keep.txt", f); }, false},
        {"a symbolic link to nothing",
         [&](const fs::path& f) { fs::create_symlink(outside.folder / "made.txt", f); }, false},
        {"a folder", [](const fs::path& f) { fs::create_directory(f); }, false},
        {"a pipe", [](const fs::path& f) { ::mkfifo(f.c_str(), 0600); }, false},
    };
    // The same kinds of file, once in the folder itself and once behind a link to the folder.
    for (const bool behindLink : {false, true}) {
        // The second pass reaches the same real folder through a symbolic link, and every row must
        // then be refused, even a plain file.
        const fs::path folder = behindLink ? dir_ / "folder-link" : real;
        if (behindLink) {
            fs::create_directory_symlink(real, folder);
        }
        for (const Row& row : rows) {
            const std::string where = std::string(row.name) + (behindLink ? ", behind a link" : "");
            const fs::path file = folder / "Velmora Installer.log";
            row.make(file);
            // symlink_status counts a dangling link as existing, so only the missing row gives
            // false.
            const bool existed = fs::exists(fs::symlink_status(file));
            const bool opens = row.opens && !behindLink;

            auto read = files_.readUnredirected(file.string());
            // Reading needs something to read: the missing row is allowed but still fails here,
            // and that failure is not required to be kAccessDenied.
            EXPECT_EQ(read.ok(), opens && existed) << where << ": error " << read.code();
            if (!opens) {
                EXPECT_EQ(read.code(), err::kAccessDenied) << where;
            }
            auto appended = files_.openForAppend(file.string());
            EXPECT_EQ(appended.ok(), opens) << where << ": error " << appended.code();
            if (appended) {
                EXPECT_TRUE((*appended)->write("line\n")) << where;
                // Destroys the held writer before the file is read back below.
                appended->reset();
                // Appending keeps what was there: a plain file ends as "old\n" plus "line\n",
                // while a file the call created holds just "line\n".
                EXPECT_EQ(Read(file.string()), existed ? "old\nline\n" : "line\n") << where;
            } else {
                EXPECT_EQ(appended.code(), err::kAccessDenied) << where;
            }
            EXPECT_EQ(Read((outside.folder / "keep.txt").string()), "keep") << where;
            // made.txt still not existing shows the dangling link was not followed to create its
            // target.
            EXPECT_FALSE(fs::exists(outside.folder / "made.txt")) << where;
            // Applies to the missing row behind the link: opens and existed are both false, and
            // the refused calls must not have created the log in the real folder.
            if (!opens && !existed) {
                EXPECT_FALSE(fs::exists(fs::symlink_status(real / "Velmora Installer.log")))
                    << where << ": nothing is created";
            }
            // remove_all removes whatever is at the path, link or folder, without touching what a
            // link points to.
            fs::remove_all(real / "Velmora Installer.log");
        }
        // Removes the folder link after the second pass; remove does not follow it into the real
        // folder.
        fs::remove(dir_ / "folder-link");
    }
}

}  // namespace
