// The Win32 file, text and clock backends under wine, and the log on top of them.
#include <gtest/gtest.h>
#include <windows.h>

#include <aclapi.h>
#include <sddl.h>
#include <winioctl.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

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
        // An earlier run's folder, if any: none is as good.
        (void)files_.removeTree(root_);
        ASSERT_TRUE(files_.createDirectories(root_));
    }
    // Clean-up of a temporary folder: what is left does no harm to the next run.
    void TearDown() override { (void)files_.removeTree(root_); }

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

// The entries of an object's access list, as (SID, rights, inherited) in order; nothing when the
// list cannot be read.
struct AccessEntry {
    std::string sid;
    ACCESS_MASK rights;
    bool inherited;
    bool operator==(const AccessEntry&) const = default;
};
std::optional<std::vector<AccessEntry>> accessEntries(const std::string& path,
                                                      bool* isProtected = nullptr) {
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR read = nullptr;
    std::wstring wide = toWide(path);
    if (GetNamedSecurityInfoW(wide.data(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                              nullptr, &dacl, nullptr, &read) != ERROR_SUCCESS) {
        return std::nullopt;
    }
    std::vector<AccessEntry> entries;
    for (DWORD i = 0; dacl != nullptr && i < dacl->AceCount; ++i) {
        void* entry = nullptr;
        if (!GetAce(dacl, i, &entry)) {
            continue;
        }
        const auto* ace = static_cast<const ACCESS_ALLOWED_ACE*>(entry);
        LPWSTR sid = nullptr;
        ConvertSidToStringSidW(const_cast<DWORD*>(&ace->SidStart), &sid);
        entries.push_back({sid != nullptr ? platform::win32::fromWide(sid) : "?", ace->Mask,
                           (ace->Header.AceFlags & INHERITED_ACE) != 0});
        LocalFree(sid);
    }
    if (isProtected != nullptr) {
        SECURITY_DESCRIPTOR_CONTROL control = 0;
        DWORD revision = 0;
        *isProtected = GetSecurityDescriptorControl(read, &control, &revision) &&
                       (control & SE_DACL_PROTECTED);
    }
    LocalFree(read);
    return entries;
}

std::string describe(const std::optional<std::vector<AccessEntry>>& entries) {
    if (!entries) {
        return "(unreadable)";
    }
    std::string text;
    for (const AccessEntry& entry : *entries) {
        char rights[16];
        std::snprintf(rights, sizeof rights, "0x%lx", static_cast<unsigned long>(entry.rights));
        text += "(" + entry.sid + " " + rights + (entry.inherited ? " inherited" : "") + ")";
    }
    return text.empty() ? "(no entries)" : text;
}

// Why this system cannot show whether a folder keeps its access list, asked of the system itself
// and apart from the product: a folder is given a protected list of its own by
// SetNamedSecurityInfoW and a file is made in it; empty when both read back as Windows keeps them
// (the list, and its entries passed on to the file).
std::string whyAccessListsCannotBeChecked(const std::string& scratch) {
    if (!CreateDirectoryW(toWide(scratch).c_str(), nullptr)) {
        return "the probe's folder could not be made (error " + std::to_string(GetLastError()) +
               ")";
    }
    PSECURITY_DESCRIPTOR made = nullptr;
    ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)",
                                                         SDDL_REVISION_1, &made, nullptr);
    BOOL present = FALSE;
    BOOL defaulted = FALSE;
    PACL dacl = nullptr;
    GetSecurityDescriptorDacl(made, &present, &dacl, &defaulted);
    std::wstring wide = toWide(scratch);
    const DWORD set =
        SetNamedSecurityInfoW(wide.data(), SE_FILE_OBJECT,
                              DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                              nullptr, nullptr, dacl, nullptr);
    LocalFree(made);
    if (set != ERROR_SUCCESS) {
        return "SetNamedSecurityInfoW fails (error " + std::to_string(set) + ")";
    }
    HANDLE file = CreateFileW(toWide(scratch + "\\probe.txt").c_str(), GENERIC_WRITE, 0, nullptr,
                              CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
        CloseHandle(file);
    }
    const std::vector<AccessEntry> folderSet = {{"S-1-5-18", FILE_ALL_ACCESS, false},
                                                {"S-1-5-32-544", FILE_ALL_ACCESS, false}};
    const std::vector<AccessEntry> fileInherits = {{"S-1-5-18", FILE_ALL_ACCESS, true},
                                                   {"S-1-5-32-544", FILE_ALL_ACCESS, true}};
    const auto folderRead = accessEntries(scratch);
    const auto fileRead = accessEntries(scratch + "\\probe.txt");
    if (folderRead != folderSet) {
        return "the system keeps no access list as set: a folder given " + describe(folderSet) +
               " reads back as " + describe(folderRead) +
               " (wine derives access lists from unix modes)";
    }
    if (fileRead != fileInherits) {
        return "the system passes no inheritable entries on: a file made in a folder of " +
               describe(folderSet) + " reads back as " + describe(fileRead);
    }
    return {};
}

