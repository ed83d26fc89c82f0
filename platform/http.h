#pragma once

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

// One request at a time per call; calls from different threads are independent. HTTPS uses
// TLS 1.2 or newer with certificate verification.
class HttpClient {
public:
    virtual ~HttpClient() = default;
    virtual HttpOutcome send(const HttpRequest& request) = 0;
};

}  // namespace platform
