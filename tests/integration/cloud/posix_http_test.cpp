// The POSIX HTTP backend against the stand-in hub on 127.0.0.1, over HTTP and HTTPS.
#include "platform/posix/posix_http.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <thread>
#include <variant>

#include "testbed/hub/hub_standin.h"
#include "tests/support/test_certificate.h"

namespace {

using platform::HttpError;
using platform::HttpErrorKind;
using platform::HttpRequest;
using platform::HttpResponse;
using platform::PosixHttp;

// Every request built here waits at most 2000 ms to connect and 2000 ms per receive, so a stuck
// test fails within seconds. Tests that need other bounds change the fields afterwards.
HttpRequest request(const std::string& method, const std::string& url, std::string body = {}) {
    HttpRequest r;
    r.method = method;
    r.url = url;
    r.body = std::move(body);
    r.connectTimeoutMs = 2000;
    r.receiveTimeoutMs = 2000;
    return r;
}

// Unwraps a reply. An error is recorded as a failure with its message, and an empty response is
// returned so later checks still run.
HttpResponse responseOf(const platform::HttpOutcome& outcome) {
    if (const auto* error = std::get_if<HttpError>(&outcome)) {
        ADD_FAILURE() << "request failed: " << error->message;
        return {};
    }
    return std::get<HttpResponse>(outcome);
}

// The mirror of responseOf: a reply where an error was expected fails the test and shows its
// status.
HttpError errorOf(const platform::HttpOutcome& outcome) {
    if (std::holds_alternative<HttpResponse>(outcome)) {
        ADD_FAILURE() << "request succeeded with status " << std::get<HttpResponse>(outcome).status;
        return {};
    }
    return std::get<HttpError>(outcome);
}

// A port on 127.0.0.1 that nobody listens on.
uint16_t closedPort() {
    // Binding the zeroed address, whose port is 0, lets the system pick a free port. getsockname
    // reads that port back, and closing without listen leaves nobody accepting on it.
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
    // The caller gives no User-Agent, so the client's default must appear among the headers the
    // hub saw.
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
    // The client must not ask for compressed replies, so no Accept-Encoding header goes out.
    EXPECT_FALSE(seen[0].header("Accept-Encoding"));
    EXPECT_EQ(seen[1].method, "PUT");
    EXPECT_EQ(seen[1].target, "/storage/x?_ssuk=a%2Bb");
    EXPECT_EQ(seen[1].body, std::string("\0\xFF", 2));
    EXPECT_EQ(seen[1].header("User-Agent"), "Velmora Installer/1.7.28.0");
    EXPECT_EQ(seen[1].header("X-Delete-After"), "2592000");
    // Content-Length counts the raw bytes, zero byte included. No Content-Type is added when the
    // caller gives none.
    EXPECT_EQ(seen[1].header("Content-Length"), "2");
    EXPECT_FALSE(seen[1].header("Content-Type"));
}

TEST(PosixHttp, ErrorStatusesAndRedirectsComeBackAsReplies) {
    standin::HubStandIn hub;
    ASSERT_TRUE(hub.start());
    // The status400 fault makes the registration address answer 400 with the code in a JSON body.
    // send() still returns this as an HttpResponse, not as an HttpError.
    hub.setFault(standin::Route::Cabinet, {standin::FaultKind::Status400, "E_VALIDATION_FAILED"});
    PosixHttp http;
    const HttpResponse reply =
        responseOf(http.send(request("POST", hub.baseUrl() + "/api/devices/register", "{}")));
    EXPECT_EQ(reply.status, 400);
    EXPECT_EQ(reply.body, R"({"code":"E_VALIDATION_FAILED"})");
}

TEST(PosixHttp, RefusedSilentAndMalformedRequestsAreErrorsOfTheirKind) {
    PosixHttp http;
    // Connecting to the closed port is refused, which comes back as a socket error with code
    // 12029.
    const HttpError refused = errorOf(
        http.send(request("GET", "http://127.0.0.1:" + std::to_string(closedPort()) + "/")));
    EXPECT_EQ(refused.kind, HttpErrorKind::Socket);
    EXPECT_EQ(refused.code, 12029u);

    standin::HubStandIn hub;
    ASSERT_TRUE(hub.start());
    hub.setFault(standin::Route::Stats, {standin::FaultKind::NeverAnswer, ""});
    HttpRequest silent = request("POST", hub.baseUrl() + "/velmora_updater/stats", "{}");
    // The never-answer fault holds the request open, so only this 300 ms receive time-out can end
    // the wait. The 2 s bound below shows the override is used instead of the 2000 ms default.
    silent.receiveTimeoutMs = 300;
    const auto started = std::chrono::steady_clock::now();
    const HttpError timedOut = errorOf(http.send(silent));
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));
    EXPECT_EQ(timedOut.kind, HttpErrorKind::Socket);
    // Lets go of the request the fault is still holding.
    hub.releaseHeld();

    const size_t before = hub.requests().size();
    // A scheme other than HTTP, a string with no URL shape, and a URL carrying CR LF must each end
    // as HttpErrorKind::Other.
    for (const char* url : {"ftp://127.0.0.1/x", "not a url", "http://127.0.0.1/a\r\nX: 1"}) {
        EXPECT_EQ(errorOf(http.send(request("GET", url))).kind, HttpErrorKind::Other) << url;
    }
    HttpRequest injected = request("GET", hub.baseUrl() + "/confidential");
    // A header value containing CR LF would put a line of its own on the wire, so the client must
    // refuse the whole request.
    injected.headers = {{"X-Test", "a\r\nX-Injected: 1"}};
    EXPECT_EQ(errorOf(http.send(injected)).kind, HttpErrorKind::Other);
    // The hub's record has not grown, so none of the refused requests reached it.
    EXPECT_EQ(hub.requests().size(), before);
}

