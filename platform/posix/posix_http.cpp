/*
 * Sends one HTTP or HTTPS request through cpp-httplib and maps its failures onto WinHTTP-style
 * codes. send checks the method, URL and headers before connecting, then builds a new client for
 * each request with fixed options. The request body goes out through a content provider, and the
 * reply body comes back into a capped buffer. After a failed send, the body cap is checked first,
 * then the deadline, then the library's own error.
 */
#include "platform/posix/posix_http.h"

#include <httplib.h>
#include <openssl/ssl.h>

#include <strings.h>
#include <algorithm>
#include <memory>

#include "platform/posix/socket_deadline.h"
#include "platform/result.h"
#include "platform/url.h"

namespace platform {
namespace {

// WinHTTP's numbers for the same failures, so callers and logs read alike on both systems.
constexpr uint32_t kTimeout = kHttpTimeout;
constexpr uint32_t kInvalidUrl = 12005;
constexpr uint32_t kUnrecognizedScheme = 12006;
constexpr uint32_t kNameNotResolved = 12007;
constexpr uint32_t kCannotConnect = 12029;
constexpr uint32_t kConnectionError = 12030;
constexpr uint32_t kInvalidServerResponse = 12152;
constexpr uint32_t kSecureFailure = 12175;
constexpr uint32_t kSecureChannelError = 12157;

HttpError makeError(HttpErrorKind kind, uint32_t code, const std::string& text) {
    return HttpError{kind, code,
                     "HTTP request failed: error " + std::to_string(code) + " (" + text + ")"};
}

// verifyResult is OpenSSL's result for the last handshake and is read only for
// SSLServerVerification. Any library error not listed here is reported as an invalid server
// response and carries the library's own error name.
HttpError fromLibrary(httplib::Error error, long verifyResult) {
    using httplib::Error;
    switch (error) {
        case Error::Connection:
            return makeError(HttpErrorKind::Socket, kCannotConnect, "cannot connect to the server");
        case Error::ConnectionTimeout:
            return makeError(HttpErrorKind::Socket, kTimeout, "the operation timed out");
        case Error::BindIPAddress:
            return makeError(HttpErrorKind::Socket, kNameNotResolved,
                             "the server name was not resolved");
        case Error::Read:
        case Error::Write:
            return makeError(HttpErrorKind::Socket, kConnectionError,
                             "the connection was closed, reset or timed out");
        case Error::SSLConnection:
            return makeError(HttpErrorKind::Tls, kSecureChannelError, "the secure channel failed");
        case Error::SSLLoadingCerts:
            return makeError(HttpErrorKind::Tls, kSecureFailure,
                             "the trusted authorities could not be loaded");
        case Error::SSLServerVerification: {
            std::string text = "the server certificate is not valid";
            // A verification failure with an OK chain result means the chain passed but the host
            // name check did not, so the text says that instead of giving an OpenSSL reason.
            if (verifyResult != X509_V_OK) {
                text += ": ";
                text += X509_verify_cert_error_string(verifyResult);
            } else {
                text += ": it names another host";
            }
            return makeError(HttpErrorKind::Tls, kSecureFailure, text);
        }
        default:
            return makeError(
                HttpErrorKind::Other, kInvalidServerResponse,
                "the server response is not valid (" + httplib::to_string(error) + ")");
    }
}

bool isToken(const std::string& text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
        // Accepts only printable ASCII other than space, colon, parentheses and double quote, so
        // "GET" passes while "" and "X Y" fail. Both the method and the header names go through
        // it.
        return c > ' ' && c < 0x7F && c != ':' && c != '(' && c != ')' && c != '"';
    });
}

// "ftp://..." and the like: a scheme is there, but not one of ours.
bool hasOtherScheme(const std::string& url) {
    const size_t end = url.find("://");
    // A URL with no "://", or with one at the very start as in "://host", does not count as having
    // another scheme, so it fails as merely invalid.
    if (end == std::string::npos || end == 0) {
        return false;
    }
    const std::string scheme = url.substr(0, end);
    return strcasecmp(scheme.c_str(), "http") != 0 && strcasecmp(scheme.c_str(), "https") != 0;
}

bool isHeaderValue(const std::string& text) {
    // The explicit length 3 keeps the NUL in the set. Built from the literal alone, the string
    // would end before the NUL, and a value holding a NUL would pass.
    return text.find_first_of(std::string("\r\n\0", 3)) == std::string::npos;
}

HttpError deadlinePassed(uint32_t deadlineMs) {
    return makeError(
        HttpErrorKind::Socket, kTimeout,
        "the request did not end within its deadline of " + std::to_string(deadlineMs) + " ms");
}

HttpError replyTooLong(size_t maxBodyBytes) {
    return makeError(HttpErrorKind::Other, kHttpReplyTooLong,
                     "the reply body is longer than " + std::to_string(maxBodyBytes) + " bytes");
}

void setTimeouts(httplib::ClientImpl& client, uint32_t connectMs, uint32_t receiveMs) {
    // Milliseconds are split into seconds and microseconds: 2500 ms gives 2 s and 500000 µs. The
    // receive time-out also bounds each write, not just each read.
    client.set_connection_timeout(connectMs / 1000, (connectMs % 1000) * 1000);
    client.set_read_timeout(receiveMs / 1000, (receiveMs % 1000) * 1000);
    client.set_write_timeout(receiveMs / 1000, (receiveMs % 1000) * 1000);
}

}  // namespace

