// The built installer under wine: its resources, and what start-up leaves on disk.
#include <gtest/gtest.h>
#include <shlobj.h>
#include <windows.h>

#include <sddl.h>

#include <string>

#include "installer/app/win32/single_instance.h"
#include "platform/win32/win32_files.h"
#include "platform/zip/zip_reader.h"
#include "tests/wine/wine_links.h"
#include "tests/wine/wine_test_util.h"

namespace {

using platform::win32::toWide;

std::string installerPath() {
    return winetest::ownFolder() + "\\..\\VelmoraInstaller.exe";
}

// The current user's roaming application-data folder, as it is now (SHGFP_TYPE_CURRENT); the tests
// treat its Velmora subfolder as the installer's work folder.
std::string appDataFolder() {
    wchar_t path[MAX_PATH] = {};
    SHGetFolderPathW(nullptr, CSIDL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, path);
    return platform::win32::fromWide(path);
}

// Runs the installer with the given current folder; its exit code, or -1 when it did not end.
long runInstaller(const std::string& currentFolder, const std::string& arguments) {
    // The installer path is quoted so that a space in it does not split the command line.
    // CreateProcessW may write into this buffer, so the line is kept in a non-const wstring and
    // passed by data().
    std::wstring commandLine = L"\"" + toWide(installerPath()) + L"\" " + toWide(arguments);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    // A null environment makes the child inherit this process's environment, so a
    // VELMORA_STARTUP_ONLY set by a test reaches the installer. The current folder given here
    // decides where the installer writes its log.
    if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                        toWide(currentFolder).c_str(), &startup, &process)) {
        // A start that fails gives -2, distinct from the -1 of a run that did not end, so a failed
        // expectation shows which of the two happened.
        return -2;
    }
    // Only the process handle is needed, for the wait and the exit code, so the thread handle is
    // closed at once.
    CloseHandle(process.hThread);
    long result = -1;
    // Waits up to 120000 ms, that is two minutes. Past that the installer is terminated, and the
    // result stays -1 rather than the 1 passed to TerminateProcess.
    if (WaitForSingleObject(process.hProcess, 120000) == WAIT_OBJECT_0) {
        DWORD code = 0;
        GetExitCodeProcess(process.hProcess, &code);
        result = static_cast<long>(code);
    } else {
        TerminateProcess(process.hProcess, 1);
    }
    CloseHandle(process.hProcess);
    return result;
}

// Returns the raw bytes of resource type 24 (RT_MANIFEST) with id 1. It returns an empty string
// when the file cannot be loaded or has no such resource, which the manifest test asserts against.
std::string manifestOf(const std::string& exe) {
    // LOAD_LIBRARY_AS_DATAFILE maps the file for its resources only, so none of the installer's
    // code runs.
    HMODULE module = LoadLibraryExW(toWide(exe).c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    if (!module) {
        return {};
    }
    std::string text;
    if (HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24))) {
        if (HGLOBAL loaded = LoadResource(module, found)) {
            // LockResource points into the loaded module, so the bytes are copied into text before
            // FreeLibrary unmaps it.
            text.assign(static_cast<const char*>(LockResource(loaded)),
                        SizeofResource(module, found));
        }
    }
    FreeLibrary(module);
    return text;
}

TEST(InstallerExecutable, CarriesManifestVersionAndPayload) {
    const std::string exe = installerPath();
    const std::string manifest = manifestOf(exe);
    ASSERT_FALSE(manifest.empty()) << exe;
    // Each fragment is searched for verbatim, with its exact quoting and spacing, so a manifest
    // with the same settings in another layout fails here.
    for (const char* wanted :
         {"level=\"requireAdministrator\" uiAccess=\"false\"", "<dpiAware>True/PM</dpiAware>",
          "name=\"Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\"",
          "{e2011457-1546-43c5-a5fe-008deee3d3f0}", "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"}) {
        EXPECT_NE(manifest.find(wanted), std::string::npos) << wanted;
    }

    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(toWide(exe).c_str(), &ignored);
    ASSERT_GT(size, 0u);
    std::string block(size, '\0');
    ASSERT_TRUE(GetFileVersionInfoW(toWide(exe).c_str(), 0, size, block.data()));
    VS_FIXEDFILEINFO* info = nullptr;
    UINT length = 0;
    // The root query "\\" yields the VS_FIXEDFILEINFO inside block, so info is valid only while
    // block lives.
    ASSERT_TRUE(VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&info), &length));
    EXPECT_EQ(info->dwFileVersionMS, (1u << 16) | 7u);
    EXPECT_EQ(info->dwFileVersionLS, (28u << 16) | 0u);

    HMODULE module = LoadLibraryExW(toWide(exe).c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(module, nullptr);
    // Type 10 is RT_RCDATA: the payload must be a raw-data resource named INSTALL_PACKAGES.
    EXPECT_NE(FindResourceW(module, L"INSTALL_PACKAGES", MAKEINTRESOURCEW(10)), nullptr);
    FreeLibrary(module);
}

