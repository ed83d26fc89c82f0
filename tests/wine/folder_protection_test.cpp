// Taking a folder over for administrators, and telling whether anyone else may change what is in
// it, on the Win32 backend. Wine keeps no owners: it reports everything owned by the user its
// server runs as, and access lists only as far as its unix mode bits carry them. So under wine
// only "someone else may change it" can be shown; "only administrators" is checked where the
// system keeps owners, and by the fakes.
#include <gtest/gtest.h>
#include <windows.h>

#include <aclapi.h>
#include <sddl.h>

#include <string>

#include "platform/win32/wide.h"
#include "platform/win32/win32_files.h"
#include "tests/wine/wine_test_util.h"

namespace {

using platform::win32::toWide;

class FolderProtectionTest : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = winetest::tempFolder() + "\\velmora-protect-" + winetest::uniqueSuffix();
        ASSERT_TRUE(files_.createDirectories(root_));
    }
    void TearDown() override { (void)files_.removeTree(root_); }

    // Gives path an access list that lets everybody change it, as a folder or file another user
    // made at the drive root may have.
    static void openToEverybody(const std::string& path) {
        PSECURITY_DESCRIPTOR descriptor = nullptr;
        ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(
            L"D:P(A;OICI;FA;;;WD)", SDDL_REVISION_1, &descriptor, nullptr));
        BOOL present = FALSE;
        BOOL defaulted = FALSE;
        PACL dacl = nullptr;
        ASSERT_TRUE(GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted));
        std::wstring wide = toWide(path);
        const DWORD set =
            SetNamedSecurityInfoW(wide.data(), SE_FILE_OBJECT,
                                  DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                                  nullptr, nullptr, dacl, nullptr);
        LocalFree(descriptor);
        ASSERT_EQ(set, static_cast<DWORD>(ERROR_SUCCESS)) << path;
    }

    bool onlyAdministrators(const std::string& path) {
        auto only = files_.onlyAdministratorsCanChange(path);
        EXPECT_TRUE(only.ok()) << path << ": error " << only.code();
        return only.ok() && *only;
    }

    // Whether this system keeps the owner a folder is given: Windows does; wine reports every
    // file owned by the user its server runs as, whatever was set. Where it does not, nothing
    // read back can say "only administrators": that half is covered by the fakes.
    bool systemKeepsOwners() {
        const std::string probe = root_ + "\\owner-probe";
        if (!files_.createProtectedFolder(probe)) {
            return false;
        }
        PSID owner = nullptr;
        PSECURITY_DESCRIPTOR read = nullptr;
        std::wstring wide = toWide(probe);
        const DWORD got =
            GetNamedSecurityInfoW(wide.data(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner,
                                  nullptr, nullptr, nullptr, &read);
        const bool kept = got == ERROR_SUCCESS && owner != nullptr &&
                          (IsWellKnownSid(owner, WinBuiltinAdministratorsSid) ||
                           IsWellKnownSid(owner, WinLocalSystemSid));
        LocalFree(read);
        return kept;
    }

    platform::Win32Files files_;
    std::string root_;
};

TEST_F(FolderProtectionTest, AFolderOpenToEverybodyIsTakenOverWithEverythingInIt) {
    const std::string folder = root_ + "\\PortRelay";
    ASSERT_TRUE(files_.createDirectories(folder + "\\jre\\bin"));
    ASSERT_TRUE(files_.writeFile(folder + "\\Skylet.exe", "MZ planted"));
    ASSERT_TRUE(files_.writeFile(folder + "\\jre\\bin\\javaw.exe", "MZ"));
    for (const std::string& path :
         {folder, folder + "\\Skylet.exe", folder + "\\jre", folder + "\\jre\\bin\\javaw.exe"}) {
        openToEverybody(path);
    }
    for (const std::string& path :
         {folder, folder + "\\Skylet.exe", folder + "\\jre\\bin\\javaw.exe"}) {
        EXPECT_FALSE(onlyAdministrators(path)) << path << " before";
    }

    const platform::Status taken = files_.protectFolder(folder);
    ASSERT_TRUE(taken) << "error " << taken.code();
    EXPECT_EQ(files_.readFile(folder + "\\Skylet.exe").valueOr(""), "MZ planted")
        << "taking over changes access, not content";
    if (!systemKeepsOwners()) {
        GTEST_SKIP() << "this system keeps no owners (wine): what is taken over cannot be read "
                        "back as administrators' own";
    }
    for (const std::string& path :
         {folder, folder + "\\Skylet.exe", folder + "\\jre", folder + "\\jre\\bin\\javaw.exe"}) {
        EXPECT_TRUE(onlyAdministrators(path)) << path << " after";
    }
}

TEST_F(FolderProtectionTest, WhatTheInstallerMakesIsAdministratorsOwn) {
    const std::string folder = root_ + "\\Made";
    ASSERT_TRUE(files_.createProtectedFolder(folder));
    ASSERT_TRUE(files_.writeFile(folder + "\\PortRelay.jar", "PK"));
    const auto missing = files_.onlyAdministratorsCanChange(folder + "\\missing.exe");
    EXPECT_TRUE(platform::isNotFound(missing.code())) << "error " << missing.code();
    if (!systemKeepsOwners()) {
        GTEST_SKIP() << "this system keeps no owners (wine): nothing reads back as "
                        "administrators' own";
    }
    EXPECT_TRUE(onlyAdministrators(folder));
    EXPECT_TRUE(onlyAdministrators(folder + "\\PortRelay.jar"));
}

TEST_F(FolderProtectionTest, ALinkInsideIsNeitherFollowedNorTakenOver) {
    const std::string folder = root_ + "\\PortRelay";
    const std::string elsewhere = root_ + "\\Elsewhere";
    ASSERT_TRUE(files_.createDirectories(folder));
    ASSERT_TRUE(files_.createDirectories(elsewhere));
    ASSERT_TRUE(files_.writeFile(elsewhere + "\\file.txt", "theirs"));
    openToEverybody(elsewhere);
    openToEverybody(elsewhere + "\\file.txt");
    const std::wstring link = toWide(folder + "\\jre");
    if (!CreateSymbolicLinkW(link.c_str(), toWide(elsewhere).c_str(),
                             SYMBOLIC_LINK_FLAG_DIRECTORY) ||
        !files_.isLink(folder + "\\jre")) {
        GTEST_SKIP() << "this wine makes no symbolic link that shows as a reparse point";
    }
    EXPECT_EQ(files_.protectFolder(folder).code(), static_cast<uint32_t>(ERROR_ACCESS_DENIED));
    EXPECT_FALSE(onlyAdministrators(folder + "\\jre")) << "a link never counts as protected";
    EXPECT_FALSE(onlyAdministrators(elsewhere + "\\file.txt")) << "the link's target untouched";
}

}  // namespace
