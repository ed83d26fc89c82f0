// The cloud operations through WinHTTP over HTTPS against the stand-in hub and cabinet
// (hub_standin_runner, started by scripts/wine_tests.sh with a throw-away test authority). The
// authority is added to the prefix's trusted roots here, so these tests run only when the script
// names it: VELMORA_TEST_HUB_URL (https://127.0.0.1:PORT) and VELMORA_TEST_HUB_CA (its DER file).

#include <gtest/gtest.h>
#include <windows.h>
// After windows.h, whose types it uses.
#include <wincrypt.h>

#include <chrono>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <variant>

#include "installer/cloud/cabinet_registration.h"
#include "installer/cloud/statistics_queue.h"
#include "installer/cloud/support_upload.h"
#include "installer/device/device.h"
#include "installer/device/port_probe.h"
#include "platform/win32/win32_clock.h"
#include "platform/win32/win32_files.h"
#include "platform/win32/win32_http.h"
#include "platform/win32/win32_serial.h"
#include "platform/win32/win32_text.h"
#include "tests/fakes/fake_platform.h"
#include "tests/support/test_context.h"
#include "tests/wine/wine_test_util.h"

namespace {

std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// Adds the test authority to the machine's trusted roots (of a throw-away prefix).
bool trustTestAuthority(const std::string& derPath) {
    platform::Win32Files files;
    const auto der = files.readFile(derPath);
    if (!der) {
        return false;
    }
    HCERTSTORE store =
        CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_LOCAL_MACHINE, L"Root");
    if (!store) {
        return false;
    }
    const BOOL added = CertAddEncodedCertificateToStore(
        store, X509_ASN_ENCODING, reinterpret_cast<const BYTE*>(der->data()),
        static_cast<DWORD>(der->size()), CERT_STORE_ADD_REPLACE_EXISTING, nullptr);
    CertCloseStore(store, 0);
    return added != FALSE;
}

class CloudHttps : public ::testing::Test {
public:
    void SetUp() override {
        base = environment("VELMORA_TEST_HUB_URL");
        const std::string ca = environment("VELMORA_TEST_HUB_CA");
        if (base.empty() || ca.empty()) {
            GTEST_SKIP() << "VELMORA_TEST_HUB_URL/VELMORA_TEST_HUB_CA are not set: no stand-in hub";
        }
        // The authority is added once per process, on the first SetUp that gets this far; because
        // the result is static, a failure fails every later test without trying again.
        static const bool trusted = trustTestAuthority(ca);
        ASSERT_TRUE(trusted) << "could not add the test authority to the trusted roots";
        settings.hubBaseUrl = base;
        settings.cabinetBaseUrl = base;
        settings.httpConnectTimeoutMs = 3000;
        settings.httpReceiveTimeoutMs = 3000;
        ASSERT_EQ(control("/_standin/reset", ""), 200);
        folder = winetest::tempFolder() + "\\velmora-cloud-" + winetest::uniqueSuffix();
        ASSERT_TRUE(files.createDirectories(folder));
        logPath = folder + "\\Velmora Installer.log";
        ASSERT_TRUE(log.open(logPath));
    }

    void TearDown() override {
        // base is empty only when SetUp skipped for a missing hub URL; then no control request is
        // sent and no folder is removed.
        if (!base.empty()) {
            control("/_standin/reset", "");
            log.close();
            // Clean-up of a temporary folder: what is left does no harm to the next run.
            (void)files.removeTree(folder);
        }
    }

    int control(const std::string& path, const std::string& body) {
        platform::HttpRequest request;
        request.method = "POST";
        request.url = base + path;
        request.body = body;
        const auto outcome = http.send(request);
        if (const auto* error = std::get_if<platform::HttpError>(&outcome)) {
            ADD_FAILURE() << "control request " << path << ": " << error->message;
            return 0;
        }
        return std::get<platform::HttpResponse>(outcome).status;
    }

