// unit: the installed-version check, its version numbers and manifest lines, and the service
// folder it reads the jar from.
#include "installer/services/jar_version_check.h"

#include <gtest/gtest.h>

#include "installer/services/manifest_value.h"
#include "installer/services/protected_folder.h"
#include "installer/services/service_folder.h"
#include "installer/services/version_number.h"
#include "tests/unit/services/agent_fixture.h"

namespace {

// The expected numbers match each component being shifted into its byte, top byte first, and ORed
// in. For example, "3.1.2" gives 0x03010200. A value of 256 in the third place sets the bit that
// the second byte's 1 already holds, and a fifth component ORs into the top byte again. A top byte
// of 128 or more makes the number negative. Empty text gives 0, while any sign, blank, empty
// component, suffix or too-large number gives no number.
TEST(VersionNumber, ComponentsFillTheBytesFromTheTopAndCompareSigned) {
    struct Row {
        const char* text;
        std::optional<int32_t> number;
    };
    const Row rows[] = {
        {"", 0},
        {"3.1.2", 0x03010200},
        {"2.4.0", 0x02040000},
        {"3.1.10", 0x03010A00},
        {"3.1.2.5", 0x03010205},
        {"3.1.256", 0x03010000},    // spills into the second byte, which already holds 1
        {"1.2.3.4.5", 0x05020304},  // a fifth component lands in the top byte again
        {"128", static_cast<int32_t>(0x80000000u)},
        {"255.1", static_cast<int32_t>(0xFF010000u)},
        {"3.1.2-beta", std::nullopt},
        {"3..1", std::nullopt},
        {"3.1.", std::nullopt},
        {"-1", std::nullopt},
        {"+1", std::nullopt},
        {" 3", std::nullopt},
        {"99999999999", std::nullopt},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(versionNumber(row.text), row.number) << row.text;
    }
}

// The manifest is split at LF only. The key must start the line exactly, with case counted, and
// what follows it is returned untouched, leading blank and trailing CR included.
TEST(ManifestValue, FirstLineThatBeginsWithTheKeyGivesItsRestUnchanged) {
    const std::string manifest =
        "Manifest-Version: 1.0\r\n\nImplementation-Version: 9.9.9\r\n"
        " Version: 7.0\r\nVersion: 2.4.0\r\nVersion: 1.0.0\r\n";
    // " Version: 7.0" is skipped for its leading blank, and "Implementation-Version:" does not
    // start with the key, so the first real match is 2.4.0.
    EXPECT_EQ(manifestValue(manifest, "Version:"), " 2.4.0\r");
    EXPECT_EQ(manifestValue(manifest, "Manifest-Version:"), " 1.0\r");
    EXPECT_EQ(manifestValue(manifest, "version:"), "");
    EXPECT_EQ(manifestValue(manifest, "PortRelayVersion:"), "");
    EXPECT_EQ(manifestValue("", "Version:"), "");
}

// Arguments after the program are dropped, even where the folder itself holds a blank. A doubled
// backslash collapses, and a drive root keeps its backslash. A quoted path, a pipe or tab, or a
// path without a drive gives no folder.
TEST(ServiceFolder, FolderOfTheImagePathWithoutItsArguments) {
    struct Row {
        std::string imagePath;
        std::optional<std::string> folder;
    };
    // 243 characters: the two long rows below come to 259 characters, which is accepted, and 260,
    // which is refused.
    const std::string longFolder = "C:\\" + std::string(240, 'a');
    const Row rows[] = {
        {"C:\\PortRelay\\PortRelay.exe //RS//PortRelay", "C:\\PortRelay"},
        {"C:\\PortRelay\\jre\\bin\\javaw.exe -jar PortRelay.jar", "C:\\PortRelay\\jre\\bin"},
        {"C:\\PortRelay.exe /S", "C:\\"},
        {"C:\\PortRelay\\\\PortRelay.exe //RS//PortRelay", "C:\\PortRelay"},
        {"C:\\\\PortRelay.exe", "C:\\"},
        {"\\\\PortRelay.exe", std::nullopt},
        {"D:\\Program Files\\PortRelay\\PortRelay.exe", "D:\\Program Files\\PortRelay"},
        {"\"C:\\PortRelay\\PortRelay.exe\" //RS//PortRelay", std::nullopt},
        {"C:\\Port|Relay\\PortRelay.exe", std::nullopt},
        {"C:\\PortRelay\\Port\tRelay.exe", std::nullopt},
        {"", std::nullopt},
        {"//RS//PortRelay", std::nullopt},
        {"PortRelay.exe", std::nullopt},
        {longFolder + "\\" + std::string(15, 'b'), longFolder},    // 259 characters
        {longFolder + "\\" + std::string(16, 'b'), std::nullopt},  // 260
    };
    for (const Row& row : rows) {
        EXPECT_EQ(serviceFolderOf(row.imagePath), row.folder) << row.imagePath;
    }
}

// The folder comes only from a string ImagePath under the service key in LocalMachine. A missing
// key, a DWORD value or a refused open each give no folder.
TEST(ServiceFolder, NoneWithoutAKeyOrAStringValue) {
    fakes::FakePlatform test;
    EXPECT_EQ(serviceFolder(test.registry), std::nullopt);
    test.registry.createKey(platform::RegRoot::LocalMachine, kPortRelayServiceKey);
    EXPECT_EQ(serviceFolder(test.registry), std::nullopt);
    test.registry.setDword(platform::RegRoot::LocalMachine, kPortRelayServiceKey, "ImagePath", 1);
    EXPECT_EQ(serviceFolder(test.registry), std::nullopt);
    test.registry.setString(platform::RegRoot::LocalMachine, kPortRelayServiceKey, "ImagePath",
                            "C:\\PortRelay\\PortRelay.exe //RS//PortRelay");
    EXPECT_EQ(serviceFolder(test.registry), "C:\\PortRelay");
    test.registry.refuseOpen(platform::RegRoot::LocalMachine, kPortRelayServiceKey,
                             platform::err::kAccessDenied);
    EXPECT_EQ(serviceFolder(test.registry), std::nullopt);
}

using JarVersionCheck = AgentFixture;

// Each row rewrites the requirement's jar in C:\PortRelay with the row's manifest. The bridge
// reads PortRelayVersion: and the agent reads Version:. Blanks and tabs around the value are
// ignored. The installed number must be at least the shipped one, compared signed: 3.1.10 gives
// 0x03010A00, above 0x03010200, while 128.0.0 is negative and so older.
TEST_F(JarVersionCheck, InstalledVersionAgainstTheShippedOne) {
    struct Row {
        const char* name;
        JarRequirement jar;
        std::string manifest;
        bool current;
    };
    const Row rows[] = {
        {"same version", kBridgeJar, "Manifest-Version: 1.0\r\nPortRelayVersion: 3.1.2\r\n", true},
        {"3.1.10: third byte 10 above 2", kBridgeJar, "PortRelayVersion: 3.1.10\r\n", true},
        {"3.1 is older", kBridgeJar, "PortRelayVersion: 3.1\r\n", false},
        {"3.1.2.5 is newer", kBridgeJar, "PortRelayVersion: 3.1.2.5\r\n", true},
        {"3.1.256 reads as 3.1.0", kBridgeJar, "PortRelayVersion: 3.1.256\r\n", false},
        {"first component 128 is negative", kBridgeJar, "PortRelayVersion: 128.0.0\r\n", false},
        {"first component 200 is negative", kAgentJar, "Version: 200.1\r\n", false},
        {"a suffix is not a number", kBridgeJar, "PortRelayVersion: 3.1.2-beta\r\n", false},
        {"no key line", kBridgeJar, "Manifest-Version: 1.0\r\n", false},
        {"agent current", kAgentJar, "Version: 2.4.0\r\n", true},
        {"agent 2.10 is newer", kAgentJar, "Version: 2.10\r\n", true},
        {"agent older", kAgentJar, "Version: 2.3.9\r\n", false},
        {"blanks and tabs around the value", kAgentJar, "Version:\t 2.4.0 \t\r\n", true},
        {"Implementation-Version: is not Version:", kAgentJar,
         "Implementation-Version: 9.9.9\r\nManifest-Version: 9.9\r\n", false},
        {"Implementation-Version: first, Version: after", kAgentJar,
         "Implementation-Version: 1.0.0\r\nVersion: 2.4.0\r\n", true},
        {"key not at the start of the line", kAgentJar, " Version: 2.4.0\r\n", false},
    };
    // Registers the bridge's service so that its folder resolves to C:\PortRelay, where every
    // row's jar is written.
    installBridge();
    for (const Row& row : rows) {
        test.files.addFile(std::string("C:\\PortRelay\\") + row.jar.jar, jar(row.manifest));
        EXPECT_EQ(isJarVersionCurrent(context(), row.jar), row.current) << row.name;
    }
}

TEST_F(JarVersionCheck, AnythingMissingOrDamagedAnswersFalse) {
    const std::string current = jar("PortRelayVersion: 3.1.2\r\n");
    // No bridge installed, with the jar where it would be.
    test.files.addFile("C:\\PortRelay\\PortRelay.jar", current);
    // Without a service key the jar is not looked at, even where it lies in the usual folder.
    EXPECT_FALSE(isJarVersionCurrent(context(), kBridgeJar));
    // An image path that leaves no valid folder counts as no bridge.
    installBridge("\"C:\\PortRelay\\PortRelay.exe\" //RS//PortRelay");
    EXPECT_FALSE(isJarVersionCurrent(context(), kBridgeJar));

    installBridge();
    // The current jar is confirmed first, so each later false comes from that step's damage alone.
    ASSERT_TRUE(isJarVersionCurrent(context(), kBridgeJar));
    test.files.addFile("C:\\PortRelay\\PortRelay.jar", "not a zip archive");
    EXPECT_FALSE(isJarVersionCurrent(context(), kBridgeJar));
    // A valid archive without a manifest has no version line to read.
    test.files.addFile("C:\\PortRelay\\PortRelay.jar", zip({{"Main.class", "cafebabe"}}));
    EXPECT_FALSE(isJarVersionCurrent(context(), kBridgeJar));
    test.files.addFile("C:\\PortRelay\\PortRelay.jar", current);
    test.files.refuseReads("C:\\PortRelay\\PortRelay.jar", platform::err::kSharingViolation);
    EXPECT_FALSE(isJarVersionCurrent(context(), kBridgeJar));
    // The refusal is lifted so that the last case checks a missing file rather than a refused
    // read.
    test.files.clearRefusals();
    ASSERT_TRUE(test.files.removeFile("C:\\PortRelay\\PortRelay.jar").ok());
    EXPECT_FALSE(isJarVersionCurrent(context(), kBridgeJar));
}

// Anyone may make C:\PortRelay before the installer runs: what lies in a folder that others may
// change is installed anew, whatever its manifest says. A folder this program recorded as made
// and protected by it counts as its own where no access can be read back.
TEST_F(JarVersionCheck, AnInstallationOthersMayChangeIsNotCurrent) {
    // Each row varies two things: whether the folder was recorded by recordProtectedFolder, and
    // whether it was then removed and made again at the same path.
    struct Row {
        const char* name;
        bool recorded, madeAgain, current;
    };
    const Row rows[] = {
        {"somebody else's", false, false, false},
        {"recorded by an install", true, false, true},
        {"recorded, then made again by somebody", true, true, false},
    };
    for (const Row& row : rows) {
        // A fresh bench for each row, so a record made in one row cannot count in the next.
        AgentBench bench;
        bench.installBridge();
        bench.test.files.addFile("C:\\PortRelay\\PortRelay.jar",
                                 jar("PortRelayVersion: 3.1.2\r\n"));
        // Before others may change the folder, the same jar counts as current.
        ASSERT_TRUE(isJarVersionCurrent(bench.context(), kBridgeJar)) << row.name;
        bench.test.files.letUserChange("C:\\PortRelay");
        if (row.recorded) {
            ASSERT_TRUE(recordProtectedFolder(bench.test.platform()).ok());
        }
        if (row.madeAgain) {
            // Removing the tree and making it again yields a folder the earlier record does not
            // cover, and the jar inside is judged as somebody else's.
            ASSERT_TRUE(bench.test.files.removeTree("C:\\PortRelay").ok());
            bench.test.files.addFile("C:\\PortRelay\\PortRelay.jar",
                                     jar("PortRelayVersion: 3.1.2\r\n"));
        }
        EXPECT_EQ(isJarVersionCurrent(bench.context(), kBridgeJar), row.current) << row.name;
        // The log line is expected exactly in the rows that answer false.
        EXPECT_EQ(bench.logHas("Установка в C:\\PortRelay не считается текущей: её может изменить "
                               "не только администратор"),
                  !row.current)
            << row.name;
    }
}

// With devMode set, even a jar newer than the shipped one answers false, and no event reaches the
// sink.
TEST_F(JarVersionCheck, DevModeAnswersFalseWithoutReportingAnything) {
    installBridge();
    test.files.addFile("C:\\PortRelay\\PortRelay.jar", jar("PortRelayVersion: 9.0\r\n"));
    ASSERT_TRUE(isJarVersionCurrent(context(), kBridgeJar));
    parts.devMode = true;
    EXPECT_FALSE(isJarVersionCurrent(context(), kBridgeJar));
    EXPECT_TRUE(parts.sink.events.empty());
}

}  // namespace
