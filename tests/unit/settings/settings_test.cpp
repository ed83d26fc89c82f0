#include "installer/settings/settings.h"

#include <gtest/gtest.h>

#include <map>

namespace {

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
    EXPECT_EQ(s.hubPassword.size(), 32u);
    EXPECT_EQ(s.cabinetCredential.size(), 56u);
    EXPECT_EQ(s.statisticsDrainTimeoutMs, 10000u);
}

TEST(Settings, EnvironmentOverridesTextsAndWellFormedNumbersOnly) {
    const Settings s = withEnvironment({{"VELMORA_HUB_URL", "http://127.0.0.1:8443"},
                                        {"VELMORA_HUB_PASSWORD", "secret"},
                                        {"VELMORA_HTTP_CONNECT_TIMEOUT_MS", "1500"},
                                        {"VELMORA_HTTP_RECEIVE_TIMEOUT_MS", "15s"},
                                        {"VELMORA_CABINET_CREDENTIAL", "Y3JlZA=="},
                                        {"VELMORA_STATS_DRAIN_TIMEOUT_MS", "250"},
                                        {"VELMORA_SERVICE_STOP_TIMEOUT_MS", "-1"}});
    const Settings defaults;
    EXPECT_EQ(s.hubBaseUrl, "http://127.0.0.1:8443");
    EXPECT_EQ(s.hubPassword, "secret");
    EXPECT_EQ(s.cabinetBaseUrl, defaults.cabinetBaseUrl);
    EXPECT_EQ(s.httpConnectTimeoutMs, 1500u);
    EXPECT_EQ(s.httpReceiveTimeoutMs, defaults.httpReceiveTimeoutMs);
    EXPECT_EQ(s.serviceStopTimeoutMs, defaults.serviceStopTimeoutMs);
    EXPECT_EQ(s.cabinetCredential, "Y3JlZA==");
    EXPECT_EQ(s.statisticsDrainTimeoutMs, 250u);
}

}  // namespace
