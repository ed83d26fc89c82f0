/*
 * Drives Win32Http::send against peers run inside the test process: a RawHttpServer that echoes,
 * fails or redirects, raw listeners that refuse or stay silent, a plain-text peer behind an https
 * URL, and a peer that paces its reply byte by byte. Each test builds an HttpRequest, sends it
 * once and reads the HttpOutcome variant through responseOf or errorOf, which record a failure
 * when the other alternative comes back. The checks cover how method, body and headers travel, how
 * status codes and redirects come back, requests refused before any byte is sent, how refusal,
 * time-out and TLS failures map to error kinds and codes, and the whole-exchange deadline and body
 * limit.
 */
#include "platform/win32/win32_http.h"

#include <gtest/gtest.h>
#include <windows.h>
#include <winhttp.h>
#include <winsock2.h>

#include <atomic>
#include <optional>
#include <string>
#include <thread>
#include <variant>

#include "platform/win32/winsock_session.h"
#include "tests/wine/loopback_port.h"
#include "tests/wine/raw_http_server.h"

namespace {

using platform::HttpError;
using platform::HttpErrorKind;
using platform::HttpOutcome;
using platform::HttpRequest;
using platform::HttpResponse;
using platform::Win32Http;

std::string headerOf(const std::vector<std::pair<std::string, std::string>>& headers,
                     const std::string& name) {
    for (const auto& [key, value] : headers) {
        if (_stricmp(key.c_str(), name.c_str()) == 0) {
            return value;
        }
    }
    return "<none>";
}

// The test server: /echo answers with the method, the body and two request headers; /bad with
// status 400; /moved with a redirect.
class LoopbackServer {
public:
    // Answers each request from this lambda; /echo, and any other target, returns for example
    // "POST|{}|application/json|<user agent>" for a POST of "{}".
    LoopbackServer()
        : server_([](const winetest::RawHttpRequest& request) {
              winetest::RawHttpReply reply;
              if (request.target == "/bad") {
                  reply.status = 400;
                  reply.reason = "Bad Request";
                  reply.body = "{\"error\":\"bad request\"}";
              } else if (request.target == "/moved") {
                  reply.status = 302;
                  reply.reason = "Found";
                  reply.headers = {{"Location", "/echo"}};
              } else {
                  reply.headers = {{"X-Method", request.method}};
                  reply.body = request.method + "|" + request.body + "|" +
                               request.header("Content-Type") + "|" + request.header("User-Agent");
              }
              return reply;
          }) {}

