#pragma once

// What an OwnFolder promises, checked against each backend (the fake and POSIX natively, Win32
// under wine): whatever bore a name before, nothing, someone else's file or folder, what an
// earlier call made, a hard link, a symbolic link or a junction, folder() and writeFile() leave an
// entry of the folder's own there and change nothing the old one led to or shared its bytes with,
// and openOwnFolder takes no link for the folder itself.

#include <gtest/gtest.h>

#include <cctype>
#include <memory>
#include <string>
#include <vector>

#include "platform/files.h"

namespace ownfolder {

enum class Planted { Nothing, File, Folder, MadeByThisRun, HardLink, FileSymlink, Junction };

struct Row {
    const char* name;
    Planted planted;
};

inline const Row kRows[] = {
    {"missing", Planted::Nothing},
    {"someone else's file", Planted::File},
    {"someone else's folder", Planted::Folder},
    {"made by this run", Planted::MadeByThisRun},
    {"hard link to someone else's file", Planted::HardLink},
    {"symbolic link to someone else's file", Planted::FileSymlink},
    {"junction to someone else's folder", Planted::Junction},
};

inline std::string rowName(const ::testing::TestParamInfo<Row>& info) {
    std::string name;
    for (const char* c = info.param.name; *c != '\0'; ++c) {
        name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
    }
    return name;
}

// A backend and how its test plants links in it.
class Bench {
public:
    virtual ~Bench() = default;
    virtual platform::Files& files() = 0;
    // An empty folder of the test's own.
    virtual std::string root() = 0;
    // Makes path a hard link to the file target, a symbolic link to it, or a junction to the
    // folder target. Empty when done; otherwise why this system cannot make one (the row is
    // skipped for that reason).
    virtual std::string plant(Planted kind, const std::string& path, const std::string& target) = 0;
};

// Someone else's folder with one file, what links lead to; it must stay as it is.
struct Theirs {
    explicit Theirs(Bench& bench)
        : folder(platform::joinPath(bench.root(), "theirs")),
          file(platform::joinPath(folder, "theirs.txt")) {
        EXPECT_TRUE(bench.files().createDirectories(folder));
        EXPECT_TRUE(bench.files().writeFile(file, "theirs"));
    }
    void expectUntouched(Bench& bench) const {
        EXPECT_EQ(bench.files().readFile(file).valueOr("<unreadable>"), "theirs");
        const auto entries = bench.files().list(folder);
        ASSERT_TRUE(entries);
        ASSERT_EQ(entries->size(), 1u) << "something was made in " << folder;
        EXPECT_EQ((*entries)[0].name, "theirs.txt");
    }
    std::string folder;
    std::string file;
};

// Puts the row's entry at work\name; false (with the reason in skip) when the system cannot.
inline bool plantRow(Bench& bench, const Row& row, const std::string& work, const std::string& name,
                     const Theirs& theirs, std::string& skip) {
    platform::Files& files = bench.files();
    const std::string path = platform::joinPath(work, name);
    switch (row.planted) {
        case Planted::Nothing:
        case Planted::MadeByThisRun:
            return true;
        case Planted::File:
            EXPECT_TRUE(files.writeFile(path, "old"));
            return true;
        case Planted::Folder:
            EXPECT_TRUE(files.createDirectories(path));
            EXPECT_TRUE(files.writeFile(platform::joinPath(path, "keep.txt"), "kept"));
            return true;
        case Planted::HardLink:
        case Planted::FileSymlink:
            skip = bench.plant(row.planted, path, theirs.file);
            return skip.empty();
        case Planted::Junction:
            skip = bench.plant(row.planted, path, theirs.folder);
            return skip.empty();
    }
    return false;
}

// Someone else's folder, and the work folder with the row's entry planted at work\name and opened
// as an OwnFolder. skip says why nothing was planted where the system cannot make the row's link.
struct Stage {
    Stage(Bench& bench, const Row& row, const std::string& name)
        : theirs(bench),
          work(platform::joinPath(bench.root(), "work")),
          path(platform::joinPath(work, name)) {
        EXPECT_TRUE(bench.files().createDirectories(work));
        if (plantRow(bench, row, work, name, theirs, skip)) {
            auto opened = bench.files().openOwnFolder(work);
            EXPECT_TRUE(opened) << opened.code();
            if (opened) {
                folder = std::move(*opened);
            }
        }
    }
    Theirs theirs;
    std::string work;
    std::string path;
    std::string skip;
    std::unique_ptr<platform::OwnFolder> folder;
};

// openOwnFolder takes a folder as it is, makes a missing one, refuses a link and a file.
inline void expectOpenTakesNoLink(Bench& bench, const Row& row) {
    platform::Files& files = bench.files();
    const Theirs theirs(bench);
    const std::string work = platform::joinPath(bench.root(), "work");
    std::string skip;
    if (!plantRow(bench, row, bench.root(), "work", theirs, skip)) {
        GTEST_SKIP() << skip;
    }
    if (row.planted == Planted::MadeByThisRun) {
        ASSERT_TRUE(files.openOwnFolder(work));
    }

    auto opened = files.openOwnFolder(work);

    switch (row.planted) {
        case Planted::FileSymlink:
        case Planted::Junction:
            EXPECT_EQ(opened.code(), platform::err::kAccessDenied);
            EXPECT_TRUE(files.isLink(work)) << "the link stays";
            break;
        case Planted::File:
        case Planted::HardLink:
            EXPECT_EQ(opened.code(), platform::err::kDirectory);
            break;
        default:
            ASSERT_TRUE(opened) << opened.code();
            EXPECT_EQ((*opened)->path(), work);
            EXPECT_TRUE((*opened)->writeFile("new.txt", "ours"));
            EXPECT_EQ(files.readFile(platform::joinPath(work, "new.txt")).valueOr("<none>"),
                      "ours");
    }
    theirs.expectUntouched(bench);
}

// writeFile makes the file anew over anything but a folder of its own.
inline void expectWriteFileReplaces(Bench& bench, const Row& row) {
    platform::Files& files = bench.files();
    const Stage stage(bench, row, "Error.png");
    if (!stage.skip.empty()) {
        GTEST_SKIP() << stage.skip;
    }
    ASSERT_TRUE(stage.folder);
    if (row.planted == Planted::MadeByThisRun) {
        ASSERT_TRUE(stage.folder->writeFile("Error.png", "earlier and longer"));
    }

    const platform::Status written = stage.folder->writeFile("Error.png", "ours");

    if (row.planted == Planted::Folder) {
        EXPECT_EQ(written.code(), platform::err::kAccessDenied);
        EXPECT_EQ(files.readFile(platform::joinPath(stage.path, "keep.txt")).valueOr("<none>"),
                  "kept");
    } else {
        ASSERT_TRUE(written) << written.code();
        EXPECT_FALSE(files.isLink(stage.path));
        EXPECT_EQ(files.readFile(stage.path).valueOr("<none>"), "ours");
    }
    stage.theirs.expectUntouched(bench);
}

// folder() takes a folder of its own as it is and puts a new one in place of anything else.
inline void expectFolderReplaces(Bench& bench, const Row& row) {
    platform::Files& files = bench.files();
    const Stage stage(bench, row, "Pictures");
    if (!stage.skip.empty()) {
        GTEST_SKIP() << stage.skip;
    }
    ASSERT_TRUE(stage.folder);
    if (row.planted == Planted::MadeByThisRun) {
        auto earlier = stage.folder->folder("Pictures");
        ASSERT_TRUE(earlier);
        ASSERT_TRUE((*earlier)->writeFile("earlier.png", "earlier"));
    }

    auto pictures = stage.folder->folder("Pictures");

    ASSERT_TRUE(pictures) << pictures.code();
    EXPECT_EQ((*pictures)->path(), stage.path);
    ASSERT_TRUE((*pictures)->writeFile("Error.png", "ours"));
    EXPECT_TRUE(files.isDirectory(stage.path));
    EXPECT_FALSE(files.isLink(stage.path));
    const auto inside = [&](const char* name) {
        return files.readFile(platform::joinPath(stage.path, name)).valueOr("<none>");
    };
    EXPECT_EQ(inside("Error.png"), "ours");
    if (row.planted == Planted::Folder) {
        EXPECT_EQ(inside("keep.txt"), "kept");
    }
    if (row.planted == Planted::MadeByThisRun) {
        EXPECT_EQ(inside("earlier.png"), "earlier");
    }
    stage.theirs.expectUntouched(bench);
}

// Names that are not one part of a path are refused before anything is touched.
inline void expectOnlySinglePartNames(Bench& bench) {
    platform::Files& files = bench.files();
    const std::string work = platform::joinPath(bench.root(), "work");
    auto folder = files.openOwnFolder(work);
    ASSERT_TRUE(folder) << folder.code();
    for (const char* name : {"", ".", "..", "..\\up", "../up", "a\\b", "a/b", "C:x", "name.",
                             "name ", "line\nbreak"}) {
        EXPECT_EQ((*folder)->writeFile(name, "x").code(), platform::err::kInvalidName) << name;
        EXPECT_EQ((*folder)->folder(name).code(), platform::err::kInvalidName) << name;
    }
    const auto entries = files.list(work);
    ASSERT_TRUE(entries);
    EXPECT_TRUE(entries->empty());
}

}  // namespace ownfolder
