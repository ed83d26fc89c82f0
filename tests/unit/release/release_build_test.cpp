// Static checks of the release deliverables, the i686 build: they run on every machine, also on
// those whose wine cannot execute 32-bit programs. The build directory is build/win32 of the
// source tree, or VELMORA_RELEASE_BUILD_DIR. Without a build the checks skip, unless
// VELMORA_REQUIRE_RELEASE_BUILD=1 (the test command sets it) makes a missing build a failure.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>

#include "tests/support/pe_image.h"
#include "velmora_test_paths.h"

namespace {

std::string releaseDir() {
    const char* dir = std::getenv("VELMORA_RELEASE_BUILD_DIR");
    return dir ? dir : VELMORA_SOURCE_DIR "/build/win32";
}

std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// The text as the UTF-16LE bytes a version resource stores it in.
std::string utf16(const std::string& ascii) {
    std::string out;
    for (char c : ascii) {
        out += c;
        out += '\0';
    }
    return out;
}

struct Deliverable {
    const char* path;  // relative to the build directory
    uint16_t subsystem;
    const char* name;  // of the test case
};

class ReleaseBuild : public ::testing::TestWithParam<Deliverable> {
protected:
    void SetUp() override {
        const std::string path = releaseDir() + "/" + GetParam().path;
        if (!std::filesystem::exists(path)) {
            const char* require = std::getenv("VELMORA_REQUIRE_RELEASE_BUILD");
            if (require && std::string(require) == "1") {
                FAIL() << "no release build at " << path;
            }
            GTEST_SKIP() << "no release build at " << path << " (cmake --preset win32)";
        }
        image_ = PeImage::load(path);
        ASSERT_TRUE(image_) << path << " is not a readable PE file";
    }
    std::optional<PeImage> image_;
};

TEST_P(ReleaseBuild, IsA32BitWindowsProgramOfItsKind) {
    EXPECT_FALSE(image_->pe32Plus) << "PE32+ (64-bit) instead of PE32";
    EXPECT_EQ(image_->machine, PeImage::kMachineI386);
    EXPECT_EQ(image_->subsystem, GetParam().subsystem);
}

// Statically linked: nothing but Windows' own DLLs, so the one file runs alone on any cash-desk PC
// (no libstdc++, libgcc, winpthread or zlib DLL beside it).
TEST_P(ReleaseBuild, LoadsOnlyWindowsOwnDlls) {
    static const std::set<std::string> windowsDlls = {
        "advapi32.dll", "bcrypt.dll",  "comctl32.dll", "comdlg32.dll", "crypt32.dll",
        "gdi32.dll",    "gdiplus.dll", "iphlpapi.dll", "kernel32.dll", "msvcrt.dll",
        "ntdll.dll",    "ole32.dll",   "oleaut32.dll", "shell32.dll",  "shlwapi.dll",
        "user32.dll",   "uxtheme.dll", "version.dll",  "winhttp.dll",  "ws2_32.dll"};
    ASSERT_FALSE(image_->imports.empty());
    std::vector<std::string> all = image_->imports;
    all.insert(all.end(), image_->delayImports.begin(), image_->delayImports.end());
    for (const std::string& dll : all) {
        EXPECT_TRUE(windowsDlls.count(lower(dll))) << dll << " is not a Windows DLL";
    }
}

// Windows resolves the import table before the program runs, and looks for a DLL that is not one
// of its known DLLs in the program's folder first: a "winhttp.dll" lying beside the installer in a
// Downloads folder would run with administrator rights. So the import table holds known DLLs only;
// the others are delay-loaded after the program has restricted the search to the system folder.
//
// The list: the DLLs under HKLM\SYSTEM\CurrentControlSet\Control\Session Manager\KnownDLLs on
// both Windows 7 SP1 and Windows 10 (the key Microsoft's "Dynamic-Link Library Search Order"
// describes), so that the check holds on every system the installer supports; and ntdll, which
// Windows maps into every process before it resolves any import, so none can be planted for it.
TEST_P(ReleaseBuild, ImportTableHoldsOnlyKnownDlls) {
    static const std::set<std::string> knownDlls = {
        "advapi32.dll", "clbcatq.dll", "comdlg32.dll", "difxapi.dll",  "gdi32.dll",
        "imagehlp.dll", "imm32.dll",   "kernel32.dll", "msctf.dll",    "msvcrt.dll",
        "normaliz.dll", "nsi.dll",     "ntdll.dll",    "ole32.dll",    "oleaut32.dll",
        "psapi.dll",    "rpcrt4.dll",  "sechost.dll",  "setupapi.dll", "shell32.dll",
        "shlwapi.dll",  "user32.dll",  "wldap32.dll",  "ws2_32.dll"};
    ASSERT_FALSE(image_->imports.empty());
    for (const std::string& dll : image_->imports) {
        EXPECT_TRUE(knownDlls.count(lower(dll)))
            << dll << " is in the import table but is not a known DLL: delay-load it";
    }
}

// A delayed import's slot holds the address of the stub that loads the DLL until the first call.
// The i686 linker drops a stub that nothing calls by name, and code declared dllimport only reads
// the slot: the slot is then 0 and the first call jumps to address 0.
TEST_P(ReleaseBuild, EveryDelayedImportStartsAtItsLoadingStub) {
    for (const PeImage::DelaySlot& slot : image_->delaySlots) {
        EXPECT_TRUE(slot.inCode) << slot.dll << " " << slot.function << ": the slot holds 0x"
                                 << std::hex << slot.value << ", not an address in the code";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Deliverables, ReleaseBuild,
    ::testing::Values(Deliverable{"VelmoraInstaller.exe", PeImage::kSubsystemGui, "Installer"},
                      Deliverable{"nvbackup/NvBackup.exe", PeImage::kSubsystemConsole, "NvBackup"}),
    [](const auto& info) { return std::string(info.param.name); });

// The stand-in programs that the payload's packages carry run on the same cash-desk PCs.
INSTANTIATE_TEST_SUITE_P(
    StandIns, ReleaseBuild,
    ::testing::Values(
        Deliverable{"testbed/bridge_service/PortRelayService.exe", PeImage::kSubsystemConsole,
                    "BridgeService"},
        Deliverable{"testbed/bridge_runtime/javaw.exe", PeImage::kSubsystemGui, "BridgeRuntime"},
        Deliverable{"testbed/driver_setup/setupc.exe", PeImage::kSubsystemConsole, "DriverSetup"},
        Deliverable{"testbed/driver_uninstall/uninstall.exe", PeImage::kSubsystemGui,
                    "DriverUninstall"},
        Deliverable{"testbed/agent_standin/Skylet.exe", PeImage::kSubsystemGui, "Agent"},
        Deliverable{"testbed/legacy_tool/serbox.exe", PeImage::kSubsystemConsole, "LegacyTool"}),
    [](const auto& info) { return std::string(info.param.name); });

class InstallerResources : public ReleaseBuild {};

TEST_P(InstallerResources, ManifestAsksForAdministratorAndDeclaresDpiAndSystems) {
    auto manifest = image_->resource(PeImage::kResourceManifest, uint16_t{1});
    ASSERT_TRUE(manifest) << "no manifest resource 1";
    for (const char* expected :
         {"processorArchitecture=\"x86\"/>", "level=\"requireAdministrator\" uiAccess=\"false\"",
          "<dpiAware>True/PM</dpiAware>",
          "name=\"Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\"",
          "{e2011457-1546-43c5-a5fe-008deee3d3f0}", "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}",
          "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}", "{1f676c76-80e1-4239-95bb-83d0f6d0da78}",
          "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"}) {
        EXPECT_NE(manifest->find(expected), std::string::npos) << "manifest lacks " << expected;
    }
}

// The window's DLLs are delayed imports, so the slot check above has something to look at.
TEST_P(InstallerResources, DelayLoadsTheWindowsDllsItDoesNotTrust) {
    std::set<std::string> dlls;
    for (const PeImage::DelaySlot& slot : image_->delaySlots) {
        dlls.insert(lower(slot.dll));
    }
    for (const char* dll : {"comctl32.dll", "gdiplus.dll", "winhttp.dll", "bcrypt.dll"}) {
        EXPECT_TRUE(dlls.count(dll)) << dll << " is not among the delayed imports";
    }
}

TEST_P(InstallerResources, VersionIsTheProductVersion) {
    auto version = image_->resource(PeImage::kResourceVersion, uint16_t{1});
    ASSERT_TRUE(version) << "no version resource";
    // VS_FIXEDFILEINFO: signature, structure version, then file version 1.7 and 28.0.
    const std::string fixed("\xBD\x04\xEF\xFE\x00\x00\x01\x00\x07\x00\x01\x00\x00\x00\x1C\x00", 16);
    EXPECT_NE(version->find(fixed), std::string::npos) << "file version is not 1.7.28.0";
    EXPECT_NE(version->find(utf16("1.7.28.0")), std::string::npos);
    EXPECT_NE(version->find(utf16("Velmora Installer")), std::string::npos);
}

TEST_P(InstallerResources, CarriesThePayloadArchive) {
    auto payload = image_->resource(PeImage::kResourceRcData, std::string("INSTALL_PACKAGES"));
    ASSERT_TRUE(payload) << "no INSTALL_PACKAGES resource";
    EXPECT_EQ(payload->substr(0, 4), std::string("PK\x03\x04", 4));
}

INSTANTIATE_TEST_SUITE_P(Installer, InstallerResources,
                         ::testing::Values(Deliverable{"VelmoraInstaller.exe",
                                                       PeImage::kSubsystemGui, "Installer"}));

}  // namespace