    std::string url(const std::string& path) const { return server_.url(path); }
    // The count of requests the server received; tests use it to show that a redirect was not
    // followed or that refused requests never reached it.
    int requests() const { return server_.requests(); }

private:
    winetest::RawHttpServer server_;
};

// A TCP listener that completes connections in its backlog and never answers, or that is closed
// again at once so its port refuses.
class RawListener {
public:
    // keepOpen true listens with a backlog of 4 and never accepts, so connections complete and
    // then nothing is read or answered; false binds a port and closes it at once, so connecting to
    // it is refused.
    explicit RawListener(bool keepOpen) {
        socket_ = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        port_ = winetest::bindLoopback(socket_);
        if (keepOpen) {
            listen(socket_, 4);
        } else {
            closesocket(socket_);
            socket_ = INVALID_SOCKET;
        }
    }
    ~RawListener() {
        if (socket_ != INVALID_SOCKET) {
            closesocket(socket_);
        }
    }
    std::string url(const std::string& scheme = "http") const {
        return scheme + "://127.0.0.1:" + std::to_string(port_) + "/stats";
    }

private:
    // Declared first so Winsock is started before the constructor body creates socket_, and is
    // only torn down after the destructor body has closed it.
    platform::win32::WinsockSession winsock_;
    SOCKET socket_ = INVALID_SOCKET;
    uint16_t port_ = 0;
};

// Records a failure without ending the test and returns a default response, so the checks after it
// fail visibly too.
HttpResponse responseOf(const HttpOutcome& outcome) {
    if (const auto* error = std::get_if<HttpError>(&outcome)) {
        ADD_FAILURE() << "request failed: " << error->message;
        return {};
    }
    return std::get<HttpResponse>(outcome);
}

// Same as responseOf for the opposite case: a response where an error was expected counts as a
// failure and yields a default HttpError.
HttpError errorOf(const HttpOutcome& outcome) {
    if (const auto* error = std::get_if<HttpError>(&outcome)) {
        return *error;
    }
    ADD_FAILURE() << "request succeeded with status " << std::get<HttpResponse>(outcome).status;
    return {};
}

TEST(Win32HttpTest, MethodsCarryBodyAndHeaders) {
    LoopbackServer server;
    Win32Http http;
    // GET sends an empty body; POST and PUT send JSON with an escaped character, and the echo
    // shows the body, Content-Type and the default User-Agent arrived unchanged.
    for (const std::string method : {"GET", "POST", "PUT"}) {
        SCOPED_TRACE(method);
        HttpRequest request;
        request.method = method;
        request.url = server.url("/echo");
        request.headers = {{"Accept", "application/json"},
                           {"Content-Type", "application/json"},
                           {"Content-Encoding", "utf-8"}};
        request.body = method == "GET" ? "" : "{\"step\":\"\\u0418\"}";
        const HttpResponse response = responseOf(http.send(request));
        EXPECT_EQ(response.status, 200);
        EXPECT_EQ(response.body, method + "|" + request.body + "|application/json|" +
                                     Win32Http::kDefaultUserAgent);
        EXPECT_EQ(headerOf(response.headers, "X-Method"), method);
    }
}

TEST(Win32HttpTest, OwnUserAgentReplacesTheDefault) {
    LoopbackServer server;
    Win32Http http;
    HttpRequest request;
    request.url = server.url("/echo");
    request.headers = {{"User-Agent", "velmora-test"}};
    // "GET|||velmora-test": GET by default, no body, no Content-Type, and the caller's User-Agent
    // in place of kDefaultUserAgent.
    EXPECT_EQ(responseOf(http.send(request)).body, "GET|||velmora-test");
}

TEST(Win32HttpTest, ErrorStatusComesBackWithItsBody) {
    LoopbackServer server;
    Win32Http http;
    HttpRequest request;
    request.url = server.url("/bad");
    // A 400 is a response with its status and body, not an HttpError.
    const HttpResponse response = responseOf(http.send(request));
    EXPECT_EQ(response.status, 400);
    EXPECT_EQ(response.body, "{\"error\":\"bad request\"}");
}

TEST(Win32HttpTest, RedirectIsReturnedNotFollowed) {
    LoopbackServer server;
    Win32Http http;
    HttpRequest request;
    request.method = "POST";
    request.url = server.url("/moved");
    request.body = "{}";
    const HttpResponse response = responseOf(http.send(request));
    EXPECT_EQ(response.status, 302);
    EXPECT_EQ(headerOf(response.headers, "Location"), "/echo");
    // One request only: the 302 came back to the caller and /echo was never asked.
    EXPECT_EQ(server.requests(), 1);
}

TEST(Win32HttpTest, RequestsThatCannotBeSentAreRefusedBeforeTheWire) {
    LoopbackServer server;
    Win32Http http;
    struct Row {
        const char* name;
        std::string method, url, headerName, headerValue;
    };
    const Row rows[] = {
        {"line break in a header value", "POST", server.url("/echo"), "X-Note",
         "a\r\nX-Injected: 1"},
        {"colon in a header name", "GET", server.url("/echo"), "X:Y", "1"},
        {"blank in the method", "GET /x", server.url("/echo"), "Accept", "*/*"},
        {"other scheme", "GET", "ftp://127.0.0.1/echo", "Accept", "*/*"},
        {"not a URL", "GET", "127.0.0.1/echo", "Accept", "*/*"},
    };
    // Every row is malformed, and each must come back as Other with a nonzero code that also
    // appears in the message.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        HttpRequest request;
        request.method = row.method;
        request.url = row.url;
        request.headers = {{row.headerName, row.headerValue}};
        HttpError error = errorOf(http.send(request));
        EXPECT_EQ(error.kind, HttpErrorKind::Other);
        EXPECT_NE(error.code, 0u);
        EXPECT_NE(error.message.find(std::to_string(error.code)), std::string::npos)
            << error.message;
    }
    // None of the rows reached the server, so each was refused before connecting.
    EXPECT_EQ(server.requests(), 0);
}

