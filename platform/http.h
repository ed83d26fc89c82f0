#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace platform {

struct HttpRequest {
    std::string method = "GET";  // GET, POST, PUT
    std::string url;             // http:// or https://
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    uint32_t connectTimeoutMs = 30000;
    uint32_t receiveTimeoutMs = 30000;
    // The whole exchange (connecting, sending, the reply's headers and its body) ends within this
    // many milliseconds, however the peer paces its bytes; then it fails as a time-out. More than
    // 0.
    uint32_t deadlineMs = 60000;
    // The longest reply body taken; a longer one fails the request (kHttpReplyTooLong, below) and
    // is not read further.
    size_t maxBodyBytes = 64 * 1024;
};

struct HttpResponse {
    int status = 0;
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
};

enum class HttpErrorKind {
    Socket,  // no connection, refused, reset, timed out
    Tls,     // handshake or certificate
    Other,   // bad URL, protocol error, ...
};

struct HttpError {
    HttpErrorKind kind = HttpErrorKind::Other;
    uint32_t code = 0;  // Windows/WinHTTP error code
    std::string message;
};

using HttpOutcome = std::variant<HttpResponse, HttpError>;

// The codes of the two bounds, the same on every backend (WinHTTP's numbers): the deadline passed
// (HttpErrorKind::Socket, like any time-out), and a reply body longer than maxBodyBytes
// (HttpErrorKind::Other, like any reply that is not acceptable).
inline constexpr uint32_t kHttpTimeout = 12002;       // ERROR_WINHTTP_TIMEOUT
inline constexpr uint32_t kHttpReplyTooLong = 12184;  // ERROR_WINHTTP_RESPONSE_DRAIN_OVERFLOW

// One request at a time per call; calls from different threads are independent. HTTPS uses
// TLS 1.2 or newer with certificate verification. A call returns by the request's deadline (plus
// the moments a backend needs to notice it) and never holds more than maxBodyBytes of reply body.
class HttpClient {
public:
    virtual ~HttpClient() = default;
    virtual HttpOutcome send(const HttpRequest& request) = 0;
};

}  // namespace platform
