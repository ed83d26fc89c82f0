// The bounds every cloud request carries: the settings' deadline and the reply limit, and the
// limit kept by the program's HTTP client.
#include <gtest/gtest.h>
#include <httplib.h>

#include <string>
#include <thread>

#include "installer/cloud/cabinet_registration.h"
#include "installer/cloud/cloud_request.h"
#include "installer/cloud/send_stat.h"
#include "installer/cloud/support_upload.h"
#include "platform/posix/posix_http.h"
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

// The limit is kept by the program's own HTTP client (the POSIX backend here, WinHTTP's in the
// program), not by the test's: a stand-in on 127.0.0.1 pads each reply to the row's size.
TEST(CloudReplyLimit, AReplyOverTheLimitIsNotTakenOneAtItIs) {
    struct Row {
        size_t bytes;
        bool taken;
    };
    const Row rows[] = {
        {kCloudReplyLimitBytes, true},
        {kCloudReplyLimitBytes + 1, false},
        {kCloudReplyLimitBytes * 16, false},
    };
    for (const Row& row : rows) {
        // Blanks after the JSON object keep it what it is.
        std::string reply = R"({"result":"OK","code":5})";
        reply.resize(row.bytes, ' ');
        fakes::FakePlatform test;
        test.files.addFolder("C:\\Work");
        TLogFile log{test.files, test.clock, test.text()};
        ASSERT_TRUE(log.open(kLogPath));
        httplib::Server server;
        server.Post(".*", [&](const httplib::Request&, httplib::Response& response) {
            response.set_content(reply, "application/json");
        });
        const int port = server.bind_to_any_port("127.0.0.1");
        ASSERT_GT(port, 0);
        // Bound and listening already: connections wait in the backlog until the loop runs.
        std::thread serving([&] { server.listen_after_bind(); });
        Settings settings;
        settings.hubBaseUrl = "http://127.0.0.1:" + std::to_string(port);
        settings.cabinetBaseUrl = settings.hubBaseUrl;
        platform::PosixHttp http;
        CloudContext cloud{http, settings, log};

        EXPECT_EQ(hubHandshake(cloud, "uuid"), row.taken ? HubResult::Accepted : HubResult::Refused)
            << row.bytes;
        std::string code = "unchanged";
        EXPECT_EQ(cabinetRegisterDevice(cloud, "a@b.example", code),
                  row.taken ? CabinetResult::Ok : CabinetResult::NoConnection)
            << row.bytes;
        EXPECT_EQ(code, row.taken ? "5" : "unchanged") << row.bytes;

        server.stop();
        serving.join();
    }
}

}  // namespace