TEST(Win32HttpTest, RefusedConnectionIsASocketError) {
    RawListener closed(false);
    Win32Http http;
    HttpRequest request;
    request.url = closed.url();
    request.connectTimeoutMs = 3000;
    HttpError error = errorOf(http.send(request));
    EXPECT_EQ(error.kind, HttpErrorKind::Socket);
    EXPECT_EQ(error.code, static_cast<uint32_t>(ERROR_WINHTTP_CANNOT_CONNECT));
    // 12029 is the numeric value of ERROR_WINHTTP_CANNOT_CONNECT; the message must carry it.
    EXPECT_NE(error.message.find("12029"), std::string::npos) << error.message;
}

TEST(Win32HttpTest, SilentPeerEndsAtTheReceiveTimeout) {
    RawListener silent(true);
    Win32Http http;
    HttpRequest request;
    request.method = "POST";
    request.url = silent.url();
    request.body = "{}";
    request.connectTimeoutMs = 3000;
    // The listener accepts the connection but never answers, so only the 1500 ms receive time-out
    // can end the request.
    request.receiveTimeoutMs = 1500;
    const ULONGLONG start = GetTickCount64();
    HttpError error = errorOf(http.send(request));
    const ULONGLONG elapsed = GetTickCount64() - start;
    EXPECT_EQ(error.kind, HttpErrorKind::Socket);
    EXPECT_EQ(error.code, static_cast<uint32_t>(ERROR_WINHTTP_TIMEOUT));
    // At least 1200 ms shows the request waited for the receive time-out rather than failing at
    // once; under 6000 ms bounds it on a slow machine.
    EXPECT_GE(elapsed, 1200u);
    EXPECT_LT(elapsed, 6000u);
}

// A peer that answers whatever arrives first with plain HTTP and hangs up, as a hub port without
// TLS would answer a client's hello.
class PlainTextPeer {
public:
    // Serves one connection only: it reads whatever arrives first, a TLS hello here, answers with
    // a plain HTTP 400 and closes.
    PlainTextPeer() {
        listener_ = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        port_ = winetest::bindLoopback(listener_);
        listen(listener_, 1);
        thread_ = std::thread([this] {
            SOCKET client = accept(listener_, nullptr, nullptr);
            if (client == INVALID_SOCKET) {
                return;
            }
            char hello[4096];
            recv(client, hello, sizeof hello, 0);
            const char reply[] = "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\n\r\n";
            send(client, reply, sizeof reply - 1, 0);
            closesocket(client);
        });
    }
    ~PlainTextPeer() {
        // Without a client accept would block forever; closing the listener makes it fail, so join
        // returns.
        closesocket(listener_);  // ends a pending accept
        thread_.join();
    }
    uint16_t port() const { return port_; }

private:
    platform::win32::WinsockSession winsock_;
    SOCKET listener_ = INVALID_SOCKET;
    uint16_t port_ = 0;
    std::thread thread_;
};

TEST(Win32HttpTest, HttpsToAPeerWithoutTlsIsATlsError) {
    PlainTextPeer plain;
    Win32Http http;
    HttpRequest request;
    request.url = "https://127.0.0.1:" + std::to_string(plain.port()) + "/stats";
    request.connectTimeoutMs = 3000;
    request.receiveTimeoutMs = 3000;
    HttpError error = errorOf(http.send(request));
    // A plain-text answer to a TLS hello must be classed as a TLS error, not a socket one.
    EXPECT_EQ(error.kind, HttpErrorKind::Tls) << error.message;
}

