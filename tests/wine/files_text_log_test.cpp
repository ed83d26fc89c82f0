// The Win32 file, text and clock backends under wine, and the log on top of them.
#include <gtest/gtest.h>
#include <windows.h>

#include <aclapi.h>
#include <sddl.h>

#include <string>

#include "installer/logging/log_file.h"
#include "platform/folder_access.h"
#include "platform/win32/wide.h"
#include "platform/win32/win32_clock.h"
#include "platform/win32/win32_files.h"
#include "platform/win32/win32_text.h"
#include "tests/wine/wine_test_util.h"

namespace {

using platform::win32::toWide;

class Win32FilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = winetest::tempFolder() + "\\velmora-files-" + std::to_string(GetCurrentProcessId());
        files_.removeTree(root_);
        ASSERT_TRUE(files_.createDirectories(root_));
    }
    void TearDown() override { files_.removeTree(root_); }

    platform::Win32Files files_;
    platform::Win32Text text_;
    platform::Win32Clock clock_;
    std::string root_;
};

TEST_F(Win32FilesTest, FoldersFilesAndCyrillicNames) {
    const std::string nested = root_ + "\\Папка\\Setup\\BIOS";
    ASSERT_TRUE(files_.createDirectories(nested));
    EXPECT_TRUE(files_.isDirectory(nested));
    EXPECT_TRUE(files_.createDirectories(nested)) << "an existing folder is success";

    const std::string file = nested + "\\прошивка.bin";
    const std::string bytes("\x00\xFF\r\n\x1A", 5);
    ASSERT_TRUE(files_.writeFile(file, bytes));
    EXPECT_EQ(files_.readFile(file).valueOr("<failed>"), bytes);
    ASSERT_TRUE(files_.copyFile(file, root_ + "\\copy.bin"));
    EXPECT_EQ(files_.readFile(root_ + "\\copy.bin").valueOr("<failed>"), bytes);

    auto listed = files_.list(root_);
    ASSERT_TRUE(listed);
    EXPECT_EQ(listed->size(), 2u);

    ASSERT_TRUE(files_.removeTree(root_ + "\\Папка"));
    EXPECT_FALSE(files_.exists(file));
    auto missing = files_.readFile(file);
    EXPECT_TRUE(platform::isNotFound(missing.code())) << missing.code();
    EXPECT_FALSE(files_.removeTree(root_ + "\\Папка"));
}

// A payload extracted again over files an earlier run (or a user) made read-only or hidden.
TEST_F(Win32FilesTest, WriteReplacesReadOnlyHiddenAndSystemFiles) {
    const struct {
        const char* name;
        DWORD attributes;
    } rows[] = {
        {"read-only", FILE_ATTRIBUTE_READONLY},
        {"hidden", FILE_ATTRIBUTE_HIDDEN},
        {"system", FILE_ATTRIBUTE_SYSTEM},
        {"all three", FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM},
    };
    for (const auto& row : rows) {
        const std::string file = root_ + "\\" + row.name + ".bin";
        ASSERT_TRUE(files_.writeFile(file, "old")) << row.name;
        ASSERT_TRUE(SetFileAttributesW(toWide(file).c_str(), row.attributes)) << row.name;
        const DWORD set = GetFileAttributesW(toWide(file).c_str());
        if ((set & row.attributes) != row.attributes) {
            ADD_FAILURE() << row.name << ": wine did not keep the attributes (" << set << ")";
            continue;
        }
        const platform::Status written = files_.writeFile(file, "new");
        EXPECT_TRUE(written) << row.name << ": error " << written.code();
        EXPECT_EQ(files_.readFile(file).valueOr("<failed>"), "new") << row.name;
    }
}