PosixHttp::PosixHttp(std::string userAgent, std::string caFile)
    : userAgent_(std::move(userAgent)), caFile_(std::move(caFile)) {}

HttpOutcome PosixHttp::send(const HttpRequest& request) {
    if (!isToken(request.method)) {
        return makeError(HttpErrorKind::Other, err::kInvalidParameter, "the method is not valid");
    }
    const auto parts = parseUrl(request.url);
    if (!parts) {
        if (hasOtherScheme(request.url)) {
            return makeError(HttpErrorKind::Other, kUnrecognizedScheme,
                             "the URL scheme is not http(s)");
        }
        return makeError(HttpErrorKind::Other, kInvalidUrl, "the URL is not valid");
    }

    httplib::Request libRequest;
    libRequest.method = request.method;
    libRequest.path = parts->target;
    // The body goes through a content provider: given as a plain body, cpp-httplib would add a
    // "Content-Type: text/plain" the caller did not ask for (WinHTTP adds none).
    if (!request.body.empty()) {
        // The provider may be asked for any slice and writes at most what is left from offset. A
        // call for 4096 bytes at offset 10 of a 12-byte body sends 2. body refers to the caller's
        // request, which is alive through the synchronous send below.
        const std::string& body = request.body;
        libRequest.content_length_ = body.size();
        libRequest.content_provider_ = [&body](size_t offset, size_t length,
                                               httplib::DataSink& sink) {
            return sink.write(body.data() + offset, std::min(length, body.size() - offset));
        };
    }
    bool hasAgent = false;
    for (const auto& [name, value] : request.headers) {
        if (!isToken(name) || !isHeaderValue(value)) {
            return makeError(HttpErrorKind::Other, err::kInvalidParameter, "a header is not valid");
        }
        // A User-Agent from the caller, in any letter case, replaces the default instead of being
        // sent beside it.
        hasAgent = hasAgent || strcasecmp(name.c_str(), "User-Agent") == 0;
        libRequest.headers.emplace(name, value);
    }
    if (!hasAgent) {
        libRequest.headers.emplace("User-Agent", userAgent_);
    }

    // An IPv6 host goes to the library without its brackets.
    std::string host = parts->host;
    if (!host.empty() && host.front() == '[') {
        host = host.substr(1, host.size() - 2);
    }

    std::unique_ptr<httplib::ClientImpl> client;
    httplib::SSLClient* secure = nullptr;
    if (parts->secure) {
        auto tls = std::make_unique<httplib::SSLClient>(host, parts->port);
        secure = tls.get();
        if (!tls->is_valid()) {
            return makeError(HttpErrorKind::Tls, kSecureChannelError,
                             "the secure channel could not be set up");
        }
        SSL_CTX_set_min_proto_version(tls->ssl_context(), TLS1_2_VERSION);
        tls->enable_server_certificate_verification(true);
        if (!caFile_.empty()) {
            tls->set_ca_cert_path(caFile_);
        }
        client = std::move(tls);
    } else {
        client = std::make_unique<httplib::ClientImpl>(host, parts->port);
    }
    setTimeouts(*client, request.connectTimeoutMs, request.receiveTimeoutMs);
    // Keep-alive is off because the client is dropped after one exchange. Redirects, URL encoding
    // and compression are off, so the 3xx reply, the target and the body pass unchanged.
    client->set_keep_alive(false);
    client->set_follow_location(false);
    client->set_url_encode(false);
    client->set_compress(false);
    client->set_decompress(false);

    // The library's time-outs bound each wait only; the deadline bounds the whole exchange, and
    // the body is taken here, piece by piece, so a longer one stops at the cap.
    SocketDeadline deadline(request.deadlineMs);
    // Each socket the client opens is handed to the deadline to watch. deadline stays on the stack
    // for the whole send.
    client->set_socket_options([&deadline](socket_t socket) { deadline.watch(socket); });
    std::string body;
    bool tooLong = false;
    libRequest.content_receiver = [&](const char* data, size_t length, uint64_t, uint64_t) {
        // body never exceeds the cap, so the subtraction cannot wrap. With a cap of 100 and 90
        // bytes held, a 20-byte piece exceeds the 10 bytes left. Returning false then stops the
        // read and makes send fail.
        if (length > request.maxBodyBytes - body.size()) {
            tooLong = true;
            return false;
        }
        body.append(data, length);
        return true;
    };

    httplib::Response libResponse;
    httplib::Error error = httplib::Error::Success;
    if (!client->send(libRequest, libResponse, error)) {
        // Stopping at the cap and shutting the socket at the deadline both show up as library
        // errors. These flags are therefore checked before the library's error is mapped.
        if (tooLong) {
            return replyTooLong(request.maxBodyBytes);
        }
        if (deadline.expired()) {
            return deadlinePassed(request.deadlineMs);
        }
        return fromLibrary(error, secure ? secure->get_openssl_verify_result() : X509_V_OK);
    }
    HttpResponse response;
    response.status = libResponse.status;
    response.body = std::move(body);
    for (const auto& [name, value] : libResponse.headers) {
        response.headers.emplace_back(name, value);
    }
    return response;
}

}  // namespace platform
