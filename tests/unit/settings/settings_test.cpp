/*
 * Builds Settings from a fake environment and checks its defaults, which variables override which
 * fields, and how values are refused. A refusal keeps the field's default and adds one message to
 * rejected that begins with the variable's name. Numbers must be whole and fit 32 bits, and
 * time-outs and scan workers must be above zero. Refused texts are named in the message but never
 * quoted.
 */
#include "installer/settings/settings.h"

#include <gtest/gtest.h>

#include <map>

namespace {

// Turns a map into the lookup that fromEnvironment calls for each variable it reads: a name
// missing from the map answers nullopt, while a name mapped to an empty string answers a present
// but empty value, which the tests below expect to act like unset.
Settings withEnvironment(const std::map<std::string, std::string>& variables) {
    return Settings::fromEnvironment([&](const std::string& name) -> std::optional<std::string> {
        auto it = variables.find(name);
        if (it == variables.end()) {
            return std::nullopt;
        }
        return it->second;
    });
}

TEST(Settings, DefaultsPointAtReservedHostsThatNeverResolve) {
    const Settings s = withEnvironment({});
    for (const std::string& url : {s.hubBaseUrl, s.cabinetBaseUrl, s.cabinetSite, s.helpSite}) {
        EXPECT_EQ(url.rfind("https://", 0), 0u) << url;
        EXPECT_NE(url.find(".example"), std::string::npos) << url;
    }
    EXPECT_EQ(s.hubUser, "ostra");
    // Only the lengths of the built-in credentials are checked, not their contents.
    EXPECT_EQ(s.hubPassword.size(), 32u);
    EXPECT_EQ(s.cabinetCredential.size(), 56u);
    EXPECT_EQ(s.statisticsDrainTimeoutMs, 10000u);
    EXPECT_EQ(s.httpDeadlineMs, 60000u);
    EXPECT_EQ(s.scanWorkers, 8u);
}

TEST(Settings, EnvironmentOverridesTextsAndWellFormedNumbersOnly) {
    // Accepted and refused values are mixed: 1500, 1800 and 250 are taken, while "15s" and "-1"
    // are not whole numbers and leave their fields at the defaults.
    const Settings s = withEnvironment({{"VELMORA_HUB_URL", "http://127.0.0.1:8443"},
                                        {"VELMORA_HUB_PASSWORD", "secret"},
                                        {"VELMORA_HTTP_CONNECT_TIMEOUT_MS", "1500"},
                                        {"VELMORA_HTTP_RECEIVE_TIMEOUT_MS", "15s"},
                                        {"VELMORA_HTTP_DEADLINE_MS", "1800"},
                                        {"VELMORA_CABINET_CREDENTIAL", "Y3JlZA=="},
                                        {"VELMORA_STATS_DRAIN_TIMEOUT_MS", "250"},
                                        {"VELMORA_SERVICE_STOP_TIMEOUT_MS", "-1"}});
    const Settings defaults;
    EXPECT_EQ(s.hubBaseUrl, "http://127.0.0.1:8443");
    EXPECT_EQ(s.hubPassword, "secret");
    EXPECT_EQ(s.cabinetBaseUrl, defaults.cabinetBaseUrl);
    EXPECT_EQ(s.httpConnectTimeoutMs, 1500u);
    EXPECT_EQ(s.httpReceiveTimeoutMs, defaults.httpReceiveTimeoutMs);
    EXPECT_EQ(s.httpDeadlineMs, 1800u);
    EXPECT_EQ(s.serviceStopTimeoutMs, defaults.serviceStopTimeoutMs);
    EXPECT_EQ(s.cabinetCredential, "Y3JlZA==");
    EXPECT_EQ(s.statisticsDrainTimeoutMs, 250u);
}

// A refused value keeps the default and says why, naming the variable; a zero time-out is refused
// like any malformed number, as the HTTPS client and the service wait would read it as "for ever".
TEST(Settings, RefusedOverridesKeepTheDefaultWithAClearMessage) {
    struct Row {
        const char* variable;
        const char* value;
        // A pointer to member lets each row name the uint32_t field its variable controls, so one
        // loop checks all ten cases.
        uint32_t Settings::*field;
        const char* says;
    };
    // 4294967296 is one past the largest uint32_t, so an overflowing value is refused as not a
    // whole number, and zero is refused for every time-out and for scan workers.
    const Row rows[] = {
        {"VELMORA_HTTP_CONNECT_TIMEOUT_MS", "0", &Settings::httpConnectTimeoutMs, "for ever"},
        {"VELMORA_HTTP_RECEIVE_TIMEOUT_MS", "0", &Settings::httpReceiveTimeoutMs, "for ever"},
        {"VELMORA_HTTP_DEADLINE_MS", "0", &Settings::httpDeadlineMs, "for ever"},
        {"VELMORA_SERVICE_STOP_TIMEOUT_MS", "0", &Settings::serviceStopTimeoutMs, "for ever"},
        {"VELMORA_HTTP_RECEIVE_TIMEOUT_MS", "15s", &Settings::httpReceiveTimeoutMs,
         "\"15s\" is not a whole number"},
        {"VELMORA_SERVICE_STOP_TIMEOUT_MS", "-1", &Settings::serviceStopTimeoutMs,
         "not a whole number"},
        {"VELMORA_HTTP_CONNECT_TIMEOUT_MS", "4294967296", &Settings::httpConnectTimeoutMs,
         "not a whole number"},
        {"VELMORA_LOADER_NAK_RESTARTS", "three", &Settings::loaderNakRestarts,
         "not a whole number"},
        {"VELMORA_SCAN_WORKERS", "0", &Settings::scanWorkers, "at least 1"},
        {"VELMORA_SCAN_WORKERS", "eight", &Settings::scanWorkers, "not a whole number"},
    };
    const Settings defaults;
    for (const Row& row : rows) {
        const Settings s = withEnvironment({{row.variable, row.value}});
        // The field must still hold its default and exactly one message must exist; the ASSERT
        // ends the test before front() could be read from an empty list.
        EXPECT_EQ(s.*row.field, defaults.*row.field) << row.variable << "=" << row.value;
        ASSERT_EQ(s.rejected.size(), 1u) << row.variable << "=" << row.value;
        const std::string& message = s.rejected.front();
        // rfind at position 0 matches only at the start, so the message must begin with the
        // variable's name, then carry the row's reason and the default as std::to_string writes
        // it.
        EXPECT_EQ(message.rfind(row.variable, 0), 0u) << message;
        EXPECT_NE(message.find(row.says), std::string::npos) << message;
        EXPECT_NE(message.find("default " + std::to_string(defaults.*row.field)), std::string::npos)
            << message;
    }
}

TEST(Settings, AcceptedAndUnsetValuesLeaveNoMessage) {
    // An empty value counts as unset and leaves no message, 1 is accepted as a time-out, and a
    // zero restart count is taken although a zero worker count is not.
    const Settings s = withEnvironment({{"VELMORA_HTTP_CONNECT_TIMEOUT_MS", "1"},
                                        {"VELMORA_SERVICE_STOP_TIMEOUT_MS", ""},
                                        {"VELMORA_LOADER_NAK_RESTARTS", "0"},
                                        {"VELMORA_SCAN_WORKERS", "1"},
                                        {"VELMORA_LINK_PASSWORD", "Z9!k"}});
    // The streamed front() is evaluated only when the expectation fails, that is only when
    // rejected holds a message.
    EXPECT_TRUE(s.rejected.empty()) << s.rejected.front();
    EXPECT_EQ(s.httpConnectTimeoutMs, 1u);
    EXPECT_EQ(s.loaderNakRestarts, 0u);
    EXPECT_EQ(s.scanWorkers, 1u);
}

// A refused text may be a credential: the message names the variable, never the value.
TEST(Settings, ARefusedTextIsNamedButNotShown) {
    // "secret-pw" has nine characters and the loader value holds a tab, so both are refused;
    // finding neither "secret" nor "VM" in any message shows the values are not echoed.
    const Settings s = withEnvironment(
        {{"VELMORA_LINK_PASSWORD", "secret-pw"}, {"VELMORA_LOADER_RESTART", "VM\tLD"}});
    ASSERT_EQ(s.rejected.size(), 2u);
    for (const std::string& message : s.rejected) {
        EXPECT_EQ(message.find("secret"), std::string::npos) << message;
        EXPECT_EQ(message.find("VM"), std::string::npos) << message;
    }
    // Messages follow the order in which fromEnvironment asks for variables, not the map's
    // alphabetical order, which would put the link password first.
    EXPECT_NE(s.rejected[0].find("VELMORA_LOADER_RESTART"), std::string::npos);
    EXPECT_NE(s.rejected[1].find("VELMORA_LINK_PASSWORD"), std::string::npos);
}

}  // namespace

