// The POSIX HTTP backend against the stand-in hub on 127.0.0.1, over HTTP and HTTPS.
#include "platform/posix/posix_http.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <variant>

#include "testbed/hub/hub_standin.h"
#include "tests/support/test_certificate.h"

namespace {

using platform::HttpError;
using platform::HttpErrorKind;
using platform::HttpRequest;
using platform::HttpResponse;
using platform::PosixHttp;

HttpRequest request(const std::string& method, const std::string& url, std::string body = {}) {
    HttpRequest r;
    r.method = method;
    r.url = url;
    r.body = std::move(body);
    r.connectTimeoutMs = 2000;
    r.receiveTimeoutMs = 2000;
    return r;
}

HttpResponse responseOf(const platform::HttpOutcome& outcome) {
    if (const auto* error = std::get_if<HttpError>(&outcome)) {
        ADD_FAILURE() << "request failed: " << error->message;
        return {};
    }
    return std::get<HttpResponse>(outcome);
}

HttpError errorOf(const platform::HttpOutcome& outcome) {
    if (std::holds_alternative<HttpResponse>(outcome)) {
        ADD_FAILURE() << "request succeeded with status " << std::get<HttpResponse>(outcome).status;
        return {};
    }
    return std::get<HttpError>(outcome);
}

// A port on 127.0.0.1 that nobody listens on.
uint16_t closedPort() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t size = sizeof address;
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
    close(fd);
    return ntohs(address.sin_port);
}

TEST(PosixHttp, SendsMethodHeadersAndBodyAsGivenAndReturnsTheReply) {
    standin::HubStandIn hub;
    ASSERT_TRUE(hub.start());
    PosixHttp http;
    HttpRequest post =
        request("POST", hub.baseUrl() + "/velmora_updater/stats", R"({"a":"\u0410"})");
    post.headers = {{"Accept", "application/json"}, {"Content-Type", "application/json"}};
    const HttpResponse reply = responseOf(http.send(post));
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.body, R"({"result":"OK"})");

    HttpRequest put =
        request("PUT", hub.baseUrl() + "/storage/x?_ssuk=a%2Bb", std::string("\0\xFF", 2));
    put.headers = {{"User-Agent", "Velmora Installer/1.7.28.0"}, {"X-Delete-After", "2592000"}};
    EXPECT_EQ(responseOf(http.send(put)).status, 403);  // no ticket named x

    const auto seen = hub.requests();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].method, "POST");
    EXPECT_EQ(seen[0].target, "/velmora_updater/stats");
    EXPECT_EQ(seen[0].body, R"({"a":"\u0410"})");
    EXPECT_EQ(seen[0].header("Content-Type"), "application/json");
    EXPECT_EQ(seen[0].header("User-Agent"), PosixHttp::kDefaultUserAgent);
    EXPECT_FALSE(seen[0].header("Accept-Encoding"));
    EXPECT_EQ(seen[1].method, "PUT");
    EXPECT_EQ(seen[1].target, "/storage/x?_ssuk=a%2Bb");
    EXPECT_EQ(seen[1].body, std::string("\0\xFF", 2));
    EXPECT_EQ(seen[1].header("User-Agent"), "Velmora Installer/1.7.28.0");
    EXPECT_EQ(seen[1].header("X-Delete-After"), "2592000");
    EXPECT_EQ(seen[1].header("Content-Length"), "2");
    EXPECT_FALSE(seen[1].header("Content-Type"));
}

TEST(PosixHttp, ErrorStatusesAndRedirectsComeBackAsReplies) {
    standin::HubStandIn hub;
    ASSERT_TRUE(hub.start());
    hub.setFault(standin::Route::Cabinet, {standin::FaultKind::Status400, "E_VALIDATION_FAILED"});
    PosixHttp http;
    const HttpResponse reply =
        responseOf(http.send(request("POST", hub.baseUrl() + "/api/devices/register", "{}")));
    EXPECT_EQ(reply.status, 400);
    EXPECT_EQ(reply.body, R"({"code":"E_VALIDATION_FAILED"})");
}

