// OwnFolder on the fake and on the POSIX backend (on a real file system, with real hard and
// symbolic links): links planted where it makes its entries are replaced, never followed.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>

#include "platform/posix/posix_files.h"
#include "tests/fakes/fake_files.h"
#include "tests/support/own_folder_contract.h"

namespace {

using ownfolder::Planted;
using ownfolder::Row;

class FakeBench : public ownfolder::Bench {
public:
    FakeBench() { files_.addFolder(root()); }
    platform::Files& files() override { return files_; }
    std::string root() override { return "C:\\Users\\kassa\\AppData\\Roaming"; }
    std::string plant(Planted kind, const std::string& path, const std::string& target) override {
        // A link to a file is a file's symbolic link, one to a folder a junction (see addLink).
        if (kind == Planted::HardLink) {
            files_.addHardLink(path, target);
        } else {
            files_.addLink(path, target);
        }
        return {};
    }

private:
    fakes::FakeFiles files_;
};

class PosixBench : public ownfolder::Bench {
public:
    PosixBench() {
        char pattern[] = "/tmp/velmora-own-folder-XXXXXX";
        if (::mkdtemp(pattern) != nullptr) {
            root_ = pattern;
        }
    }
    ~PosixBench() override {
        std::error_code ignored;
        std::filesystem::remove_all(root_, ignored);
    }
    platform::Files& files() override { return files_; }
    std::string root() override { return root_; }
    // POSIX has no junctions: a symbolic link to the folder stands in for one.
    std::string plant(Planted kind, const std::string& path, const std::string& target) override {
        const int made = kind == Planted::HardLink ? ::link(target.c_str(), path.c_str())
                                                   : ::symlink(target.c_str(), path.c_str());
        return made == 0 ? std::string()
                         : "cannot make the link (errno " + std::to_string(errno) + ")";
    }

private:
    std::string root_;
    platform::PosixFiles files_;
};

template <class B>
class OwnFolderTest : public ::testing::TestWithParam<Row> {
protected:
    B bench;
};

using FakeOwnFolder = OwnFolderTest<FakeBench>;
using PosixOwnFolder = OwnFolderTest<PosixBench>;

TEST_P(FakeOwnFolder, OpenTakesNoLink) {
    ownfolder::expectOpenTakesNoLink(bench, GetParam());
}
TEST_P(FakeOwnFolder, WriteFileReplaces) {
    ownfolder::expectWriteFileReplaces(bench, GetParam());
}
TEST_P(FakeOwnFolder, FolderReplaces) {
    ownfolder::expectFolderReplaces(bench, GetParam());
}
TEST_P(PosixOwnFolder, OpenTakesNoLink) {
    ownfolder::expectOpenTakesNoLink(bench, GetParam());
}
TEST_P(PosixOwnFolder, WriteFileReplaces) {
    ownfolder::expectWriteFileReplaces(bench, GetParam());
}
TEST_P(PosixOwnFolder, FolderReplaces) {
    ownfolder::expectFolderReplaces(bench, GetParam());
}

INSTANTIATE_TEST_SUITE_P(Planted, FakeOwnFolder, ::testing::ValuesIn(ownfolder::kRows),
                         ownfolder::rowName);
INSTANTIATE_TEST_SUITE_P(Planted, PosixOwnFolder, ::testing::ValuesIn(ownfolder::kRows),
                         ownfolder::rowName);

TEST(OwnFolderNames, OnlySinglePartsAreTaken) {
    FakeBench fake;
    ownfolder::expectOnlySinglePartNames(fake);
    PosixBench posix;
    ownfolder::expectOnlySinglePartNames(posix);
}

}  // namespace
