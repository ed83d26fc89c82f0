// unit: the agent update stage unpacks the agent package over the installed agent.
#include "installer/services/agent_update.h"

#include <gtest/gtest.h>

#include <functional>

#include "installer/services/jar_version_check.h"
#include "platform/folder_access.h"
#include "tests/unit/services/agent_fixture.h"

namespace {

// Where the shipped agent package lies in the work folder; the failure rows delete or replace the
// file at this path.
constexpr const char* kPackage = "C:\\work\\Setup\\Skylet.zip";

// Holds the agent's exe, a jar whose manifest gives version 2.4.0, and a file two folders deep.
std::string package() {
    return AgentBench::zip({{"Skylet.exe", "new exe"},
                            {"Skylet.jar", AgentBench::jar("Version: 2.4.0\r\n")},
                            {"agent/libs/core.jar", "core"}});
}

using AgentUpdate = AgentFixture;

TEST_F(AgentUpdate, UnpacksOverTheInstalledAgent) {
    installBridge();
    test.files.addFile("C:\\PortRelay\\Skylet.exe", "old exe");
    test.files.addFile("C:\\PortRelay\\PortRelay.ini", "physical_port=COM4\r\n");
    shipAgent(package());

    // updateAgent finds the folder to unpack into from the ImagePath that installBridge
    // registered.
    const AgentUpdateOutcome outcome = updateAgent(context());

    EXPECT_EQ(outcome.end, AgentUpdateEnd::Ok);
    // The stage reports exactly one status and progress 80 to the sink; the failure table expects
    // the same two events, so success and failure look alike there.
    EXPECT_EQ(parts.sink.events,
              (std::vector<std::string>{"status Обновление Агента", "progress 80"}));
    EXPECT_EQ(test.files.content("C:\\PortRelay\\Skylet.exe"), "new exe");
    EXPECT_EQ(test.files.content("C:\\PortRelay\\agent\\libs\\core.jar"), "core");
    // A file that is not in the package, such as the bridge's settings, keeps its content:
    // unpacking overwrites files but does not clear the folder.
    EXPECT_EQ(test.files.content("C:\\PortRelay\\PortRelay.ini"), "physical_port=COM4\r\n");
    // After the update, the version check counts the installed agent jar as current.
    EXPECT_TRUE(isJarVersionCurrent(context(), kAgentJar));
}

// The agent runs at logon with the highest rights: in the bridge's folder, which an older
// installer left open to every user, it is written only once that folder is open to
// administrators only. A service folder elsewhere keeps its own access.
TEST_F(AgentUpdate, TheBridgesFolderIsForAdministratorsOnlyBeforeTheAgentIsWritten) {
    struct Row {
        const char* imagePath;
        const char* folder;
        bool protectedFirst;
    };
    // The default folder; the same folder in lower case, which must still be recognised as the
    // bridge's own; and a folder elsewhere, which is left with its own access.
    const Row rows[] = {
        {"C:\\PortRelay\\PortRelay.exe //RS//PortRelay", "C:\\PortRelay", true},
        {"c:\\portrelay\\PortRelay.exe", "c:\\portrelay", true},
        {"D:\\Tools\\PortRelay\\PortRelay.exe //RS//PortRelay", "D:\\Tools\\PortRelay", false},
    };
    for (const Row& row : rows) {
        // A fresh bench per row, so change logs, folders and access do not carry over between
        // rows.
        AgentBench t;
        t.installBridge(row.imagePath);
        t.test.files.addFolder(row.folder);
        t.shipAgent(package());
        // Only changes made by updateAgent count; installBridge has already logged its own protect
        // before this point.
        const size_t before = t.test.files.changes().size();

        EXPECT_TRUE(updateAgent(t.context()).ok()) << row.imagePath;

        const auto changes = t.test.files.changes();
        const std::string exe = platform::joinPath(row.folder, "Skylet.exe");
        const auto written = std::find(changes.begin() + before, changes.end(), "write " + exe);
        const auto protect = std::find(changes.begin() + before, changes.end(),
                                       std::string("protect ") + row.folder);
        ASSERT_NE(written, changes.end()) << row.imagePath;
        // Positions in the change log give the order of operations. When no protect is logged
        // after before, find returns end(), which is never before written, so the comparison gives
        // false.
        EXPECT_EQ(protect < written, row.protectedFirst) << row.imagePath;
        EXPECT_EQ(t.test.files.access(row.folder) == platform::kProtectedFolderSddl,
                  row.protectedFirst)
            << row.imagePath;
    }
}

TEST(AgentUpdateFailure, EndsOnWhatFailedAndSaysWhyInTheLog) {
    struct Row {
        const char* name;
        AgentUpdateEnd end;
        std::function<void(AgentBench&)> arrange;
    };
    // Each row sets up one failing state and names the end it must give.
    const std::vector<Row> rows = {
        {"no bridge installed", AgentUpdateEnd::NoServiceFolder,
         [](AgentBench& t) { t.shipAgent(package()); }},
        {
            "image path with no valid folder",
            AgentUpdateEnd::NoServiceFolder,
            [](AgentBench& t) {
                // A quoted image path yields no folder, so there is nowhere to unpack.
                t.installBridge("\"C:\\PortRelay\\PortRelay.exe\" //RS//PortRelay");
                t.shipAgent(package());
            },
        },
        {
            "no package",
            AgentUpdateEnd::PackageRefused,
            [](AgentBench& t) {
                t.installBridge();
                t.shipAgent(package());
                (void)t.test.files.removeFile(kPackage);
            },
        },
        {
            "package changed after start-up",
            AgentUpdateEnd::PackageRefused,
            [](AgentBench& t) {
                t.installBridge();
                t.shipAgent(package());
                // Same path, but different bytes from what the payload carries, so the package is
                // refused as changed after start-up.
                t.test.files.addFile(kPackage, AgentBench::zip({{"Skylet.exe", "another exe"}}));
            },
        },
        {
            "damaged package",
            AgentUpdateEnd::PackageRefused,
            [](AgentBench& t) {
                t.installBridge();
                // Begins like a ZIP file but is cut short, so it cannot be read as an archive.
                t.shipAgent("PK\x03\x04 truncated");
            },
        },
        {
            "entry leaving the folder",
            AgentUpdateEnd::NotUnpacked,
            [](AgentBench& t) {
                t.installBridge();
                // The entry with ".." would land outside the folder, so nothing is unpacked, not
                // even the valid exe listed before it.
                t.shipAgent(AgentBench::zip({{"Skylet.exe", "x"}, {"../evil.exe", "x"}}));
            },
        },
        {
            "folder not writable",
            AgentUpdateEnd::FolderNotProtected,
            [](AgentBench& t) {
                t.installBridge();
                t.shipAgent(package());
                // Writes to the folder fail with access denied, so the folder cannot be given its
                // protected access.
                t.test.files.refuseWrites("C:\\PortRelay", platform::err::kAccessDenied);
            },
        },
        {
            "a link in place of the bridge's folder",
            AgentUpdateEnd::FolderNotProtected,
            [](AgentBench& t) {
                t.installBridge();
                (void)t.test.files.removeTree("C:\\PortRelay");
                // A link replaces the real folder; the stage must not protect it or write through
                // it.
                t.test.files.addLink("C:\\PortRelay");
                t.shipAgent(package());
            },
        },
    };
    for (const Row& row : rows) {
        AgentBench t;
        row.arrange(t);
        const auto before = t.test.files.changes().size();
        EXPECT_EQ(updateAgent(t.context()).end, row.end) << row.name;
        EXPECT_EQ(t.parts.sink.events,
                  (std::vector<std::string>{"status Обновление Агента", "progress 80"}))
            << row.name;
        // Nothing but the log is written (the bridge's folder may have been given its access).
        const auto changes = t.test.files.changes();
        // After the arranged state only the log may change, apart from protecting the bridge's
        // folder; any other write would mean the stage failed midway through writing.
        for (size_t i = before; i < changes.size(); ++i) {
            EXPECT_TRUE(changes[i].find("Velmora Installer.log") != std::string::npos ||
                        changes[i] == "protect C:\\PortRelay")
                << row.name << ": " << changes[i];
        }
        // Every failing end writes a log entry that starts with the fixed prefix; rfind at
        // position 0 tests for that prefix.
        bool logged = false;
        for (const std::string& entry : t.logEntries()) {
            logged = logged || entry.rfind("Агент не обновлён: ", 0) == 0;
        }
        EXPECT_TRUE(logged) << row.name;
    }
}

}  // namespace