TEST(PosixHttp, RefusedSilentAndMalformedRequestsAreErrorsOfTheirKind) {
    PosixHttp http;
    const HttpError refused = errorOf(
        http.send(request("GET", "http://127.0.0.1:" + std::to_string(closedPort()) + "/")));
    EXPECT_EQ(refused.kind, HttpErrorKind::Socket);
    EXPECT_EQ(refused.code, 12029u);

    standin::HubStandIn hub;
    ASSERT_TRUE(hub.start());
    hub.setFault(standin::Route::Stats, {standin::FaultKind::NeverAnswer, ""});
    HttpRequest silent = request("POST", hub.baseUrl() + "/velmora_updater/stats", "{}");
    silent.receiveTimeoutMs = 300;
    const auto started = std::chrono::steady_clock::now();
    const HttpError timedOut = errorOf(http.send(silent));
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));
    EXPECT_EQ(timedOut.kind, HttpErrorKind::Socket);
    hub.releaseHeld();

    const size_t before = hub.requests().size();
    for (const char* url : {"ftp://127.0.0.1/x", "not a url", "http://127.0.0.1/a\r\nX: 1"}) {
        EXPECT_EQ(errorOf(http.send(request("GET", url))).kind, HttpErrorKind::Other) << url;
    }
    HttpRequest injected = request("GET", hub.baseUrl() + "/confidential");
    injected.headers = {{"X-Test", "a\r\nX-Injected: 1"}};
    EXPECT_EQ(errorOf(http.send(injected)).kind, HttpErrorKind::Other);
    EXPECT_EQ(hub.requests().size(), before);
}

class PosixHttps : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(cert.made) << "could not make the test certificate"; }
    const testsupport::TestCertificate& cert = testsupport::testCertificate();
};

TEST_F(PosixHttps, TalksToAServerWhoseAuthorityIsTrusted) {
    standin::HubConfig config;
    config.certificateFile = cert.serverPem;
    config.keyFile = cert.serverKey;
    standin::HubStandIn hub(config);
    ASSERT_TRUE(hub.start());
    EXPECT_EQ(hub.baseUrl().rfind("https://127.0.0.1:", 0), 0u);
    PosixHttp http(PosixHttp::kDefaultUserAgent, cert.caPem);
    EXPECT_EQ(responseOf(http.send(request("GET", hub.baseUrl() + "/confidential"))).status, 200);
    const std::string byName = "https://localhost:" + std::to_string(hub.port()) + "/confidential";
    EXPECT_EQ(responseOf(http.send(request("GET", byName))).status, 200);
}

TEST_F(PosixHttps, RefusesAnUntrustedAuthorityAndAnotherHostsCertificate) {
    standin::HubConfig config;
    config.certificateFile = cert.serverPem;
    config.keyFile = cert.serverKey;
    standin::HubStandIn hub(config);
    ASSERT_TRUE(hub.start());
    PosixHttp systemStore;  // the test authority is not among the system's
    const HttpError untrusted =
        errorOf(systemStore.send(request("GET", hub.baseUrl() + "/confidential")));
    EXPECT_EQ(untrusted.kind, HttpErrorKind::Tls) << untrusted.message;

    config.certificateFile = cert.otherHostPem;
    config.keyFile = cert.otherHostKey;
    standin::HubStandIn other(config);
    ASSERT_TRUE(other.start());
    PosixHttp http(PosixHttp::kDefaultUserAgent, cert.caPem);
    const HttpError wrongHost =
        errorOf(http.send(request("GET", other.baseUrl() + "/confidential")));
    EXPECT_EQ(wrongHost.kind, HttpErrorKind::Tls) << wrongHost.message;
    EXPECT_TRUE(hub.requests().empty());
    EXPECT_TRUE(other.requests().empty());
}

}  // namespace