// A peer on 127.0.0.1 that paces its reply: for each connection it reads the request's head,
// sends head at once, then the bytes of drip one at a time, one every dripMs, then flood as fast
// as the client takes it, then nothing until the client hangs up. It gives up after five seconds,
// so a client without bounds ends too, late.
class PacedPeer {
public:
    PacedPeer(std::string head, std::string drip, DWORD dripMs, std::string flood = {})
        : head_(std::move(head)),
          drip_(std::move(drip)),
          dripMs_(dripMs),
          flood_(std::move(flood)) {
        listener_ = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        port_ = winetest::bindLoopback(listener_);
        listen(listener_, 4);
        thread_ = std::thread([this] { run(); });
    }
    ~PacedPeer() {
        // stop_ first: run checks it every 20 ms, and serve checks it between reads and drips, so
        // join returns shortly after; the listener is closed only once the thread no longer uses
        // it.
        stop_ = true;
        thread_.join();
        closesocket(listener_);
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/stats"; }

private:
    // Waits up to ms for the socket to become readable, for example 1500 ms as {1 s, 500000 us}; a
    // time-out or select error both give false.
    static bool readable(SOCKET socket, long ms) {
        fd_set set;
        FD_ZERO(&set);
        FD_SET(socket, &set);
        timeval tv{ms / 1000, (ms % 1000) * 1000};
        return select(0, &set, nullptr, nullptr, &tv) > 0;
    }

    // Serves one connection at a time: a second client waits in the backlog until the first is
    // done.
    void run() {
        while (!stop_) {
            if (!readable(listener_, 20)) {
                continue;
            }
            SOCKET client = accept(listener_, nullptr, nullptr);
            if (client != INVALID_SOCKET) {
                serve(client);
                closesocket(client);
            }
        }
    }

    void serve(SOCKET client) {
        // Each connection gets at most 12 s from the moment it is accepted, whatever the peer is
        // still meant to send.
        const ULONGLONG giveUp = GetTickCount64() + 12000;
        std::string request;
        char buffer[4096];
        // Reads until the blank line ending the request's head; a request body after it is not
        // waited for.
        while (request.find("\r\n\r\n") == std::string::npos) {
            if (stop_ || GetTickCount64() > giveUp) {
                return;
            }
            if (!readable(client, 50)) {
                continue;
            }
            const int n = recv(client, buffer, sizeof buffer, 0);
            if (n <= 0) {
                return;
            }
            request.append(buffer, static_cast<size_t>(n));
        }
        if (!sendAll(client, head_)) {
            return;
        }
        // One byte per send, Sleep(dripMs_) between them: 450 bytes at 20 ms take 9 s.
        for (char c : drip_) {
            if (stop_ || GetTickCount64() > giveUp || !sendAll(client, std::string(1, c))) {
                return;
            }
            Sleep(dripMs_);
        }
        if (!sendAll(client, flood_)) {
            return;
        }
        // After the last bytes, keeps the connection open until the client closes it (recv returns
        // 0 or an error), stop_ is set or the 12 s run out.
        while (!stop_ && GetTickCount64() < giveUp) {
            if (readable(client, 20) && recv(client, buffer, sizeof buffer, 0) <= 0) {
                return;
            }
        }
    }

    // Sends in pieces of at most 65536 bytes so the int cast of the length holds; false when the
    // connection fails or is closed.
    static bool sendAll(SOCKET client, const std::string& bytes) {
        for (size_t sent = 0; sent < bytes.size();) {
            const int n = send(client, bytes.data() + sent,
                               static_cast<int>(std::min<size_t>(bytes.size() - sent, 65536)), 0);
            if (n <= 0) {
                return false;
            }
            sent += static_cast<size_t>(n);
        }
        return true;
    }

    platform::win32::WinsockSession winsock_;
    std::string head_;
    std::string drip_;
    DWORD dripMs_;
    std::string flood_;
    SOCKET listener_ = INVALID_SOCKET;
    uint16_t port_ = 0;
    // Atomic because the destructor sets it on the test's thread while run and serve read it on
    // the peer's thread.
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// The deadline holds the whole exchange however the peer paces its bytes, well below the
// receive time-out of each wait (header lines trickled under wine by the caller's wait, with the
// grace of half a second); a body over the limit is refused, one at the limit taken.
TEST(Win32HttpTest, TheDeadlineAndTheBodyLimitHoldAgainstAPacedPeer) {
    constexpr size_t kLimit = 1000;
    constexpr ULONGLONG kDeadlineMs = 1000;
    struct Row {
        const char* name;
        std::string head, drip, flood;
        std::optional<HttpErrorKind> kind;  // none: a reply
        uint32_t code;
    };
    // The four timed-out rows run far past the 1000 ms deadline, two of them dripping 450 bytes
    // over 9 s; the next two end as too long, the last one announcing 100000000 bytes and flooding
    // 4 << 20 = 4194304; only the exact 1000-byte body is a reply.
    const Row rows[] = {
        {"a body a byte at a time", "HTTP/1.1 200 OK\r\nContent-Length: 450\r\n\r\n",
         std::string(450, 'x'), "", HttpErrorKind::Socket, platform::kHttpTimeout},
        {"header lines a byte at a time", "HTTP/1.1 200 OK\r\n",
         std::string(40, 'X') + ": " + std::string(410, 'x'), "", HttpErrorKind::Socket,
         platform::kHttpTimeout},
        {"silence after the headers", "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n", "", "",
         HttpErrorKind::Socket, platform::kHttpTimeout},
        {"silence after the status line", "HTTP/1.1 200 OK\r\n", "", "", HttpErrorKind::Socket,
         platform::kHttpTimeout},
        {"a body one byte over the limit",
         "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(kLimit + 1) + "\r\n\r\n", "",
         std::string(kLimit + 1, 'x'), HttpErrorKind::Other, platform::kHttpReplyTooLong},
        {"a body that never ends", "HTTP/1.1 200 OK\r\nContent-Length: 100000000\r\n\r\n", "",
         std::string(4 << 20, 'x'), HttpErrorKind::Other, platform::kHttpReplyTooLong},
        {"a body at the limit",
         "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(kLimit) + "\r\n\r\n", "",
         std::string(kLimit, 'x'), std::nullopt, 0},
    };
    Win32Http http;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A new peer per row, so each row gets a fresh connection; each drip byte follows the
        // previous one by 20 ms.
        PacedPeer peer(row.head, row.drip, 20, row.flood);
        HttpRequest request;
        request.url = peer.url();
        // Without the deadline every timed-out row would take 9 s (the drips last 9 s, each
        // silence its receive time-out); the bound leaves a loaded machine, or wine through qemu,
        // 3 s of slack over the deadline.
        request.connectTimeoutMs = 9000;
        request.receiveTimeoutMs = 9000;
        request.deadlineMs = static_cast<uint32_t>(kDeadlineMs);
        request.maxBodyBytes = kLimit;
        const ULONGLONG start = GetTickCount64();
        const HttpOutcome outcome = http.send(request);
        const ULONGLONG took = GetTickCount64() - start;
        // Every row, timed out or not, must end before 4000 ms.
        EXPECT_LT(took, kDeadlineMs + 3000);
        if (!row.kind) {
            EXPECT_EQ(responseOf(outcome).body, std::string(kLimit, 'x'));
            continue;
        }
        const HttpError error = errorOf(outcome);
        EXPECT_EQ(error.kind, *row.kind) << error.message;
        EXPECT_EQ(error.code, row.code) << error.message;
        if (row.code == platform::kHttpTimeout) {
            // A timed-out row must not end before the deadline; 50 ms below it allows for the
            // coarse tick count.
            EXPECT_GE(took, kDeadlineMs - 50);
            EXPECT_NE(error.message.find("deadline of 1000 ms"), std::string::npos)
                << error.message;
        }
    }
}

}  // namespace
