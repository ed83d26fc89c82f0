/*
 * Serves scripted HTTP replies on a loopback port for tests. The constructor binds and listens,
 * then starts a thread whose run loop accepts one client at a time and passes it to serve. serve
 * reads up to the blank line plus the Content-Length bytes after it, parses the head and asks the
 * handler for a reply. It writes the reply back with its own Content-Length and Connection: close.
 * The destructor sets stop_, which both loops check, joins the thread and only then closes the
 * listener.
 */
#pragma once

#include <winsock2.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/win32/winsock_session.h"
#include "tests/wine/loopback_port.h"

namespace winetest {

struct RawHttpRequest {
    std::string method;
    std::string target;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;

    // The value of the first header of that name (any case), empty when absent.
    std::string header(const std::string& name) const {
        for (const auto& [key, value] : headers) {
            if (_stricmp(key.c_str(), name.c_str()) == 0) {
                return value;
            }
        }
        return {};
    }
};

struct RawHttpReply {
    int status = 200;
    std::string reason = "OK";
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
};

// A minimal HTTP/1.1 server on 127.0.0.1 for tests: one connection at a time, one request per
// connection (answered with "Connection: close"), bodies by Content-Length only.
class RawHttpServer {
public:
    using Handler = std::function<RawHttpReply(const RawHttpRequest&)>;

    explicit RawHttpServer(Handler handler) : handler_(std::move(handler)) {
        listener_ = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        port_ = bindLoopback(listener_);
        listen(listener_, 8);
        thread_ = std::thread([this] { run(); });
    }

    ~RawHttpServer() {
        // run leaves its loop only when it sees this flag, so it must be set before the join; the
        // join can take up to 50 ms, or up to 5 s while a client is mid-request.
        stop_ = true;
        thread_.join();
        closesocket(listener_);
    }

    RawHttpServer(const RawHttpServer&) = delete;
    RawHttpServer& operator=(const RawHttpServer&) = delete;

    uint16_t port() const { return port_; }
    std::string url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(port_) + path;
    }
    int requests() const { return requests_; }

private:
    static bool readable(SOCKET socket, long ms) {
        fd_set set;
        FD_ZERO(&set);
        FD_SET(socket, &set);
        // Splits milliseconds into seconds and microseconds: 5000 gives {5, 0}, 50 gives {0,
        // 50000}.
        timeval tv{ms / 1000, (ms % 1000) * 1000};
        return select(0, &set, nullptr, nullptr, &tv) > 0;
    }

    void run() {
        while (!stop_) {
            // The short wait keeps accept from blocking, so a set stop_ is noticed within about 50
            // ms.
            if (!readable(listener_, 50)) {
                continue;
            }
            SOCKET client = accept(listener_, nullptr, nullptr);
            if (client == INVALID_SOCKET) {
                continue;
            }
            serve(client);
            closesocket(client);
        }
    }

    void serve(SOCKET client) {
        std::string data;
        size_t headerEnd = std::string::npos;
        size_t wanted = 0;
        for (;;) {
            if (headerEnd == std::string::npos) {
                headerEnd = data.find("\r\n\r\n");
                if (headerEnd != std::string::npos) {
                    // A head whose CRLFCRLF starts at 40 with Content-Length 10 makes wanted 40 +
                    // 4 + 10 = 54 bytes.
                    wanted = headerEnd + 4 + contentLength(data.substr(0, headerEnd));
                }
            }
            if (headerEnd != std::string::npos && data.size() >= wanted) {
                break;
            }
            // A stop, 5 s of silence or a closed connection drops the request without a reply or a
            // count.
            if (stop_ || !readable(client, 5000)) {
                return;
            }
            char buffer[4096];
            int n = recv(client, buffer, sizeof buffer, 0);
            if (n <= 0) {
                return;
            }
            data.append(buffer, static_cast<size_t>(n));
        }
        ++requests_;
        RawHttpReply reply = handler_(parse(data.substr(0, headerEnd), data.substr(headerEnd + 4)));
        std::string text = "HTTP/1.1 " + std::to_string(reply.status) + " " + reply.reason + "\r\n";
        for (const auto& [name, value] : reply.headers) {
            text += name + ": " + value + "\r\n";
        }
        text += "Content-Length: " + std::to_string(reply.body.size()) + "\r\n";
        text += "Connection: close\r\n\r\n" + reply.body;
        send(client, text.data(), static_cast<int>(text.size()), 0);
        // Shutting down the send side after the single send marks the end of the reply.
        shutdown(client, SD_SEND);
    }

    static size_t contentLength(const std::string& head) {
        RawHttpRequest request = parse(head, {});
        std::string value = request.header("Content-Length");
        // An absent header gives 0, and strtoul also gives 0 for a value with no leading digits.
        return value.empty() ? 0 : std::strtoul(value.c_str(), nullptr, 10);
    }

    static RawHttpRequest parse(const std::string& head, std::string body) {
        RawHttpRequest request;
        size_t lineEnd = head.find("\r\n");
        std::string first = head.substr(0, lineEnd);
        size_t space = first.find(' ');
        request.method = first.substr(0, space);
        // The target lies between the first and the last space: "GET /a HTTP/1.1" gives space 3,
        // rfind 6 and substr(4, 2), which is "/a".
        request.target = first.substr(space + 1, first.rfind(' ') - space - 1);
        while (lineEnd != std::string::npos) {
            size_t start = lineEnd + 2;
            lineEnd = head.find("\r\n", start);
            std::string line = head.substr(
                start, lineEnd == std::string::npos ? std::string::npos : lineEnd - start);
            size_t colon = line.find(':');
            if (colon != std::string::npos) {
                // Spaces after the colon are skipped and trailing ones kept; a line with no colon
                // adds no header.
                size_t value = line.find_first_not_of(' ', colon + 1);
                request.headers.emplace_back(line.substr(0, colon), value == std::string::npos
                                                                        ? std::string()
                                                                        : line.substr(value));
            }
        }
        request.body = std::move(body);
        return request;
    }

    // Declared first, so it is constructed before the constructor body's socket calls and
    // destroyed after the destructor body's closesocket.
    platform::win32::WinsockSession winsock_;
    Handler handler_;
    SOCKET listener_ = INVALID_SOCKET;
    uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<int> requests_{0};
    std::thread thread_;
};

}  // namespace winetest
