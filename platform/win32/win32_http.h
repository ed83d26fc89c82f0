#pragma once

#include <string>

#include "platform/http.h"

namespace platform {

// HTTP and HTTPS over WinHTTP, one session per request. HTTPS offers TLS 1.2 and 1.3 (1.2 alone
// where the system knows no 1.3) and verifies the server certificate; no check is ever switched
// off. Loopback hosts are reached directly, others through the system's WinHTTP proxy setting.
// Redirects are not followed: a 3xx reply comes back as it is. The connect time-out covers name
// resolution and connecting, the receive time-out sending, each wait for the reply and, on
// Windows, all of its headers together. The request's deadline bounds the exchange as a whole:
// before every call that waits, WinHTTP's time-outs are cut to what is left of it, and a call that
// fails once it passed fails as a time-out (Socket, 12002) that names the deadline. The exchange
// runs on a thread of its own, which the call waits for until the deadline (and half a second to
// let the cut time-outs report): should a wait still outlast it (wine's WinHTTP bounds the wait
// for the reply's headers per read, so a peer there can trickle header lines for ever), the call
// returns the same time-out then and leaves the thread to end by itself. A reply body longer than
// maxBodyBytes is not read further (Other, 12184); the headers are held to WinHTTP's own limit.
//
// Errors: no connection, refused, reset, timed out or name not resolved are
// HttpErrorKind::Socket; handshake and certificate failures HttpErrorKind::Tls; anything else
// (bad URL or scheme, a header with a line break, protocol errors) HttpErrorKind::Other. The code
// is the WinHTTP/Windows error, and the message names the failed call and the code.
class Win32Http : public HttpClient {
public:
    // The User-Agent sent unless the request carries its own.
    static constexpr const char* kDefaultUserAgent = "Mozilla/3.0 (compatible; Indy Library)";

    explicit Win32Http(std::string userAgent = kDefaultUserAgent);
    HttpOutcome send(const HttpRequest& request) override;

private:
    std::string userAgent_;
};

}  // namespace platform
