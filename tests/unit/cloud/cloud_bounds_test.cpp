// The bounds every cloud request carries: the settings' deadline and the reply limit.
#include <gtest/gtest.h>

#include "installer/cloud/cabinet_registration.h"
#include "installer/cloud/cloud_request.h"
#include "installer/cloud/send_stat.h"
#include "installer/cloud/support_upload.h"
#include "tests/fakes/fake_http.h"
#include "tests/fakes/fake_platform.h"

namespace {

constexpr const char* kLogPath = "C:\\Work\\Velmora Installer.log";

class CloudBounds : public ::testing::Test {
protected:
    CloudBounds() {
        test.useHttp(http);
        test.files.addFolder("C:\\Work");
        EXPECT_TRUE(log.open(kLogPath));
        settings.hubBaseUrl = "https://hub.example";
        settings.cabinetBaseUrl = "https://cabinet.example";
        settings.httpDeadlineMs = 4321;
    }

    fakes::FakePlatform test;
    fakes::FakeHttp http;
    Settings settings;
    TLogFile log{test.files, test.clock, test.text()};
    CloudContext cloud{http, settings, log};
};

TEST_F(CloudBounds, EveryRequestCarriesTheDeadlineOfTheSettingsAndTheReplyLimit) {
    http.setHandler([](const platform::HttpRequest& request) {
        if (request.url.find("/ostra/upload/v1") != std::string::npos) {
            return fakes::FakeHttp::reply(
                200, R"({"url":"https://storage.example/u","id":1,"parameters":{"_ssuk":"k"}})");
        }
        return fakes::FakeHttp::reply(200, R"({"result":"OK","code":5})");
    });
    sendStat(cloud, {34, "https://hub.example:443/velmora_updater/stats", "{}"});
    (void)hubHandshake(cloud, "uuid");
    (void)hubRegister(cloud, "uuid", "5", "model", "Model");
    std::string code;
    EXPECT_EQ(cabinetRegisterDevice(cloud, "a@b.example", code), CabinetResult::Ok);
    log.close();
    EXPECT_TRUE(sendLogToSupport(test.platform(), settings, kLogPath).code);

    const auto requests = http.requests();
    ASSERT_EQ(requests.size(), 6u);  // stats, handshake, register, cabinet, ticket, upload
    for (const auto& request : requests) {
        EXPECT_EQ(request.deadlineMs, 4321u) << request.method << " " << request.url;
        EXPECT_EQ(request.maxBodyBytes, kCloudReplyLimitBytes)
            << request.method << " " << request.url;
    }
}

TEST_F(CloudBounds, AReplyOverTheLimitIsNotTaken) {
    const std::string padding(kCloudReplyLimitBytes, ' ');
    http.setHandler([&](const platform::HttpRequest&) {
        return fakes::FakeHttp::reply(200, R"({"result":"OK","code":5})" + padding);
    });
    EXPECT_EQ(hubHandshake(cloud, "uuid"), HubResult::Refused);
    std::string code = "unchanged";
    EXPECT_EQ(cabinetRegisterDevice(cloud, "a@b.example", code), CabinetResult::NoConnection);
    EXPECT_EQ(code, "unchanged");
}

}  // namespace