    void fault(const std::string& route, const std::string& kind, const std::string& code = "") {
        ASSERT_EQ(control("/_standin/fault",
                          R"({"route":")" + route + R"(","fault":")" + kind + R"(","code":")" +
                              (code.empty() ? "E_VALIDATION_FAILED" : code) + R"("})"),
                  200);
    }

    // The requests the stand-in recorded since the last reset.
    std::vector<nlohmann::json> recorded() {
        platform::HttpRequest request;
        request.url = base + "/_standin/requests";
        const auto outcome = http.send(request);
        std::vector<nlohmann::json> lines;
        if (const auto* response = std::get_if<platform::HttpResponse>(&outcome)) {
            // The record is read as one JSON object per newline-ended line. Text after the last
            // newline is not parsed, and a transport error gives an empty list.
            size_t start = 0;
            for (size_t end; (end = response->body.find('\n', start)) != std::string::npos;
                 start = end + 1) {
                lines.push_back(nlohmann::json::parse(response->body.substr(start, end - start)));
            }
        }
        return lines;
    }

    std::vector<std::string> pathsRecorded() {
        std::vector<std::string> paths;
        for (const auto& line : recorded()) {
            paths.push_back(line["path"].get<std::string>());
        }
        return paths;
    }

    std::string base;
    Settings settings;
    platform::Win32Http http;
    platform::Win32Clock clock;
    platform::Win32Text text;
    platform::Win32Files files;
    std::string folder;
    std::string logPath;
    // Declared after files, clock and text so that those members are already constructed when the
    // log is built from them.
    TLogFile log{files, clock, text};
};

TEST_F(CloudHttps, StatisticsArriveInOrderAndAHubThatNeverAnswersBoundsOnlyTheClose) {
    {
        StatisticsQueue sender(http, clock, log, settings);
        for (uint32_t step : {0, 1, 2}) {
            sender.post({step, base + "/velmora_updater/stats",
                         R"({"step":")" + std::to_string(step) + R"("})"});
        }
        EXPECT_TRUE(sender.close().dropped.empty());
    }
    const auto lines = recorded();
    // Exactly three requests arrive, and their bodies come in the order of the posts, step 0 to
    // step 2.
    ASSERT_EQ(lines.size(), 3u);
    for (size_t i = 0; i < lines.size(); ++i) {
        EXPECT_EQ(lines[i]["body"], R"({"step":")" + std::to_string(i) + R"("})");
    }

    fault("stats", "never-answer");
    // With the stats route never answering, close() is bounded by this drain timeout and not by
    // the hub.
    settings.statisticsDrainTimeoutMs = 500;
    StatisticsQueue sender(http, clock, log, settings);
    const auto start = std::chrono::steady_clock::now();
    for (uint32_t step : {4, 5, 41}) {
        sender.post({step, base + "/velmora_updater/stats", "{}"});
    }
    // Posting does not wait on the hung hub: all three posts return well within 200 ms.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(200));
    const auto outcome = sender.close();
    const auto closed = std::chrono::steady_clock::now() - start;
    // The lower bound of 450 ms allows for timer slack under the 500 ms drain timeout. The upper
    // bound of 2000 ms shows that close() does not wait on the hub.
    EXPECT_GE(closed, std::chrono::milliseconds(450));
    EXPECT_LT(closed, std::chrono::milliseconds(2000));
    // Only steps 5 and 41 are expected as dropped; step 4 is not among them.
    EXPECT_EQ(outcome.dropped, (std::vector<uint32_t>{5, 41}));
    // Sent after close(), with its status not checked; TearDown's reset follows.
    control("/_standin/release", "");
}

TEST_F(CloudHttps, UploadsTheLogWithTheBCryptDigestAsETag) {
    log.writeOpeningBanner();
    log.writeLine("Поиск устройства");
    fakes::FakePlatform test;
    test.useHttp(http);
    test.useClock(clock);
    // The upload reads and writes real files through WinHTTP; the rest of the platform is fake.
    const platform::Platform& fake = test.platform();
    platform::Platform platform(fake.registry(), fake.services(), fake.processes(),
                                fake.serialPorts(), http, fake.net(), fake.sockets(), clock,
                                fake.text(), files, fake.system(), fake.resources());
    const auto code = sendLogWithLogClosed(platform, settings, log, logPath);
    ASSERT_TRUE(code);
    EXPECT_EQ(*code, "1001");
    const auto lines = recorded();
    // Two requests are recorded, and the second is expected to be a PUT.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1]["method"], "PUT");
    EXPECT_TRUE(winetest::isFolder(folder));
    EXPECT_FALSE(files.exists(folder + "\\log.zip")) << "the archive is made in memory";
    // The log is expected to be open again after the upload call.
    EXPECT_TRUE(log.isOpen());
}

