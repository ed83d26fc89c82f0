#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "installer/cloud/cloud_context.h"
#include "platform/posix/posix_http.h"
#include "testbed/hub/hub_standin.h"
#include "tests/fakes/fake_platform.h"
#include "tests/support/log_entries.h"
#include "tests/support/test_certificate.h"

namespace cloudtest {

// The cloud code on fakes of the platform, but with the real POSIX HTTP client talking HTTPS to
// a stand-in hub and a stand-in cabinet on 127.0.0.1, both trusted through the test authority.
class CloudTest : public ::testing::Test {
public:
    static constexpr const char* kLogPath = "C:\\Work\\Velmora Installer.log";

    void SetUp() override {
        const auto& cert = testsupport::testCertificate();
        ASSERT_TRUE(cert.made) << "could not make the test certificate";
        http = std::make_unique<platform::PosixHttp>(platform::PosixHttp::kDefaultUserAgent,
                                                     cert.caPem);
        test.useHttp(*http);
        test.files.addFolder("C:\\Work");
        ASSERT_TRUE(log.open(kLogPath));
        restartServices();
    }

    // New stand-ins without faults or records, and the default settings pointed at them.
    void restartServices() {
        const auto& cert = testsupport::testCertificate();
        standin::HubConfig config;
        config.certificateFile = cert.serverPem;
        config.keyFile = cert.serverKey;
        hub = std::make_unique<standin::HubStandIn>(config);
        cabinet = std::make_unique<standin::HubStandIn>(config);
        ASSERT_TRUE(hub->start());
        ASSERT_TRUE(cabinet->start());
        settings = Settings();
        settings.hubBaseUrl = hub->baseUrl();
        settings.cabinetBaseUrl = cabinet->baseUrl();
        settings.httpConnectTimeoutMs = 2000;
        settings.httpReceiveTimeoutMs = 2000;
    }

    std::vector<std::string> logLines() const {
        return testsupport::logEntries(test.files, kLogPath);
    }
    std::string logText() const { return test.files.content(kLogPath).value_or(""); }

    fakes::FakePlatform test;
    Settings settings;
    TLogFile log{test.files, test.clock, test.text()};
    std::unique_ptr<platform::PosixHttp> http;
    std::unique_ptr<standin::HubStandIn> hub;
    std::unique_ptr<standin::HubStandIn> cabinet;

    CloudContext cloud() { return CloudContext{*http, settings, log}; }
};

}  // namespace cloudtest
