// The agent is started and scheduled with administrator rights only when nobody else can have
// put it there: a standard user may make C:\PortRelay and a program in it before the installer
// runs, and start any program named Skylet.exe so that the closing starts the agent.
#include <gtest/gtest.h>

#include "installer/services/agent_update.h"
#include "installer/services/protected_folder.h"
#include "platform/zip/zip_writer.h"
#include "tests/support/shipped_payload.h"
#include "tests/unit/app/main_wnd_fixture.h"

namespace mainwndtest {
namespace {

constexpr const char* kAgent = "C:\\PortRelay\\Skylet.exe";
constexpr const char* kOwnAgent = "MZ the package's agent";

enum class Place {
    ProtectedFolder,  // as an install leaves it, its access read back
    RecordedFolder,   // as an install leaves it where no access can be read back: its record
    MadeAgain,        // recorded, then deleted and made again by somebody else
    UserFolder,       // made by somebody else before the run
    LinkedFolder,     // C:\PortRelay a junction to somebody's folder
    Missing,
};

struct AgentCase {
    const char* name;
    Place place;
    const char* bytes;
    bool trusted;
    const char* why;  // part of the logged reason
};

class AgentStartTest : public MainWndTest, public ::testing::WithParamInterface<AgentCase> {
protected:
    void SetUp() override {
        MainWndTest::SetUp();
        test.system.setSystemFolder("C:\\Windows\\system32");
        platform::zip::ZipWriter package(platform::LocalTime{2026, 1, 1, 0, 0, 0, 0});
        ASSERT_TRUE(package.addFile(kAgentProgram, kOwnAgent).ok());
        testsupport::shipPayload(test, parts.workspace, {{kAgentPackage, package.finish()}});
        const AgentCase& row = GetParam();
        switch (row.place) {
            case Place::ProtectedFolder:
                ASSERT_TRUE(test.files.createProtectedFolder("C:\\PortRelay").ok());
                break;
            case Place::RecordedFolder:
            case Place::MadeAgain:
                test.files.addFolder("C:\\PortRelay");
                test.files.letUserChange("C:\\PortRelay");  // as far as reading back tells
                ASSERT_TRUE(recordProtectedFolder(test.platform()).ok());
                if (row.place == Place::MadeAgain) {
                    ASSERT_TRUE(test.files.removeTree("C:\\PortRelay").ok());
                    test.files.addFolder("C:\\PortRelay");
                }
                break;
            case Place::UserFolder:
                test.files.addFolder("C:\\PortRelay");
                test.files.letUserChange("C:\\PortRelay");
                break;
            case Place::LinkedFolder:
                test.files.addLink("C:\\PortRelay");
                break;
            case Place::Missing:
                return;
        }
        test.files.addFile(kAgent, row.bytes);
    }

    bool agentStarted() const {
        for (const auto& launch : test.processes.launches()) {
            if (launch.application == kAgent) {
                return true;
            }
        }
        return false;
    }

    bool taskCreated() const {
        for (const auto& launch : test.processes.launches()) {
            if (launch.commandLine.find(" /Create ") != std::string::npos) {
                return true;
            }
        }
        return false;
    }
};

TEST_P(AgentStartTest, TheClosingStartsOnlyTheAgentNobodyElseCouldHavePutThere) {
    const AgentCase& row = GetParam();
    window().agentWasRunning = true;  // a process named Skylet.exe ran when the wizard started
    window().exitActions();
    EXPECT_EQ(agentStarted(), row.trusted);
    if (!row.trusted) {
        EXPECT_TRUE(logHas(std::string("Агент не запущен: ") + row.why + ": " + kAgent));
    }
}

TEST_P(AgentStartTest, TheLogonTaskIsMadeOnlyForThatAgent) {
    const AgentCase& row = GetParam();
    window().scheduleAgent();
    EXPECT_EQ(taskCreated(), row.trusted);
    if (!row.trusted) {
        EXPECT_TRUE(
            logHas(std::string("Задача входа агента не создана: ") + row.why + ": " + kAgent));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Places, AgentStartTest,
    ::testing::Values(AgentCase{"installed", Place::ProtectedFolder, kOwnAgent, true, ""},
                      AgentCase{"installed_and_recorded", Place::RecordedFolder, kOwnAgent, true,
                                ""},
                      AgentCase{"recorded_folder_made_again", Place::MadeAgain, kOwnAgent, false,
                                "C:\\PortRelay может изменить не только администратор"},
                      AgentCase{"planted_in_a_users_folder", Place::UserFolder, kOwnAgent, false,
                                "C:\\PortRelay может изменить не только администратор"},
                      AgentCase{"behind_a_junction", Place::LinkedFolder, kOwnAgent, false,
                                "C:\\PortRelay может изменить не только администратор"},
                      AgentCase{"another_program", Place::ProtectedFolder, "MZ anything else",
                                false, "файл не тот, что в пакете Setup/Skylet.zip"},
                      AgentCase{"missing", Place::Missing, "", false,
                                "C:\\PortRelay может изменить не только администратор"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace mainwndtest
