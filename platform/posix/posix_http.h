#pragma once

#include <string>

#include "platform/http.h"

namespace platform {

// HTTP and HTTPS on cpp-httplib's client, one connection per request, for the native build and
// its tests. HTTPS uses TLS 1.2 or newer and verifies the server's certificate and host name
// against the system's trusted authorities, or against the authorities of a PEM file when one is
// given; no check is ever switched off. No proxy, no redirects (a 3xx reply comes back as it is),
// no compression. The connect time-out covers connecting (name resolution is not bounded); the
// receive time-out each wait for sending and for the reply. The request's deadline covers the rest
// of the exchange as a whole: when it passes, a watch thread shuts the connection's socket down,
// wherever the exchange waits (connecting, handshake, headers, body), and the call fails as a
// time-out (Socket, 12002). A body longer than maxBodyBytes stops the reading at the piece that
// crosses it (Other, 12184). The reply's header lines are each held to the library's 8 KiB, not
// in number: this backend serves the native build and its tests; the release uses WinHTTP.
//
// Errors, as the Win32 backend reports them: refused, reset, timed out, no reply, name not
// resolved are HttpErrorKind::Socket; handshake and certificate failures HttpErrorKind::Tls;
// a malformed URL, a scheme other than http(s) or a header with a line break
// HttpErrorKind::Other. The code is the WinHTTP error number of the same failure.
class PosixHttp : public HttpClient {
public:
    static constexpr const char* kDefaultUserAgent = "Mozilla/3.0 (compatible; Indy Library)";

    // caFile: PEM file of the authorities to trust instead of the system's; empty for the system.
    explicit PosixHttp(std::string userAgent = kDefaultUserAgent, std::string caFile = {});
    HttpOutcome send(const HttpRequest& request) override;

private:
    std::string userAgent_;
    std::string caFile_;
};

}  // namespace platform