TEST(InstallerStartup, UnpacksThePayloadAndWritesTheLogInTheCurrentFolder) {
    // The installer stops after start-up, before its window: what start-up leaves stays to see.
    SetEnvironmentVariableW(L"VELMORA_STARTUP_ONLY", L"1");
    platform::Win32Files files;
    // The work folder is the real application-data one, shared with the other start-up tests, so
    // leftovers of earlier runs may be in it. The checks below name single entries rather than
    // list it.
    const std::string work = appDataFolder() + "\\Velmora";
    const std::string cwd = winetest::tempFolder() + "\\velmora-start-" + winetest::uniqueSuffix();
    ASSERT_TRUE(files.createDirectories(cwd));
    // What a run that did not close normally leaves behind.
    ASSERT_TRUE(files.createDirectories(work + "\\Setup\\BIOS"));
    ASSERT_TRUE(files.writeFile(work + "\\Setup\\stale.txt", "old"));
    ASSERT_TRUE(files.writeFile(work + "\\Setup\\BIOS\\old.bin", "old"));
    ASSERT_TRUE(files.writeFile(work + "\\keep.txt", "kept"));

    // Only this first start gets "-dev". The second start below has no arguments, and both must
    // end with 0.
    EXPECT_EQ(runInstaller(cwd, "-dev"), 0);

    // Setup is emptied as a whole, including its BIOS subfolder, while keep.txt at the top of the
    // work folder keeps its content.
    EXPECT_FALSE(files.exists(work + "\\Setup\\stale.txt")) << "stale Setup folder not removed";
    EXPECT_FALSE(files.exists(work + "\\Setup\\BIOS\\old.bin"));
    EXPECT_EQ(files.readFile(work + "\\keep.txt").valueOr(""), "kept");
    for (const char* name :
         {"Setup\\PortRelay.zip", "Setup\\Skylet.zip", "Setup\\serbox.zip", "Setup\\NvBackup.exe",
          "Setup\\BIOS\\Zentor2F_565.1.0.bin", "Setup\\BIOS\\FM16_665.4.32.bin",
          "Setup\\stm32\\version.txt", "Pictures\\Error.png", "Pictures\\393216.png",
          "Fonts\\Roboto-Regular.ttf"}) {
        EXPECT_TRUE(files.exists(work + "\\" + name)) << name;
    }
    // Packages.zip must not be left at the top of the work folder once the members above are in
    // place.
    EXPECT_FALSE(files.exists(work + "\\Packages.zip"));
    EXPECT_FALSE(files.exists(cwd + "\\libeay32.dll")) << "no DLL is placed in the current folder";

    const std::string log = files.readFile(cwd + "\\Velmora Installer.log").valueOr("");
    // The smallest log that holds one banner is 2 bytes for the leading CRLF, 4 for "--- ", 19 in
    // between, and 24 for " START APPLICATION ---" with its CRLF. This is checked first so that
    // the substr below has its six bytes.
    ASSERT_GE(log.size(), 2u + 4 + 19 + 24);
    EXPECT_EQ(log.substr(0, 6), "\r\n--- ");
    EXPECT_NE(log.find(" START APPLICATION ---\r\n\r\n"), std::string::npos) << log;

    // A second start from the same folder appends a second banner.
    EXPECT_EQ(runInstaller(cwd, ""), 0);
    const std::string twice = files.readFile(cwd + "\\Velmora Installer.log").valueOr("");
    // The search starts at the first run's length, so it finds only a banner that lies after the
    // first run's text.
    EXPECT_NE(twice.find("START APPLICATION", log.size()), std::string::npos);
    (void)files.removeTree(cwd);
    // Cleared so that tests run later in this process start the installer fully.
    SetEnvironmentVariableW(L"VELMORA_STARTUP_ONLY", nullptr);
}

