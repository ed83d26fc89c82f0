// unit: the agent update stage unpacks the agent package over the installed agent.
#include "installer/services/agent_update.h"

#include <gtest/gtest.h>

#include <functional>

#include "installer/services/jar_version_check.h"
#include "tests/unit/services/agent_fixture.h"

namespace {

constexpr const char* kPackage = "C:\\work\\Setup\\Skylet.zip";

std::string package() {
    return AgentBench::zip({{"Skylet.exe", "new exe"},
                            {"Skylet.jar", AgentBench::jar("Version: 2.4.0\r\n")},
                            {"agent/libs/core.jar", "core"}});
}

using AgentUpdate = AgentFixture;

TEST_F(AgentUpdate, UnpacksOverTheInstalledAgentAndReportsStep53) {
    installBridge();
    test.files.addFile("C:\\PortRelay\\Skylet.exe", "old exe");
    test.files.addFile("C:\\PortRelay\\PortRelay.ini", "physical_port=COM4\r\n");
    test.files.addFile(kPackage, package());

    EXPECT_TRUE(updateAgent(context()));

    EXPECT_EQ(parts.sink.events,
              (std::vector<std::string>{"status Обновление Агента", "progress 80", "progress 90",
                                        "step 53", "status Устройство успешно обновлено!"}));
    EXPECT_EQ(test.files.content("C:\\PortRelay\\Skylet.exe"), "new exe");
    EXPECT_EQ(test.files.content("C:\\PortRelay\\agent\\libs\\core.jar"), "core");
    EXPECT_EQ(test.files.content("C:\\PortRelay\\PortRelay.ini"), "physical_port=COM4\r\n");
    EXPECT_TRUE(isJarVersionCurrent(context(), kAgentJar));
}

TEST(AgentUpdateFailure, ReportsStep54AndResult9AndSaysWhyInTheLog) {
    struct Row {
        const char* name;
        std::function<void(AgentBench&)> arrange;
    };
    const std::vector<Row> rows = {
        {"no bridge installed", [](AgentBench& t) { t.test.files.addFile(kPackage, package()); }},
        {
            "image path with no valid folder",
            [](AgentBench& t) {
                t.installBridge("\"C:\\PortRelay\\PortRelay.exe\" //RS//PortRelay");
                t.test.files.addFile(kPackage, package());
            },
        },
        {"no package", [](AgentBench& t) { t.installBridge(); }},
        {
            "damaged package",
            [](AgentBench& t) {
                t.installBridge();
                t.test.files.addFile(kPackage, "PK\x03\x04 truncated");
            },
        },
        {
            "entry leaving the folder",
            [](AgentBench& t) {
                t.installBridge();
                t.test.files.addFile(kPackage,
                                     AgentBench::zip({{"Skylet.exe", "x"}, {"../evil.exe", "x"}}));
            },
        },
        {
            "folder not writable",
            [](AgentBench& t) {
                t.installBridge();
                t.test.files.addFile(kPackage, package());
                t.test.files.refuseWrites("C:\\PortRelay", platform::err::kAccessDenied);
            },
        },
    };
    for (const Row& row : rows) {
        AgentBench t;
        row.arrange(t);
        const auto before = t.test.files.changes().size();
        EXPECT_FALSE(updateAgent(t.context())) << row.name;
        EXPECT_EQ(t.parts.sink.events,
                  (std::vector<std::string>{"status Обновление Агента", "progress 80", "step 54",
                                            "result 9"}))
            << row.name;
        // Nothing but the log is written.
        const auto changes = t.test.files.changes();
        for (size_t i = before; i < changes.size(); ++i) {
            EXPECT_NE(changes[i].find("Velmora Installer.log"), std::string::npos)
                << row.name << ": " << changes[i];
        }
        bool logged = false;
        for (const std::string& entry : t.logEntries()) {
            logged = logged || entry.rfind("Агент не обновлён: ", 0) == 0;
        }
        EXPECT_TRUE(logged) << row.name;
    }
}

}  // namespace