// Where the system keeps access lists (Windows), the folder has the descriptor from its first
// moment, and a file made in it takes it by inheritance. A list that differs fails; only a system
// that keeps no list as set (asked above, apart from the product) skips.
TEST_F(Win32FilesTest, AProtectedFolderKeepsItsDescriptorWhereTheSystemKeepsOne) {
    const std::string why = whyAccessListsCannotBeChecked(root_ + "\\probe");
    if (!why.empty()) {
        GTEST_SKIP() << why;
    }
    const std::string folder = root_ + "\\Protected";
    ASSERT_TRUE(files_.createProtectedFolder(folder));
    ASSERT_TRUE(files_.writeFile(folder + "\\Skylet.exe", "MZ"));
    const ACCESS_MASK readAndRun = FILE_GENERIC_READ | FILE_GENERIC_EXECUTE;
    bool isProtected = false;
    const auto folderRead = accessEntries(folder, &isProtected);
    const std::vector<AccessEntry> folderExpected = {{"S-1-5-18", FILE_ALL_ACCESS, false},
                                                     {"S-1-5-32-544", FILE_ALL_ACCESS, false},
                                                     {"S-1-5-32-545", readAndRun, false}};
    EXPECT_EQ(folderRead, folderExpected) << describe(folderRead);
    EXPECT_TRUE(isProtected) << "the folder's list inherits nothing from its parent";
    const auto fileRead = accessEntries(folder + "\\Skylet.exe");
    const std::vector<AccessEntry> fileExpected = {{"S-1-5-18", FILE_ALL_ACCESS, true},
                                                   {"S-1-5-32-544", FILE_ALL_ACCESS, true},
                                                   {"S-1-5-32-545", readAndRun, true}};
    EXPECT_EQ(fileRead, fileExpected) << describe(fileRead);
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

// ---- Links the tests plant, where this system makes them ----

// A junction at `link` (a new empty folder made a mount point) to the folder `target`. Empty when
// made; otherwise why this system makes none.
std::string makeJunction(const std::string& link, const std::string& target) {
    if (!CreateDirectoryW(toWide(link).c_str(), nullptr)) {
        return "the junction's folder could not be made (error " + std::to_string(GetLastError()) +
               ")";
    }
    HANDLE folder = CreateFileW(toWide(link).c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (folder == INVALID_HANDLE_VALUE) {
        return "the junction's folder could not be opened (error " +
               std::to_string(GetLastError()) + ")";
    }
    const std::wstring substitute = L"\\??\\" + toWide(target);
    const std::wstring print = toWide(target);
    // REPARSE_DATA_BUFFER of a mount point: tag, length, reserved, four offsets and lengths, then
    // the substitute and print names, each ending in a null.
    std::vector<char> buffer(8 + 8 + (substitute.size() + print.size() + 2) * sizeof(wchar_t));
    auto put16 = [&](size_t at, size_t value) {
        const auto v = static_cast<uint16_t>(value);
        std::memcpy(buffer.data() + at, &v, sizeof v);
    };
    const uint32_t tag = IO_REPARSE_TAG_MOUNT_POINT;
    std::memcpy(buffer.data(), &tag, sizeof tag);
    put16(4, buffer.size() - 8);
    put16(8, 0);
    put16(10, substitute.size() * sizeof(wchar_t));
    put16(12, (substitute.size() + 1) * sizeof(wchar_t));
    put16(14, print.size() * sizeof(wchar_t));
    std::memcpy(buffer.data() + 16, substitute.c_str(), (substitute.size() + 1) * sizeof(wchar_t));
    std::memcpy(buffer.data() + 16 + (substitute.size() + 1) * sizeof(wchar_t), print.c_str(),
                (print.size() + 1) * sizeof(wchar_t));
    DWORD returned = 0;
    const BOOL set =
        DeviceIoControl(folder, FSCTL_SET_REPARSE_POINT, buffer.data(),
                        static_cast<DWORD>(buffer.size()), nullptr, 0, &returned, nullptr);
    const DWORD error = set ? 0 : GetLastError();
    CloseHandle(folder);
    if (!set) {
        RemoveDirectoryW(toWide(link).c_str());
        return "this system makes no junction: FSCTL_SET_REPARSE_POINT fails with error " +
               std::to_string(error);
    }
    return {};
}

// A symbolic link at `link` to `target` (a folder when `folder`). Empty when made; otherwise why
// this system makes none.
std::string makeSymbolicLink(const std::string& link, const std::string& target, bool folder) {
    const DWORD unprivileged = 0x2;  // SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE
    if (!CreateSymbolicLinkW(toWide(link).c_str(), toWide(target).c_str(),
                             (folder ? SYMBOLIC_LINK_FLAG_DIRECTORY : 0) | unprivileged)) {
        return "this system makes no symbolic link: CreateSymbolicLinkW fails with error " +
               std::to_string(GetLastError());
    }
    const DWORD attributes = GetFileAttributesW(toWide(link).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        return "this system makes no symbolic link: CreateSymbolicLinkW reports success and "
               "makes nothing (wine 8)";
    }
    if (!(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
        return "this system's symbolic link is no reparse point (attributes " +
               std::to_string(attributes) + ")";
    }
    return {};
}

std::string readAll(const std::string& path) {
    platform::Win32Files files;
    return files.readFile(path).valueOr("<gone>");
}

// The seam between listing a folder and opening its entries, where a standard user racing the
// elevated installer (an opportunistic lock makes the timing reliable) swaps what was listed.
class SwappingFiles : public platform::Win32Files {
public:
    // Runs `swap` once, when the walk has listed the folder whose path ends with `tail`.
    SwappingFiles(std::string tail, std::function<void()> swap)
        : tail_(std::move(tail)), swap_(std::move(swap)) {}
    bool swapped() const { return swapped_; }

protected:
    void afterListing(const std::string& folder) override {
        if (!swapped_ && winetest::endsWithNoCase(folder, tail_)) {
            swapped_ = true;
            swap_();
        }
    }

private:
    std::string tail_;
    std::function<void()> swap_;
    bool swapped_ = false;
};

class Win32RemoveTreeTest : public Win32FilesTest {
protected:
    void SetUp() override {
        Win32FilesTest::SetUp();
        outside_ = root_ + "\\outside";
        work_ = root_ + "\\work";
        aside_ = root_ + "\\aside";
        ASSERT_TRUE(files_.createDirectories(outside_ + "\\inner"));
        ASSERT_TRUE(files_.writeFile(outside_ + "\\keep.txt", "keep"));
        ASSERT_TRUE(files_.writeFile(outside_ + "\\inner\\keep2.txt", "keep"));
    }
    void makeWork() {
        ASSERT_TRUE(files_.createDirectories(work_ + "\\sub\\deeper"));
        ASSERT_TRUE(files_.writeFile(work_ + "\\own.txt", "own"));
        ASSERT_TRUE(files_.writeFile(work_ + "\\sub\\own3.txt", "own"));
        ASSERT_TRUE(files_.writeFile(work_ + "\\sub\\deeper\\own2.txt", "own"));
    }
    bool outsideIntact() const {
        return readAll(outside_ + "\\keep.txt") == "keep" &&
               readAll(outside_ + "\\inner\\keep2.txt") == "keep";
    }
    void clean() {
        RemoveDirectoryW(toWide(work_).c_str());  // a junction or link left at the path
        (void)files_.removeTree(work_);
        (void)files_.removeTree(aside_);
    }
    std::string outside_;
    std::string work_;
    std::string aside_;
};

// Why a file marked for deletion through its handle stays when its folder was moved after it
// was opened, asked of the system apart from the product; empty when it goes, as on Windows
// (the file object is deleted, whatever its path by then).
std::string whyAMovedFolderKeepsAFileDeletedByHandle(const std::string& scratch) {
    const std::wstring folder = toWide(scratch);
    const std::wstring moved = toWide(scratch + "-moved");
    CreateDirectoryW(folder.c_str(), nullptr);
    HANDLE file = CreateFileW((folder + L"\\probe.txt").c_str(), DELETE | GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return "the probe's file could not be made (error " + std::to_string(GetLastError()) + ")";
    }
    const bool movedOk = MoveFileW(folder.c_str(), moved.c_str());
    FILE_DISPOSITION_INFO disposition{TRUE};
    const bool marked =
        SetFileInformationByHandle(file, FileDispositionInfo, &disposition, sizeof disposition);
    CloseHandle(file);
    const bool stays =
        GetFileAttributesW((moved + L"\\probe.txt").c_str()) != INVALID_FILE_ATTRIBUTES;
    DeleteFileW((moved + L"\\probe.txt").c_str());
    RemoveDirectoryW(moved.c_str());
    RemoveDirectoryW(folder.c_str());
    if (!movedOk || !marked) {
        return "the probe could not move the folder or mark the file";
    }
    return stays ? "a file marked for deletion through its handle stays once its folder was "
                   "moved (wine 8 deletes by the path it was opened with, which the move made "
                   "stale)"
                 : "";
}

// What wine can make of the swaps: folders moved and made, files. The folder being walked is
// moved away and another put at its path: a walk by path would now delete in the other one (as in
// whatever a junction at the path points to); a walk by handle goes on in the folder it holds.
TEST_F(Win32RemoveTreeTest, TheWalkNeverReachesWhatIsSwappedInAfterTheListing) {
    const std::string theirs = work_ + "\\sub\\own3.txt";  // the name the walk listed
    const std::string whyMovedStays = whyAMovedFolderKeepsAFileDeletedByHandle(root_ + "\\probe");
    struct Row {
        const char* name;
        const char* listed;  // the folder after whose listing the swap happens
        std::function<void()> swap;
        std::function<bool()> untouched;  // what the walk must not have reached
        std::function<bool()> gone;       // what the walk must have deleted
        bool movesAFolderItHolds;
    };
    const Row rows[] = {
        {"the folder being walked moved away and another put at its path", "work\\sub",
         [&] {
             ASSERT_TRUE(MoveFileW(toWide(work_).c_str(), toWide(aside_).c_str()));
             ASSERT_TRUE(files_.createDirectories(work_ + "\\sub"));
             ASSERT_TRUE(files_.writeFile(theirs, "theirs"));
         },
         [&] { return readAll(theirs) == "theirs"; }, [&] { return !files_.exists(aside_); }, true},
        {"a listed folder moved away and a file put in its place", "work",
         [&] {
             ASSERT_TRUE(MoveFileW(toWide(work_ + "\\sub").c_str(), toWide(aside_).c_str()));
             ASSERT_TRUE(files_.writeFile(work_ + "\\sub", "swapped"));
         },
         [&] { return readAll(aside_ + "\\own3.txt") == "own"; },
         [&] { return !files_.exists(work_); }, false},
        {"a listed folder removed", "work",
         [&] { ASSERT_TRUE(files_.removeTree(work_ + "\\sub")); }, [] { return true; },
         [&] { return !files_.exists(work_); }, false},
    };
    std::string notChecked;
    for (const Row& row : rows) {
        makeWork();
        SwappingFiles files(row.listed, row.swap);
        const platform::Status removed = files.removeTree(work_);
        EXPECT_TRUE(files.swapped())
            << row.name << ": the walk never stood between a listing and its opening";
        EXPECT_TRUE(row.untouched()) << row.name;
        EXPECT_TRUE(outsideIntact()) << row.name;
        if (row.movesAFolderItHolds && !whyMovedStays.empty()) {
            // What the walk held is not deleted here, for the system's reason; that it reached
            // nothing else is checked above.
            notChecked += std::string(notChecked.empty() ? "" : "; ") + row.name +
                          ": that the folder moved away is deleted (" + whyMovedStays + ")";
        } else {
            EXPECT_TRUE(removed) << row.name << ": error " << removed.code();
            EXPECT_TRUE(row.gone()) << row.name;
        }
        clean();
    }
    if (!notChecked.empty()) {
        GTEST_SKIP() << "not checked: " << notChecked;
    }
}

// The swaps of the attack itself: a listed folder replaced by a junction or a symbolic link to a
// folder outside, which the walk must delete as the link.
TEST_F(Win32RemoveTreeTest, AFolderSwappedForALinkAfterTheListingGoesAsTheLink) {
    struct Row {
        const char* name;
        std::function<std::string(const std::string& link, const std::string& target)> make;
    };
    const Row rows[] = {
        {"junction", makeJunction},
        {"symbolic link",
         [](const std::string& link, const std::string& target) {
             return makeSymbolicLink(link, target, true);
         }},
    };
    std::string notMade;
    for (const Row& row : rows) {
        const std::string probe = root_ + "\\probe-" + row.name;
        const std::string why = row.make(probe, outside_);
        RemoveDirectoryW(toWide(probe).c_str());
        if (!why.empty()) {
            notMade += std::string(notMade.empty() ? "" : "; ") + row.name + ": " + why;
            continue;
        }
        makeWork();
        std::string failedSwap;
        SwappingFiles files("work", [&] {
            if (!MoveFileW(toWide(work_ + "\\sub").c_str(), toWide(aside_).c_str())) {
                failedSwap = "move failed";
                return;
            }
            failedSwap = row.make(work_ + "\\sub", outside_);
        });
        const platform::Status removed = files.removeTree(work_);
        EXPECT_TRUE(files.swapped()) << row.name;
        EXPECT_EQ(failedSwap, "") << row.name;
        EXPECT_TRUE(removed) << row.name << ": error " << removed.code();
        EXPECT_FALSE(files_.exists(work_)) << row.name;
        EXPECT_TRUE(outsideIntact()) << row.name;
        clean();
    }
    if (!notMade.empty()) {
        GTEST_SKIP() << "not run: " << notMade;
    }
}

// A file with a second name outside the tree (a hard link, which wine makes): the name in the
// tree goes, the file keeps its content and its read-only attribute.
TEST_F(Win32RemoveTreeTest, ASecondNameGoesAndTheFileStaysAsItWas) {
    makeWork();
    const std::wstring kept = toWide(outside_ + "\\keep.txt");
    ASSERT_TRUE(
        CreateHardLinkW(toWide(work_ + "\\sub\\second-name.txt").c_str(), kept.c_str(), nullptr))
        << GetLastError();
    ASSERT_TRUE(SetFileAttributesW(kept.c_str(), FILE_ATTRIBUTE_READONLY));
    const platform::Status removed = files_.removeTree(work_);
    EXPECT_TRUE(removed) << "error " << removed.code();
    EXPECT_FALSE(files_.exists(work_));
    EXPECT_TRUE(outsideIntact());
    const DWORD attributes = GetFileAttributesW(kept.c_str());
    EXPECT_NE(attributes, INVALID_FILE_ATTRIBUTES);
    EXPECT_TRUE(attributes & FILE_ATTRIBUTE_READONLY) << attributes;
    SetFileAttributesW(kept.c_str(), FILE_ATTRIBUTE_NORMAL);
}

// ---- The log in a folder others may write ----

class Win32LogPlaceTest : public Win32FilesTest {
protected:
    void SetUp() override {
        Win32FilesTest::SetUp();
        downloads_ = root_ + "\\Downloads";
        system_ = root_ + "\\System32";
        ASSERT_TRUE(files_.createDirectories(downloads_));
        ASSERT_TRUE(files_.createDirectories(system_));
        ASSERT_TRUE(files_.writeFile(system_ + "\\config.ini", "system"));
    }
    // Opens the log at path as the installer does and writes to it; checks what it must not
    // reach. Gives whether it opened.
    bool openAndWrite(const std::string& path, const std::string& where) {
        TLogFile log(files_, clock_, text_);
        const bool opened = log.open(path);
        log.writeOpeningBanner();
        log.writeLine("Проверка RRAS:");
        log.close();
        EXPECT_EQ(readAll(system_ + "\\config.ini"), "system") << where;
        EXPECT_FALSE(files_.exists(system_ + "\\Velmora Installer.log")) << where;
        return opened;
    }
    std::string downloads_;
    std::string system_;
};

// What wine makes: a plain file, none, a hard link. The hard link is refused by the open and by
// the upload's read: the elevated append would write into the other name's file, the upload send
// it.
TEST_F(Win32LogPlaceTest, TheLogIsOpenedOnlyAsAFileOfItsOwn) {
    const std::string log = downloads_ + "\\Velmora Installer.log";
    struct Row {
        const char* name;
        std::function<void()> plant;
        bool opens;
    };
    const Row rows[] = {
        {"a plain file", [&] { ASSERT_TRUE(files_.writeFile(log, "old\r\n")); }, true},
        {"missing", [] {}, true},
        {"a hard link to a system file",
         [&] {
             ASSERT_TRUE(CreateHardLinkW(toWide(log).c_str(),
                                         toWide(system_ + "\\config.ini").c_str(), nullptr))
                 << GetLastError();
         },
         false},
    };
    for (const Row& row : rows) {
        row.plant();
        const bool existed = files_.exists(log);
        const auto read = files_.readUnredirected(log);
        EXPECT_EQ(read.ok(), row.opens && existed) << row.name << ": error " << read.code();
        if (!row.opens) {
            EXPECT_EQ(read.code(), static_cast<uint32_t>(ERROR_ACCESS_DENIED)) << row.name;
        }
        EXPECT_EQ(openAndWrite(log, row.name), row.opens) << row.name;
        if (row.opens) {
            EXPECT_NE(readAll(log).find(": Проверка RRAS:"), std::string::npos) << row.name;
        }
        DeleteFileW(toWide(log).c_str());
    }
}

// What wine 8 does not make (say so when skipping): a symbolic link in the log's place, a
// junction in its place, and its folder a junction (the junction in the path, with an
// object-manager link behind it on Windows). Where they are made, each is refused.
TEST_F(Win32LogPlaceTest, ALogThatIsALinkOrBehindAJunctionIsNotOpened) {
    const std::string log = downloads_ + "\\Velmora Installer.log";
    struct Row {
        const char* name;
        std::function<std::string()> plant;  // empty when planted
        std::string path;
    };
    const Row rows[] = {
        {"a symbolic link to a system file",
         [&] { return makeSymbolicLink(log, system_ + "\\config.ini", false); }, log},
        {"a symbolic link to a file not there yet",
         [&] { return makeSymbolicLink(log, system_ + "\\Velmora Installer.log", false); }, log},
        {"a junction to a system folder", [&] { return makeJunction(log, system_); }, log},
        {"its folder a junction to a system folder",
         [&] { return makeJunction(root_ + "\\Desktop", system_); },
         root_ + "\\Desktop\\Velmora Installer.log"},
    };
    std::string notMade;
    for (const Row& row : rows) {
        const std::string why = row.plant();
        if (!why.empty()) {
            notMade += std::string(notMade.empty() ? "" : "; ") + row.name + ": " + why;
            continue;
        }
        EXPECT_EQ(files_.readUnredirected(row.path).code(),
                  static_cast<uint32_t>(ERROR_ACCESS_DENIED))
            << row.name;
        EXPECT_FALSE(openAndWrite(row.path, row.name)) << row.name;
        DeleteFileW(toWide(log).c_str());
        RemoveDirectoryW(toWide(log).c_str());
        RemoveDirectoryW(toWide(root_ + "\\Desktop").c_str());
    }
    if (!notMade.empty()) {
        GTEST_SKIP() << "not run: " << notMade;
    }
}

}  // namespace
