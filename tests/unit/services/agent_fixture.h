#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "installer/services/agent_update.h"
#include "installer/services/port_relay_manager.h"
#include "platform/zip/zip_writer.h"
#include "tests/fakes/fake_platform.h"
#include "tests/support/log_entries.h"
#include "tests/support/shipped_payload.h"
#include "tests/support/test_context.h"

// An installed bridge in C:\PortRelay (or none), jars and packages built in memory, and a context
// whose sink records.
struct AgentBench {
    static constexpr const char* kLogPath = "C:\\run\\Velmora Installer.log";

    AgentBench() {
        test.files.addFolder("C:\\run");
        log.open(kLogPath);
    }

    void installBridge(
        const std::string& imagePath = "C:\\PortRelay\\PortRelay.exe //RS//PortRelay") {
        test.registry.setString(platform::RegRoot::LocalMachine, kPortRelayServiceKey, "ImagePath",
                                imagePath);
        // As an install leaves it: only administrators may change it.
        test.files.addFolder("C:\\PortRelay");
        (void)test.files.protectFolder("C:\\PortRelay");
    }

    // A ZIP of name/content pairs.
    static std::string zip(const std::vector<std::pair<std::string, std::string>>& members) {
        platform::zip::ZipWriter writer(platform::LocalTime{2026, 1, 1, 0, 0, 0, 0});
        for (const auto& [name, content] : members) {
            EXPECT_TRUE(writer.addFile(name, content).ok()) << name;
        }
        return writer.finish();
    }

    // A jar whose manifest is the given text.
    static std::string jar(const std::string& manifest) {
        return zip({{"META-INF/MANIFEST.MF", manifest}, {"Main.class", "cafebabe"}});
    }

    // The agent package as the program's payload carries it and as the work folder holds it.
    void shipAgent(const std::string& package) {
        testsupport::shipPayload(test, parts.workspace, {{kAgentPackage, package}});
    }

    OperationContext context() { return parts.context(test.platform(), log); }

    std::vector<std::string> logEntries() const {
        return testsupport::logEntries(test.files, kLogPath);
    }
    bool logHas(const std::string& line) const {
        const auto lines = logEntries();
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }

    fakes::FakePlatform test;
    TLogFile log{test.files, test.clock, test.text()};
    testsupport::ContextParts parts;
};

class AgentFixture : public ::testing::Test, public AgentBench {};