// The free-address search's local address and the harness flag: a well-formed dotted address is
// taken, anything else refused without showing it; the flag is set by any value but "0".
TEST(Settings, NetLocalAddressAndHarnessFlag) {
    struct Row {
        const char* address;
        const char* harness;
        std::string expectedAddress;
        bool expectedHarness;
        bool refused;
    };
    // Refused addresses cover three parts, a part above 255, a leading zero, a trailing blank, an
    // empty part and a host name; each leaves the field empty. An empty harness value leaves the
    // flag off, as "0" does.
    const Row rows[] = {
        {"127.0.0.1", "1", "127.0.0.1", true, false},
        {"192.168.1.37", "0", "192.168.1.37", false, false},
        {"", "", "", false, false},
        {"127.0.0", "yes", "", true, true},
        {"127.0.0.256", "", "", false, true},
        {"127.0.0.01", "", "", false, true},
        {"127.0.0.1 ", "", "", false, true},
        {"127..0.1", "", "", false, true},
        {"localhost", "", "", false, true},
    };
    for (const Row& row : rows) {
        const Settings s = withEnvironment(
            {{"VELMORA_NET_LOCAL_ADDRESS", row.address}, {"VELMORA_TEST_HARNESS", row.harness}});
        EXPECT_EQ(s.netLocalAddress, row.expectedAddress) << row.address;
        EXPECT_EQ(s.underTestHarness, row.expectedHarness) << row.harness;
        ASSERT_EQ(s.rejected.size(), row.refused ? 1u : 0u) << row.address;
        if (row.refused) {
            EXPECT_EQ(s.rejected.front().rfind("VELMORA_NET_LOCAL_ADDRESS", 0), 0u);
            // The empty-address guard is needed because find of an empty string returns 0, never
            // npos; the empty row expects no message.
            EXPECT_EQ(std::string(row.address).empty() ||
                          s.rejected.front().find(row.address) == std::string::npos,
                      true)
                << s.rejected.front();
        }
    }
}