// A peer on 127.0.0.1 that paces its reply: for each connection it reads the request's head,
// sends head at once, then the bytes of drip one at a time, one every dripMs, then flood (which
// may be long) as fast as the client takes it, then nothing until the client hangs up. It gives
// up after five seconds, so a client without bounds ends too, late.
class PacedPeer {
public:
    PacedPeer(std::string head, std::string drip, int dripMs, std::string flood = {})
        : head_(std::move(head)),
          drip_(std::move(drip)),
          dripMs_(dripMs),
          flood_(std::move(flood)) {
        listener_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        socklen_t size = sizeof address;
        getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size);
        port_ = ntohs(address.sin_port);
        listen(listener_, 4);
        thread_ = std::thread([this] { run(); });
    }
    // run() sees stop_ within about 20 ms, and serve() at its next wait or drip, so the join ends
    // soon. The listener closes only once the thread no longer uses it.
    ~PacedPeer() {
        stop_ = true;
        thread_.join();
        close(listener_);
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/stats"; }

private:
    // Gives true only when the socket is ready within ms milliseconds; a time-out or a poll error
    // both give false.
    static bool readable(int fd, int ms) {
        pollfd p{fd, POLLIN, 0};
        return poll(&p, 1, ms) > 0;
    }

    // Polls the listener in 20 ms steps instead of blocking in accept, so the loop notices stop_.
    void run() {
        while (!stop_) {
            if (!readable(listener_, 20)) {
                continue;
            }
            const int client = accept(listener_, nullptr, nullptr);
            if (client >= 0) {
                serve(client);
                close(client);
            }
        }
    }

    void serve(int client) {
        // One five-second budget covers the whole connection: reading the request, the drip, and
        // the silence after.
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        std::string request;
        char buffer[4096];
        // Reads until the blank line that ends the request head; any request body is left unread.
        // A quiet socket keeps waiting until the budget ends or stop_ is set. A closed or failing
        // one ends the connection.
        while (request.find("\r\n\r\n") == std::string::npos) {
            if (stop_ || !readable(client, 50)) {
                if (stop_ || std::chrono::steady_clock::now() > giveUp) {
                    return;
                }
                continue;
            }
            const ssize_t n = recv(client, buffer, sizeof buffer, 0);
            if (n <= 0) {
                return;
            }
            request.append(buffer, static_cast<size_t>(n));
        }
        if (!sendAll(client, head_)) {
            return;
        }
        // Each byte of drip is its own send, followed by dripMs of sleep. At 20 ms, a 150-byte
        // drip takes about 3 s.
        for (char c : drip_) {
            if (stop_ || std::chrono::steady_clock::now() > giveUp || !sendAll(client, {c})) {
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(dripMs_));
        }
        // flood goes out in one sendAll, which blocks while the client stops reading. If the
        // client hangs up, send fails and serving ends.
        if (!sendAll(client, flood_)) {
            return;
        }
        // Then silence, until the client hangs up.
        while (!stop_ && std::chrono::steady_clock::now() < giveUp) {
            // recv returning 0 or an error means the client is gone, and serving ends. Any further
            // bytes from the client are read and dropped.
            if (readable(client, 20) && recv(client, buffer, sizeof buffer, 0) <= 0) {
                return;
            }
        }
    }

    // Loops because send may take only part of the bytes. MSG_NOSIGNAL turns a write to a closed
    // connection into an error return instead of SIGPIPE.
    static bool sendAll(int client, const std::string& bytes) {
        for (size_t sent = 0; sent < bytes.size();) {
            const ssize_t n = send(client, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) {
                return false;
            }
            sent += static_cast<size_t>(n);
        }
        return true;
    }

    std::string head_;
    std::string drip_;
    int dripMs_;
    std::string flood_;
    int listener_ = -1;
    uint16_t port_ = 0;
    // Set by the destructor and read by the serving thread, hence atomic.
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// The deadline holds the whole exchange however the peer paces its bytes, well below the
// receive time-out of each wait; a body over the limit is refused, one at the limit taken.
TEST(PosixHttp, TheDeadlineAndTheBodyLimitHoldAgainstAPacedPeer) {
    constexpr size_t kLimit = 1000;
    constexpr int kDeadlineMs = 700;
    const std::string endless(200, 'x');  // 200 drips of 20 ms: 4 s, then the peer gives up
    const std::string hugeHead = "HTTP/1.1 200 OK\r\nContent-Length: 100000000\r\n\r\n";
    struct Row {
        const char* name;
        std::string head, drip, flood;
        std::optional<HttpErrorKind> kind;  // none: a reply
        uint32_t code;
    };
    // The first three rows outlast the 700 ms deadline. 150 drips of 20 ms take about 3 s. A
    // 40-byte name, then ": ", then 200 drips take about 4.8 s. Silence after the status line
    // lasts until the 3000 ms receive time-out. So each must end as a time-out near 700 ms. The
    // next three pass the limit: 1001 declared bytes; 100000000 declared with 4 MiB sent; and
    // 256000 bytes in chunks. Only exactly 1000 bytes gives a reply.
    const Row rows[] = {
        {"a body a byte at a time", "HTTP/1.1 200 OK\r\nContent-Length: 150\r\n\r\n",
         std::string(150, 'x'), "", HttpErrorKind::Socket, platform::kHttpTimeout},
        {"header lines a byte at a time", "HTTP/1.1 200 OK\r\n",
         std::string(40, 'X') + ": " + endless, "", HttpErrorKind::Socket, platform::kHttpTimeout},
        {"silence after the status line", "HTTP/1.1 200 OK\r\n", "", "", HttpErrorKind::Socket,
         platform::kHttpTimeout},
        {"a body one byte over the limit",
         "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(kLimit + 1) + "\r\n\r\n", "",
         std::string(kLimit + 1, 'x'), HttpErrorKind::Other, platform::kHttpReplyTooLong},
        {"a body that never ends", hugeHead, "", std::string(4 << 20, 'x'), HttpErrorKind::Other,
         platform::kHttpReplyTooLong},
        {"chunks that never end", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n", "",
         [] {
             std::string chunks;
             for (int i = 0; i < 1000; ++i) {
                 // Each chunk declares its size in hex, then carries 256 bytes, so the stream
                 // stays valid chunked encoding. The total passes the limit during the fourth
                 // chunk, since 4 × 256 = 1024 > 1000.
                 chunks += "100\r\n" + std::string(256, 'x') + "\r\n";
             }
             return chunks;
         }(),
         HttpErrorKind::Other, platform::kHttpReplyTooLong},
        {"a body at the limit",
         "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(kLimit) + "\r\n\r\n", "",
         std::string(kLimit, 'x'), std::nullopt, 0},
    };
    PosixHttp http;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A new peer for each row, so no connection left over from one row can pace the next. Its
        // destructor stops and joins its thread at the end of each pass.
        PacedPeer peer(row.head, row.drip, 20, row.flood);
        HttpRequest paced = request("GET", peer.url());
        // A receive time-out of 3000 ms lies far above the deadline, so only the deadline can end
        // the timing rows within the bound. With 400 ms of slack on 700, that upper bound is 1100
        // ms.
        paced.receiveTimeoutMs = 3000;
        paced.deadlineMs = kDeadlineMs;
        paced.maxBodyBytes = kLimit;
        const auto started = std::chrono::steady_clock::now();
        const platform::HttpOutcome outcome = http.send(paced);
        const auto took = std::chrono::steady_clock::now() - started;
        EXPECT_LT(took, std::chrono::milliseconds(kDeadlineMs + 400));
        if (!row.kind) {
            EXPECT_EQ(responseOf(outcome).body, std::string(kLimit, 'x'));
            continue;
        }
        const HttpError error = errorOf(outcome);
        EXPECT_EQ(error.kind, *row.kind) << error.message;
        EXPECT_EQ(error.code, row.code) << error.message;
        // A time-out must not come early either: it takes at least the full 700 ms, and its
        // message names the deadline.
        if (row.code == platform::kHttpTimeout) {
            EXPECT_GE(took, std::chrono::milliseconds(kDeadlineMs));
            EXPECT_NE(error.message.find("deadline of 700 ms"), std::string::npos) << error.message;
        }
    }
}

class PosixHttps : public ::testing::Test {
protected:
    // Every test here stops at SetUp when the test certificate could not be made.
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
    // Without caPem, the handshake against the test authority fails and comes back as
    // HttpErrorKind::Tls.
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
    // Neither hub recorded anything, so both refusals happened before any request was sent.
    EXPECT_TRUE(hub.requests().empty());
    EXPECT_TRUE(other.requests().empty());
}

}  // namespace