// What a user may plant in the work folder before the run, where start-up writes the payload.
struct PlantedLink {
    const char* name;
    const char* at;  // below the work folder
    enum Kind { Hard, Symbolic, Junction } kind;
};

class InstallerStartupLinks : public ::testing::TestWithParam<PlantedLink> {};

// The payload replaces the link, and what it led to, or shared its bytes with, stays as it was.
TEST_P(InstallerStartupLinks, ArePlacedByThePayloadNotWrittenThrough) {
    const PlantedLink& row = GetParam();
    platform::Win32Files files;
    const std::string work = appDataFolder() + "\\Velmora";
    const std::string cwd = winetest::tempFolder() + "\\velmora-links-" + winetest::uniqueSuffix();
    const std::string theirs = cwd + "\\theirs";
    const std::string theirsFile = theirs + "\\theirs.png";
    const std::string at = work + "\\" + row.at;
    (void)files.removeTree(work);
    // Creates the parent of at. For "Pictures\Error.png" that is work\Pictures; for the junction
    // row "Pictures" it is the work folder itself, so the junction takes the name Pictures.
    ASSERT_TRUE(files.createDirectories(at.substr(0, at.rfind('\\'))));
    ASSERT_TRUE(files.createDirectories(theirs));
    ASSERT_TRUE(files.writeFile(theirsFile, "theirs"));
    // The hard and symbolic links lead to theirs.png, and the junction leads to the theirs folder.
    // Each helper returns an empty string when the link is made, and otherwise the reason used for
    // the skip.
    const std::string skip = row.kind == PlantedLink::Hard ? winetest::plantHardLink(at, theirsFile)
                             : row.kind == PlantedLink::Symbolic
                                 ? winetest::plantSymbolicLink(at, theirsFile, false)
                                 : winetest::plantJunction(at, theirs);
    if (!skip.empty()) {
        (void)files.removeTree(cwd);
        GTEST_SKIP() << skip;
    }
    // Set only after planting, so that a skip leaves it unset, and cleared straight after the run,
    // before any assertion can end the test early.
    SetEnvironmentVariableW(L"VELMORA_STARTUP_ONLY", L"1");

    EXPECT_EQ(runInstaller(cwd, ""), 0);

    SetEnvironmentVariableW(L"VELMORA_STARTUP_ONLY", nullptr);
    // A hard link shares these bytes, so writing through it would have changed this file too.
    EXPECT_EQ(files.readFile(theirsFile).valueOr("<unreadable>"), "theirs");
    const auto listed = files.list(theirs);
    ASSERT_TRUE(listed);
    // One entry in theirs means that nothing landed in the folder the junction or symbolic link
    // leads to.
    EXPECT_EQ(listed->size(), 1u) << "the payload went into " << theirs;
    // The planted link is gone: start-up put a real file or folder in its place.
    EXPECT_FALSE(files.isLink(at));
    auto payload = platform::zip::ZipReader::open(winetest::installerPayload());
    ASSERT_TRUE(payload);
    for (const char* member : {"Pictures/Error.png", "Fonts/Roboto-Regular.ttf"}) {
        std::string path = work + "\\" + member;
        // Zip members use '/' and the work folder uses '\'. Each member here has a single slash,
        // so replacing the first '/' found gives the Windows path.
        path.replace(path.find('/'), 1, "\\");
        EXPECT_EQ(files.readFile(path).valueOr("<unreadable>"), payload->read(member).value())
            << member;
    }
    (void)files.removeTree(cwd);
}

// The lambda names each instance after its row, so the row names must stay unique and made of
// letters and digits only, as gtest requires of test names.
INSTANTIATE_TEST_SUITE_P(
    Table, InstallerStartupLinks,
    ::testing::Values(
        PlantedLink{"HardLinkForAPicture", "Pictures\\Error.png", PlantedLink::Hard},
        PlantedLink{"HardLinkForAFont", "Fonts\\Roboto-Regular.ttf", PlantedLink::Hard},
        PlantedLink{"SymbolicLinkForAPicture", "Pictures\\Error.png", PlantedLink::Symbolic},
        PlantedLink{"JunctionForThePictures", "Pictures", PlantedLink::Junction}),
    [](const ::testing::TestParamInfo<PlantedLink>& info) { return std::string(info.param.name); });