// The bounds of the bridge install's waits and of the exit actions' wait for the task delete: the
// decided defaults, each overridable, a zero refused.
TEST(Settings, BridgeInstallBoundsHaveTheirDefaultsAndOverrides) {
    struct Row {
        const char* variable;
        uint32_t Settings::*field;
        uint32_t defaultMs;
    };
    const Row rows[] = {
        {"VELMORA_BRIDGE_INSTALL_TIMEOUT_MS", &Settings::bridgeInstallScriptTimeoutMs, 600000},
        {"VELMORA_BRIDGE_NET_STOP_TIMEOUT_MS", &Settings::bridgeNetStopTimeoutMs, 120000},
        {"VELMORA_BRIDGE_SERBOX_TIMEOUT_MS", &Settings::bridgeSerboxTimeoutMs, 120000},
        {"VELMORA_BRIDGE_SETUPC_WAIT_MS", &Settings::bridgeSetupcWaitMs, 120000},
        {"VELMORA_AGENT_TASK_DELETE_TIMEOUT_MS", &Settings::agentTaskDeleteTimeoutMs, 30000},
    };
    for (const Row& row : rows) {
        // Each bound is tried three ways: unset gives the default, 2500 is taken without a
        // message, and 0 keeps the default with one message that starts with the variable name.
        EXPECT_EQ(withEnvironment({}).*row.field, row.defaultMs) << row.variable;
        const Settings changed = withEnvironment({{row.variable, "2500"}});
        EXPECT_EQ(changed.*row.field, 2500u) << row.variable;
        EXPECT_TRUE(changed.rejected.empty()) << row.variable;
        const Settings zero = withEnvironment({{row.variable, "0"}});
        EXPECT_EQ(zero.*row.field, row.defaultMs) << row.variable;
        ASSERT_EQ(zero.rejected.size(), 1u) << row.variable;
        EXPECT_EQ(zero.rejected.front().rfind(row.variable, 0), 0u);
    }
}
