// OwnFolder on the Win32 backend under wine: the same promises as the fake and POSIX keep, on
// wine's file system. Rows of links wine cannot make are skipped with the reason.
#include <gtest/gtest.h>
#include <windows.h>

#include "platform/win32/win32_files.h"
#include "tests/support/own_folder_contract.h"
#include "tests/wine/wine_links.h"
#include "tests/wine/wine_test_util.h"

namespace {

using ownfolder::Planted;
using ownfolder::Row;

class Win32Bench : public ownfolder::Bench {
public:
    Win32Bench()
        : root_(winetest::tempFolder() + "\\velmora-own-folder-" + winetest::uniqueSuffix()) {
        EXPECT_TRUE(files_.createDirectories(root_));
    }
    ~Win32Bench() override { (void)files_.removeTree(root_); }
    platform::Files& files() override { return files_; }
    std::string root() override { return root_; }
    std::string plant(Planted kind, const std::string& path, const std::string& target) override {
        switch (kind) {
            case Planted::HardLink:
                return winetest::plantHardLink(path, target);
            case Planted::FileSymlink:
                return winetest::plantSymbolicLink(path, target, false);
            default:
                return winetest::plantJunction(path, target);
        }
    }

private:
    std::string root_;
    platform::Win32Files files_;
};

class Win32OwnFolder : public ::testing::TestWithParam<Row> {
protected:
    Win32Bench bench;
};

TEST_P(Win32OwnFolder, OpenTakesNoLink) {
    ownfolder::expectOpenTakesNoLink(bench, GetParam());
}
TEST_P(Win32OwnFolder, WriteFileReplaces) {
    ownfolder::expectWriteFileReplaces(bench, GetParam());
}
TEST_P(Win32OwnFolder, FolderReplaces) {
    ownfolder::expectFolderReplaces(bench, GetParam());
}

INSTANTIATE_TEST_SUITE_P(Planted, Win32OwnFolder, ::testing::ValuesIn(ownfolder::kRows),
                         ownfolder::rowName);

TEST(Win32OwnFolderNames, OnlySinglePartsAreTaken) {
    Win32Bench bench;
    ownfolder::expectOnlySinglePartNames(bench);
}

// Held, the folder cannot be renamed, so a path through it leads to it for as long as it is
// held, whatever a user does to it meanwhile.
TEST(Win32OwnFolderHold, AHeldFolderCannotBeRenamedOrDeleted) {
    Win32Bench bench;
    const std::string work = bench.root() + "\\work";
    auto held = bench.files().openOwnFolder(work);
    ASSERT_TRUE(held) << held.code();

    EXPECT_FALSE(MoveFileW(platform::win32::toWide(work).c_str(),
                           platform::win32::toWide(bench.root() + "\\moved").c_str()));
    EXPECT_FALSE(RemoveDirectoryW(platform::win32::toWide(work).c_str()));
    EXPECT_TRUE(winetest::isFolder(work));

    held = platform::failure(platform::err::kGenFailure);
    EXPECT_TRUE(MoveFileW(platform::win32::toWide(work).c_str(),
                          platform::win32::toWide(bench.root() + "\\moved").c_str()))
        << "released with the object";
}

}  // namespace