// While another installer runs (here: the test holding the single-instance guard as an installer
// does), a second one touches nothing: no log, no work folder change; unattended it ends with 16.
TEST(InstallerStartup, ASecondInstanceTouchesNothingAndEndsWithSixteen) {
    // running lives until the end of the test, so the guard is held throughout. first() shows this
    // process got the guard, and foreignHolder() false shows no other program holds it.
    const SingleInstance running;
    ASSERT_TRUE(running.first());
    ASSERT_FALSE(running.foreignHolder());
    platform::Win32Files files;
    const std::string cwd = winetest::tempFolder() + "\\velmora-second-" + winetest::uniqueSuffix();
    ASSERT_TRUE(files.createDirectories(cwd));

    EXPECT_EQ(runInstaller(cwd, "-silent"), 16);
    EXPECT_FALSE(files.exists(cwd + "\\Velmora Installer.log"));

    (void)files.removeTree(cwd);
}

// The string form of the test's own user, who is no installer.
std::wstring ownUserSid() {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
        return {};
    }
    // A 256-byte buffer is taken for TOKEN_USER and the SID it points to. When that is too small,
    // GetTokenInformation fails and an empty string comes back, which the caller asserts against.
    BYTE buffer[256];
    DWORD size = 0;
    std::wstring text;
    if (GetTokenInformation(token, TokenUser, buffer, sizeof(buffer), &size)) {
        LPWSTR sid = nullptr;
        if (ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid, &sid)) {
            text = sid;
            // ConvertSidToStringSidW allocates the string with LocalAlloc, so it is freed with
            // LocalFree once it has been copied.
            LocalFree(sid);
        }
    }
    CloseHandle(token);
    return text;
}

// A program that is no installer holds the single-instance name first (wine has no private
// namespaces, so the installer uses the global name there): the installer still starts, and its
// log says that a second installer will not find it.
TEST(InstallerStartup, ANameTakenByAnotherProgramDoesNotKeepTheInstallerFromStarting) {
    // The user's SID becomes the owner of each mutex, so the object is this user's whatever its
    // access list grants.
    const std::wstring user = ownUserSid();
    ASSERT_FALSE(user.empty());
    const struct {
        const char* name;
        const wchar_t* descriptor;  // after the owner; none: an event in place of a mutex
    } rows[] = {
        {"a mutex open to everyone", L"D:(A;;GA;;;WD)"},
        {"a mutex that refuses everyone", L"D:P"},
        {"an event of that name", nullptr},
    };
    SetEnvironmentVariableW(L"VELMORA_STARTUP_ONLY", L"1");
    platform::Win32Files files;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // The installer's guard name in its global form; each row takes this name before the
        // installer starts.
        const wchar_t* const name = L"Global\\VelmoraInstaller.SingleInstance";
        HANDLE taken = nullptr;
        if (row.descriptor) {
            PSECURITY_DESCRIPTOR descriptor = nullptr;
            // The owner part and the row's DACL are joined into one SDDL string; "D:P" is a
            // protected, empty DACL that grants no access to anyone.
            const std::wstring text = L"O:" + user + row.descriptor;
            ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(
                text.c_str(), SDDL_REVISION_1, &descriptor, nullptr));
            SECURITY_ATTRIBUTES attributes{sizeof(attributes), descriptor, FALSE};
            // bInitialOwner TRUE makes this thread own the mutex at once, so the name is held and
            // not merely present.
            taken = CreateMutexW(&attributes, TRUE, name);
            // The descriptor is read only while the mutex is created, so it is freed right after.
            LocalFree(descriptor);
        } else {
            // A manual-reset, unsignalled event takes the same name, so the name exists as an
            // object of another type than a mutex.
            taken = CreateEventW(nullptr, TRUE, FALSE, name);
        }
        ASSERT_NE(taken, nullptr);
        const std::string cwd =
            winetest::tempFolder() + "\\velmora-taken-" + winetest::uniqueSuffix();
        ASSERT_TRUE(files.createDirectories(cwd));

        // In every row the installer must still run to the end and exit with 0, although the name
        // was already taken.
        EXPECT_EQ(runInstaller(cwd, "-silent"), 0);
        const std::string log = files.readFile(cwd + "\\Velmora Installer.log").valueOr("");
        EXPECT_NE(log.find("занято другой программой"), std::string::npos) << log;

        // Closed before the next row, so that row can create the name anew.
        CloseHandle(taken);
        (void)files.removeTree(cwd);
    }
    SetEnvironmentVariableW(L"VELMORA_STARTUP_ONLY", nullptr);
}

}  // namespace