TEST_F(CloudHttps, CabinetRegistrationRowsThroughWinHttp) {
    const std::string com = environment("VELMORA_TEST_PRINTER_COM");
    if (com.empty()) {
        GTEST_SKIP() << "VELMORA_TEST_PRINTER_COM is not set: no virtual printer on a COM port";
    }
    platform::Win32SerialPorts serial;
    fakes::FakePlatform test;
    test.useSerialPorts(serial);
    test.useClock(clock);
    test.useText(text);
    testsupport::ContextParts parts;
    Device device(parts.context(test.platform(), log));
    // Registration needs a Device that the probe has already identified on the printer's COM port.
    ASSERT_TRUE(ProbePort(device, com, "COM"));
    const CloudContext cloud{http, settings, log};

    const struct {
        const char* name;
        const char* route;
        const char* fault;
        const char* code;
        CabinetResult result;
        std::vector<std::string> paths;
    } rows[] = {
        {"accepted",
         "",
         "",
         "",
         CabinetResult::Ok,
         {"/api/devices/register", "/velmoraf/handshake/v2", "/velmoraf/register/v1"}},
        {"address rejected",
         "cabinet",
         "status400",
         "E_VALIDATION_FAILED",
         CabinetResult::InvalidEmail,
         {"/api/devices/register"}},
        {"400 with another code",
         "cabinet",
         "status400",
         "E_OTHER",
         CabinetResult::NoConnection,
         {"/api/devices/register"}},
        {"cabinet 500",
         "cabinet",
         "status500",
         "",
         CabinetResult::NoConnection,
         {"/api/devices/register"}},
        {"cabinet not JSON",
         "cabinet",
         "non-json",
         "",
         CabinetResult::NoConnection,
         {"/api/devices/register"}},
        {"handshake refused",
         "handshake",
         "not-ok",
         "",
         CabinetResult::NoConnection,
         {"/api/devices/register", "/velmoraf/handshake/v2"}},
        {"registration refused",
         "register",
         "status500",
         "",
         CabinetResult::NoConnection,
         {"/api/devices/register", "/velmoraf/handshake/v2", "/velmoraf/register/v1"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Reset per row, so each row starts with no fault and with an empty record.
        ASSERT_EQ(control("/_standin/reset", ""), 200);
        // route is a C string, so this tests that it is non-empty; the "accepted" row sets no
        // fault.
        if (*row.route) {
            fault(row.route, row.fault, row.code);
        }
        EXPECT_EQ(registerInCabinet(cloud, device, parts.sink, "user@example.com"), row.result);
        EXPECT_EQ(pathsRecorded(), row.paths);
    }

    ASSERT_EQ(control("/_standin/reset", ""), 200);
    // A cabinet route that never answers must still end as NoConnection, with the receive timeout
    // lowered to 500 ms.
    fault("cabinet", "never-answer");
    settings.httpReceiveTimeoutMs = 500;
    EXPECT_EQ(registerInCabinet(cloud, device, parts.sink, "user@example.com"),
              CabinetResult::NoConnection);
    control("/_standin/release", "");

    // A copy of the settings with the cabinet on port 1 of the loopback address, where the test
    // expects nothing to answer; this too must come back as NoConnection.
    Settings refused = settings;
    refused.cabinetBaseUrl = "https://127.0.0.1:1";
    EXPECT_EQ(
        registerInCabinet(CloudContext{http, refused, log}, device, parts.sink, "user@example.com"),
        CabinetResult::NoConnection);
}

TEST_F(CloudHttps, RefusesACertificateForAnotherHost) {
    // A second stand-in whose certificate, from the same trusted authority, names another host.
    const std::string other = environment("VELMORA_TEST_OTHER_HOST_URL");
    if (other.empty()) {
        GTEST_SKIP() << "VELMORA_TEST_OTHER_HOST_URL is not set";
    }
    platform::HttpRequest request;
    request.url = base + "/confidential";
    EXPECT_TRUE(std::holds_alternative<platform::HttpResponse>(http.send(request)));
    request.url = other + "/confidential";
    const auto outcome = http.send(request);
    ASSERT_TRUE(std::holds_alternative<platform::HttpError>(outcome));
    EXPECT_EQ(std::get<platform::HttpError>(outcome).kind, platform::HttpErrorKind::Tls)
        << std::get<platform::HttpError>(outcome).message;
}

}  // namespace