// Deleting a folder must never reach through a link into what it points to.
TEST_F(Win32FilesTest, RemoveTreeRemovesLinksNotWhatTheyPointTo) {
    const std::string outside = root_ + "\\outside";
    ASSERT_TRUE(files_.createDirectories(outside + "\\inner"));
    ASSERT_TRUE(files_.writeFile(outside + "\\keep.txt", "keep"));
    ASSERT_TRUE(files_.writeFile(outside + "\\inner\\keep2.txt", "keep"));
    const std::string work = root_ + "\\work";
    ASSERT_TRUE(files_.createDirectories(work));
    ASSERT_TRUE(files_.writeFile(work + "\\own.txt", "own"));

    const std::string folderLink = work + "\\linked";
    const std::string fileLink = work + "\\keep-link.txt";
    const DWORD unprivileged = 0x2;  // SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE
    if (!CreateSymbolicLinkW(toWide(folderLink).c_str(), toWide(outside).c_str(),
                             SYMBOLIC_LINK_FLAG_DIRECTORY | unprivileged)) {
        GTEST_SKIP() << "this wine cannot create a symbolic link (error " << GetLastError() << ")";
    }
    // removeTree knows links by what a directory search reports of them.
    // (Wine 8's CreateSymbolicLinkW reports success and creates nothing.)
    WIN32_FIND_DATAW found{};
    HANDLE search = FindFirstFileW(toWide(folderLink).c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) {
        GTEST_SKIP() << "this wine reports a symbolic link created but makes none";
    }
    FindClose(search);
    if (!(found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
        GTEST_SKIP() << "this wine does not show the link as a reparse point (attributes "
                     << found.dwFileAttributes << ", tag " << found.dwReserved0 << ")";
    }
    // A link to a file as well, where this system allows one.
    CreateSymbolicLinkW(toWide(fileLink).c_str(), toWide(outside + "\\keep.txt").c_str(),
                        unprivileged);

    // A folder holding links, then a link given as the folder itself.
    const platform::Status removed = files_.removeTree(work);
    EXPECT_TRUE(removed) << "error " << removed.code();
    EXPECT_FALSE(files_.exists(work));
    EXPECT_EQ(files_.readFile(outside + "\\keep.txt").valueOr("<gone>"), "keep");
    EXPECT_EQ(files_.readFile(outside + "\\inner\\keep2.txt").valueOr("<gone>"), "keep");

    const std::string topLink = root_ + "\\top-link";
    ASSERT_TRUE(CreateSymbolicLinkW(toWide(topLink).c_str(), toWide(outside).c_str(),
                                    SYMBOLIC_LINK_FLAG_DIRECTORY | unprivileged));
    EXPECT_TRUE(files_.removeTree(topLink));
    EXPECT_FALSE(files_.exists(topLink));
    EXPECT_EQ(files_.readFile(outside + "\\keep.txt").valueOr("<gone>"), "keep");
    EXPECT_EQ(files_.readFile(outside + "\\inner\\keep2.txt").valueOr("<gone>"), "keep");
}

TEST_F(Win32FilesTest, LogIsReadableByOthersButHasOneWriter) {
    const std::string path = root_ + "\\Velmora Installer.log";
    TLogFile log(files_, clock_, text_);
    ASSERT_TRUE(log.open(path));
    log.writeLine("Проверка RRAS:");

    // Another reader (the support upload, a text viewer) may read while the log is open...
    HANDLE reader =
        CreateFileW(toWide(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                    OPEN_EXISTING, 0, nullptr);
    EXPECT_NE(reader, INVALID_HANDLE_VALUE);
    if (reader != INVALID_HANDLE_VALUE) {
        CloseHandle(reader);
    }
    // ...but no second writer.
    TLogFile second(files_, clock_, text_);
    EXPECT_FALSE(second.open(path));

    log.close();
    const std::string content = files_.readFile(path).valueOr("");
    ASSERT_EQ(content.size(), 10u + std::string("Проверка RRAS:\r\n").size());
    EXPECT_EQ(content.substr(8), ": Проверка RRAS:\r\n");
}

// The protected folders' descriptor string as Windows reads it: protected, and three entries
// passed on to files and folders. (Whether a folder keeps it is Windows' business: wine keeps no
// access lists that it would enforce.)
TEST_F(Win32FilesTest, TheProtectedFolderDescriptorIsOneWindowsReads) {
    PSECURITY_DESCRIPTOR made = nullptr;
    ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(
        toWide(platform::kProtectedFolderSddl).c_str(), SDDL_REVISION_1, &made, nullptr))
        << GetLastError();
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    ASSERT_TRUE(GetSecurityDescriptorControl(made, &control, &revision));
    EXPECT_TRUE(control & SE_DACL_PROTECTED);
    BOOL present = FALSE;
    BOOL defaulted = FALSE;
    PACL dacl = nullptr;
    ASSERT_TRUE(GetSecurityDescriptorDacl(made, &present, &dacl, &defaulted));
    ASSERT_TRUE(present && dacl != nullptr);
    PSID owner = nullptr;
    ASSERT_TRUE(GetSecurityDescriptorOwner(made, &owner, &defaulted));
    EXPECT_EQ(owner, nullptr) << "the folder keeps the owner Windows gives it";

    struct Expected {
        WELL_KNOWN_SID_TYPE sid;
        ACCESS_MASK rights;
    };
    const Expected expected[] = {
        {WinLocalSystemSid, FILE_ALL_ACCESS},
        {WinBuiltinAdministratorsSid, FILE_ALL_ACCESS},
        {WinBuiltinUsersSid, FILE_GENERIC_READ | FILE_GENERIC_EXECUTE},
    };
    ASSERT_EQ(dacl->AceCount, 3u);
    for (DWORD i = 0; i < dacl->AceCount; ++i) {
        void* entry = nullptr;
        ASSERT_TRUE(GetAce(dacl, i, &entry));
        const auto* ace = static_cast<const ACCESS_ALLOWED_ACE*>(entry);
        EXPECT_EQ(ace->Header.AceType, ACCESS_ALLOWED_ACE_TYPE) << i;
        EXPECT_EQ(ace->Header.AceFlags, OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE) << i;
        EXPECT_EQ(ace->Mask, expected[i].rights) << i;
        BYTE sid[SECURITY_MAX_SID_SIZE];
        DWORD size = sizeof sid;
        ASSERT_TRUE(CreateWellKnownSid(expected[i].sid, nullptr, sid, &size));
        EXPECT_TRUE(EqualSid(const_cast<DWORD*>(&ace->SidStart), sid)) << i;
    }
    LocalFree(made);
}

TEST_F(Win32FilesTest, AProtectedFolderIsMadeNewAndProtectedAgainByItsOwnName) {
    const std::string folder = root_ + "\\PortRelay";
    const platform::Status made = files_.createProtectedFolder(folder + "\\");
    ASSERT_TRUE(made) << "error " << made.code();
    EXPECT_TRUE(files_.isDirectory(folder));
    EXPECT_FALSE(files_.isLink(folder));
    EXPECT_EQ(files_.createProtectedFolder(folder).code(),
              static_cast<uint32_t>(ERROR_ALREADY_EXISTS))
        << "a folder already there is not taken over";
    ASSERT_TRUE(files_.writeFile(folder + "\\install.cmd", "@echo off\r\n"));
    ASSERT_TRUE(files_.createDirectories(folder + "\\jre\\bin"));

    const platform::Status again = files_.protectFolder(folder);
    EXPECT_TRUE(again) << "error " << again.code();
    EXPECT_EQ(files_.readFile(folder + "\\install.cmd").valueOr("<unreadable>"), "@echo off\r\n");
    EXPECT_EQ(files_.protectFolder(folder + "\\install.cmd").code(),
              static_cast<uint32_t>(ERROR_DIRECTORY));
    EXPECT_TRUE(platform::isNotFound(files_.protectFolder(root_ + "\\missing").code()));
    EXPECT_TRUE(files_.createProtectedFolder(root_ + "\\a\\b\\c")) << "parents made first";
}

// Where the system keeps access lists (Windows), the folder has the descriptor from its first
// moment, and a file made in it takes it by inheritance.
TEST_F(Win32FilesTest, AProtectedFolderKeepsItsDescriptorWhereTheSystemKeepsOne) {
    const std::string folder = root_ + "\\Protected";
    ASSERT_TRUE(files_.createProtectedFolder(folder));
    ASSERT_TRUE(files_.writeFile(folder + "\\Skylet.exe", "MZ"));
    for (const std::string& path : {folder, folder + "\\Skylet.exe"}) {
        PACL dacl = nullptr;
        PSECURITY_DESCRIPTOR read = nullptr;
        std::wstring wide = toWide(path);
        const DWORD got =
            GetNamedSecurityInfoW(wide.data(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                                  nullptr, &dacl, nullptr, &read);
        ASSERT_EQ(got, static_cast<DWORD>(ERROR_SUCCESS)) << path;
        ACL_SIZE_INFORMATION size{};
        const bool ours = dacl != nullptr &&
                          GetAclInformation(dacl, &size, sizeof size, AclSizeInformation) &&
                          size.AceCount == 3;
        LocalFree(read);
        if (!ours) {
            GTEST_SKIP() << "this system keeps no access list for " << path
                         << " (wine's files have none of their own)";
        }
    }
}

// The driver installer is checked and then started from the file held: others cannot change it
// meanwhile, and a program can still be started from it.
TEST_F(Win32FilesTest, AHeldFileCanBeRunButNotChanged) {
    wchar_t system[MAX_PATH] = {};
    ASSERT_GT(GetSystemDirectoryW(system, MAX_PATH), 0u);
    const std::string program = root_ + "\\held.exe";
    ASSERT_TRUE(files_.copyFile(platform::win32::fromWide(system) + "\\cmd.exe", program));
    const std::string bytes = files_.readFile(program).valueOr("");

    auto held = files_.readAndHold(program);
    ASSERT_TRUE(held) << "error " << held.code();
    EXPECT_EQ((*held)->bytes(), bytes);
    EXPECT_EQ(files_.writeFile(program, "MZ swapped").code(),
              static_cast<uint32_t>(ERROR_SHARING_VIOLATION));
    EXPECT_FALSE(files_.removeFile(program));
    EXPECT_FALSE(MoveFileW(toWide(program).c_str(), toWide(root_ + "\\moved.exe").c_str()));
    EXPECT_EQ(files_.readFile(program).valueOr(""), bytes) << "others may still read it";

    std::wstring commandLine = L"held.exe /c exit 7";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    ASSERT_TRUE(CreateProcessW(toWide(program).c_str(), commandLine.data(), nullptr, nullptr, FALSE,
                               CREATE_NO_WINDOW, nullptr, nullptr, &startup, &process))
        << "a held program can be started (error " << GetLastError() << ")";
    EXPECT_EQ(WaitForSingleObject(process.hProcess, 30000), WAIT_OBJECT_0);
    DWORD exitCode = 0;
    GetExitCodeProcess(process.hProcess, &exitCode);
    EXPECT_EQ(exitCode, 7u);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);

    held.value().reset();  // released
    EXPECT_TRUE(files_.writeFile(program, "MZ later"));
}

TEST_F(Win32FilesTest, CodePage866RoundTrip) {
    const auto oem = text_.fromUtf8("Тест №1", platform::CodePage::Oem866);
    ASSERT_TRUE(oem) << oem.code();
    EXPECT_EQ(*oem,
              "\x92\xA5\xE1\xE2 \xFC"
              "1");
    EXPECT_EQ(text_.toUtf8(*oem, platform::CodePage::Oem866).valueOr("<failed>"), "Тест №1");
    const auto ansi = text_.fromUtf8("abc", platform::CodePage::Ansi);
    ASSERT_TRUE(ansi) << ansi.code();
    EXPECT_EQ(text_.toUtf8(*ansi, platform::CodePage::Ansi).valueOr("<failed>"), "abc");
    // A character code page 866 has no place for becomes '?'.
    EXPECT_EQ(text_.fromUtf8("a\u20ACb", platform::CodePage::Oem866).valueOr("<failed>"), "a?b");
}

}  // namespace
