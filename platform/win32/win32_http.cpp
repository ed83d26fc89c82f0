#include "platform/win32/win32_http.h"

#include <windows.h>
#include <winhttp.h>
#include <winsock2.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cwctype>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/win32/wide.h"
#include "platform/win32/win32_handles.h"

namespace platform {
namespace {

struct InternetTraits {
    static HINTERNET none() { return nullptr; }
    static bool valid(HINTERNET h) { return h != nullptr; }
    static void close(HINTERNET h) { WinHttpCloseHandle(h); }
};
using UniqueInternet = win32::UniqueHandle<HINTERNET, InternetTraits>;

struct ErrorText {
    DWORD code;
    HttpErrorKind kind;
    const char* text;
};

constexpr ErrorText kErrors[] = {
    {ERROR_WINHTTP_TIMEOUT, HttpErrorKind::Socket, "the operation timed out"},
    {ERROR_WINHTTP_NAME_NOT_RESOLVED, HttpErrorKind::Socket, "the server name was not resolved"},
    {ERROR_WINHTTP_CANNOT_CONNECT, HttpErrorKind::Socket, "cannot connect to the server"},
    {ERROR_WINHTTP_CONNECTION_ERROR, HttpErrorKind::Socket, "the connection was reset or closed"},
    {12031, HttpErrorKind::Socket, "the connection was reset"},
    {ERROR_WINHTTP_CANNOT_CALL_BEFORE_OPEN, HttpErrorKind::Other, "call before open"},
    {ERROR_WINHTTP_SECURE_FAILURE, HttpErrorKind::Tls, "the server certificate is not valid"},
    {ERROR_WINHTTP_SECURE_CERT_DATE_INVALID, HttpErrorKind::Tls,
     "the server certificate has expired or is not yet valid"},
    {ERROR_WINHTTP_SECURE_CERT_CN_INVALID, HttpErrorKind::Tls,
     "the server certificate is for another host"},
    {ERROR_WINHTTP_SECURE_INVALID_CA, HttpErrorKind::Tls,
     "the server certificate comes from an untrusted authority"},
    {ERROR_WINHTTP_SECURE_CERT_REV_FAILED, HttpErrorKind::Tls,
     "the revocation of the server certificate could not be checked"},
    {ERROR_WINHTTP_SECURE_CERT_REVOKED, HttpErrorKind::Tls, "the server certificate is revoked"},
    {ERROR_WINHTTP_SECURE_INVALID_CERT, HttpErrorKind::Tls, "the server certificate is invalid"},
    {ERROR_WINHTTP_SECURE_CERT_WRONG_USAGE, HttpErrorKind::Tls,
     "the server certificate is not meant for servers"},
    {ERROR_WINHTTP_SECURE_CHANNEL_ERROR, HttpErrorKind::Tls, "the secure channel failed"},
    {ERROR_WINHTTP_CLIENT_AUTH_CERT_NEEDED, HttpErrorKind::Tls,
     "the server asks for a client certificate"},
    {ERROR_WINHTTP_UNRECOGNIZED_SCHEME, HttpErrorKind::Other, "the URL scheme is not http(s)"},
    {ERROR_WINHTTP_INVALID_URL, HttpErrorKind::Other, "the URL is not valid"},
    {ERROR_WINHTTP_INVALID_SERVER_RESPONSE, HttpErrorKind::Other,
     "the server response is not valid"},
    {ERROR_WINHTTP_REDIRECT_FAILED, HttpErrorKind::Other, "the redirect failed"},
    {ERROR_INVALID_PARAMETER, HttpErrorKind::Other, "invalid parameter"},
};

// Wine's WinHTTP lets some WinSock codes through where Windows reports its own; callers see the
// WinHTTP code either way.
DWORD winHttpCode(DWORD code) {
    switch (code) {
        case WSAETIMEDOUT:
            return ERROR_WINHTTP_TIMEOUT;
        case WSAECONNREFUSED:
            return ERROR_WINHTTP_CANNOT_CONNECT;
        case WSAECONNRESET:
        case WSAECONNABORTED:
            return ERROR_WINHTTP_CONNECTION_ERROR;
        case WSAHOST_NOT_FOUND:
            return ERROR_WINHTTP_NAME_NOT_RESOLVED;
        default:
            return code;
    }
}

bool isWinsockCode(DWORD code) {
    return code >= WSABASEERR && code < WSABASEERR + 2000;
}

HttpError httpError(DWORD reported, const char* call) {
    const DWORD code = winHttpCode(reported);
    HttpError error;
    if (isWinsockCode(code)) {
        error.kind = HttpErrorKind::Socket;
    }
    error.code = code;
    const char* text = "unknown error";
    for (const auto& e : kErrors) {
        if (e.code == code) {
            error.kind = e.kind;
            text = e.text;
            break;
        }
    }
    error.message = call;
    error.message.append(" failed: error ").append(std::to_string(code));
    error.message.append(" (").append(text).append(")");
    if (reported != code) {
        error.message.append(", reported as ").append(std::to_string(reported));
    }
    return error;
}

HttpError lastError(const char* call) {
    return httpError(GetLastError(), call);
}

bool isLoopbackHost(const std::wstring& host) {
    std::wstring lower = host;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](wchar_t c) { return static_cast<wchar_t>(std::towlower(c)); });
    return lower == L"localhost" || lower.rfind(L"127.", 0) == 0 || lower == L"[::1]" ||
           lower == L"::1";
}

bool isToken(const std::string& text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
        return c > ' ' && c < 0x7F && c != ':' && c != '(' && c != ')' && c != '"';
    });
}

// A value may not carry a line break, or it would add headers (or a body) of its own.
bool isHeaderValue(const std::string& text) {
    return text.find_first_of(std::string("\r\n\0", 3)) == std::string::npos;
}

DWORD timeoutArgument(uint32_t ms) {
    return ms > INT_MAX ? INT_MAX : ms;
}

// The request's deadline, on the tick count. WinHTTP's own time-outs bound each wait; before
// every call that waits, they are cut to what is left of the deadline, so no wait outlasts it
// and the exchange as a whole ends by then, however the peer paces its bytes.
class Deadline {
public:
    explicit Deadline(uint32_t ms) : ms_(ms), end_(GetTickCount64() + ms) {}

    bool passed() const { return GetTickCount64() >= end_; }
    // A time-out of at most limitMs that ends by the deadline; at least 1, as WinHTTP reads 0 as
    // "no time-out". Used only while the deadline has not passed.
    int cut(uint32_t limitMs) const {
        const ULONGLONG now = GetTickCount64();
        const ULONGLONG left = now < end_ ? end_ - now : 1;
        return static_cast<int>(std::min<ULONGLONG>(timeoutArgument(limitMs), left));
    }
    HttpError error() const {
        HttpError error;
        error.kind = HttpErrorKind::Socket;
        error.code = ERROR_WINHTTP_TIMEOUT;
        error.message = "the request did not end within its deadline of " + std::to_string(ms_) +
                        " ms: error " + std::to_string(error.code) + " (the operation timed out)";
        return error;
    }

private:
    uint32_t ms_;
    ULONGLONG end_;
};

// Cuts the handle's time-outs to the deadline. session is true for the session handle, whose
// time-outs the connection and request inherit; the request's own also bounds waiting for all
// the reply's headers (90 s by default on Windows, none under wine).
bool cutTimeouts(HINTERNET handle, bool session, const HttpRequest& request,
                 const Deadline& deadline) {
    const int connectMs = deadline.cut(request.connectTimeoutMs);
    const int receiveMs = deadline.cut(request.receiveTimeoutMs);
    if (!WinHttpSetTimeouts(handle, connectMs, connectMs, receiveMs, receiveMs)) {
        return false;
    }
    if (session) {
        return true;
    }
    DWORD responseMs = static_cast<DWORD>(receiveMs);
    return WinHttpSetOption(handle, WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &responseMs,
                            sizeof responseMs) != FALSE;
}

HttpError replyTooLong(size_t maxBodyBytes) {
    HttpError error;
    error.kind = HttpErrorKind::Other;
    error.code = ERROR_WINHTTP_RESPONSE_DRAIN_OVERFLOW;
    error.message = "HTTP reply: error " + std::to_string(error.code) +
                    " (the reply body is longer than " + std::to_string(maxBodyBytes) + " bytes)";
    return error;
}

// TLS 1.3 where the system knows it, else 1.2 alone; never anything older.
bool restrictToModernTls(HINTERNET session) {
    DWORD protocols = WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_2;
#ifdef WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_3
    DWORD withTls13 = protocols | WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_3;
    if (WinHttpSetOption(session, WINHTTP_OPTION_SECURE_PROTOCOLS, &withTls13, sizeof withTls13)) {
        return true;
    }
#endif
    return WinHttpSetOption(session, WINHTTP_OPTION_SECURE_PROTOCOLS, &protocols,
                            sizeof protocols) != FALSE;
}

std::vector<std::pair<std::string, std::string>> parseHeaders(const std::wstring& raw) {
    std::vector<std::pair<std::string, std::string>> headers;
    size_t start = raw.find(L"\r\n");  // past the status line
    while (start != std::wstring::npos) {
        start += 2;
        size_t end = raw.find(L"\r\n", start);
        std::wstring line = raw.substr(start, end == std::wstring::npos ? end : end - start);
        start = end;
        size_t colon = line.find(L':');
        if (line.empty() || colon == std::wstring::npos) {
            continue;
        }
        size_t value = line.find_first_not_of(L" \t", colon + 1);
        headers.emplace_back(
            win32::fromWide(line.substr(0, colon)),
            value == std::wstring::npos ? std::string() : win32::fromWide(line.substr(value)));
    }
    return headers;
}

// The whole exchange on the calling thread, each wait cut to the deadline.
HttpOutcome exchange(const HttpRequest& request, const std::string& userAgent) {
    if (!isToken(request.method)) {
        return httpError(ERROR_INVALID_PARAMETER, "HTTP method");
    }
    std::wstring headerLines;
    std::string agent = userAgent;
    for (const auto& [name, value] : request.headers) {
        if (!isToken(name) || !isHeaderValue(value)) {
            return httpError(ERROR_INVALID_PARAMETER, "HTTP header");
        }
        // WinHTTP sends the session's agent itself; a second User-Agent line would duplicate it.
        if (CompareStringOrdinal(win32::toWide(name).c_str(), -1, L"User-Agent", -1, TRUE) ==
            CSTR_EQUAL) {
            agent = value;
            continue;
        }
        headerLines += win32::toWide(name + ": " + value + "\r\n");
    }

    const std::wstring url = win32::toWide(request.url);
    URL_COMPONENTS parts{};
    parts.dwStructSize = sizeof parts;
    parts.dwSchemeLength = static_cast<DWORD>(-1);
    parts.dwHostNameLength = static_cast<DWORD>(-1);
    parts.dwUrlPathLength = static_cast<DWORD>(-1);
    parts.dwExtraInfoLength = static_cast<DWORD>(-1);
    if (!WinHttpCrackUrl(url.c_str(), 0, 0, &parts)) {
        return lastError("WinHttpCrackUrl");
    }
    if (parts.nScheme != INTERNET_SCHEME_HTTP && parts.nScheme != INTERNET_SCHEME_HTTPS) {
        return httpError(ERROR_WINHTTP_UNRECOGNIZED_SCHEME, "WinHttpCrackUrl");
    }
    const bool secure = parts.nScheme == INTERNET_SCHEME_HTTPS;
    const std::wstring host(parts.lpszHostName, parts.dwHostNameLength);
    std::wstring path(parts.lpszUrlPath, parts.dwUrlPathLength);
    path.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
    if (path.empty()) {
        path = L"/";
    }

    const Deadline deadline(request.deadlineMs);
    // A call that failed once the deadline passed failed because of it (a time-out cut short, or
    // the call that found no time left): reported as the deadline.
    const auto failed = [&deadline](const char* call) {
        return deadline.passed() ? deadline.error() : lastError(call);
    };
    UniqueInternet session(WinHttpOpen(
        win32::toWide(agent).c_str(),
        isLoopbackHost(host) ? WINHTTP_ACCESS_TYPE_NO_PROXY : WINHTTP_ACCESS_TYPE_DEFAULT_PROXY,
        WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0));
    if (!session) {
        return lastError("WinHttpOpen");
    }
    if (!cutTimeouts(session.get(), true, request, deadline)) {
        return lastError("WinHttpSetTimeouts");
    }
    if (secure && !restrictToModernTls(session.get())) {
        HttpError error = lastError("WinHttpSetOption(SECURE_PROTOCOLS)");
        error.kind = HttpErrorKind::Tls;
        return error;
    }
    UniqueInternet connection(WinHttpConnect(session.get(), host.c_str(), parts.nPort, 0));
    if (!connection) {
        return lastError("WinHttpConnect");
    }
    const std::wstring method = win32::toWide(request.method);
    UniqueInternet handle(WinHttpOpenRequest(
        connection.get(), method.c_str(), path.c_str(), nullptr, WINHTTP_NO_REFERER,
        WINHTTP_DEFAULT_ACCEPT_TYPES, secure ? WINHTTP_FLAG_SECURE : 0));
    if (!handle) {
        return lastError("WinHttpOpenRequest");
    }
    DWORD noRedirects = WINHTTP_DISABLE_REDIRECTS;
    if (!WinHttpSetOption(handle.get(), WINHTTP_OPTION_DISABLE_FEATURE, &noRedirects,
                          sizeof noRedirects)) {
        return lastError("WinHttpSetOption(DISABLE_FEATURE)");
    }
    if (request.body.size() > MAXDWORD) {
        return httpError(ERROR_INVALID_PARAMETER, "HTTP body");
    }
    const DWORD bodySize = static_cast<DWORD>(request.body.size());
    // Before each call that waits: the deadline may have passed, and what is left of it bounds
    // the call's waits.
    const auto timed = [&](const char* call) -> std::optional<HttpError> {
        if (deadline.passed()) {
            return deadline.error();
        }
        if (!cutTimeouts(handle.get(), false, request, deadline)) {
            return lastError(call);
        }
        return std::nullopt;
    };
    if (auto error = timed("WinHttpSetTimeouts")) {
        return *error;
    }
    if (!WinHttpSendRequest(
            handle.get(), headerLines.empty() ? WINHTTP_NO_ADDITIONAL_HEADERS : headerLines.c_str(),
            headerLines.empty() ? 0 : static_cast<DWORD>(-1),
            bodySize ? const_cast<char*>(request.body.data()) : nullptr, bodySize, bodySize, 0)) {
        return failed("WinHttpSendRequest");
    }
    if (auto error = timed("WinHttpSetTimeouts")) {
        return *error;
    }
    if (!WinHttpReceiveResponse(handle.get(), nullptr)) {
        return failed("WinHttpReceiveResponse");
    }

    HttpResponse response;
    DWORD status = 0;
    DWORD size = sizeof status;
    if (!WinHttpQueryHeaders(handle.get(), WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                             WINHTTP_HEADER_NAME_BY_INDEX, &status, &size,
                             WINHTTP_NO_HEADER_INDEX)) {
        return lastError("WinHttpQueryHeaders(STATUS_CODE)");
    }
    response.status = static_cast<int>(status);

    size = 0;
    WinHttpQueryHeaders(handle.get(), WINHTTP_QUERY_RAW_HEADERS_CRLF, WINHTTP_HEADER_NAME_BY_INDEX,
                        WINHTTP_NO_OUTPUT_BUFFER, &size, WINHTTP_NO_HEADER_INDEX);
    if (GetLastError() == ERROR_INSUFFICIENT_BUFFER && size > 0) {
        std::wstring raw(size / sizeof(wchar_t), L'\0');
        if (!WinHttpQueryHeaders(handle.get(), WINHTTP_QUERY_RAW_HEADERS_CRLF,
                                 WINHTTP_HEADER_NAME_BY_INDEX, raw.data(), &size,
                                 WINHTTP_NO_HEADER_INDEX)) {
            return lastError("WinHttpQueryHeaders(RAW_HEADERS)");
        }
        raw.resize(size / sizeof(wchar_t));
        response.headers = parseHeaders(raw);
    }

    for (;;) {
        if (auto error = timed("WinHttpSetTimeouts")) {
            return *error;
        }
        DWORD available = 0;
        if (!WinHttpQueryDataAvailable(handle.get(), &available)) {
            return failed("WinHttpQueryDataAvailable");
        }
        if (available == 0) {
            break;
        }
        const size_t offset = response.body.size();
        if (available > request.maxBodyBytes - offset) {
            return replyTooLong(request.maxBodyBytes);
        }
        response.body.resize(offset + available);
        DWORD got = 0;
        if (!WinHttpReadData(handle.get(), response.body.data() + offset, available, &got)) {
            return failed("WinHttpReadData");
        }
        response.body.resize(offset + got);
        if (got == 0) {
            break;
        }
    }
    return response;
}

// How long the caller waits past the deadline for the exchange's own outcome, which the cut
// time-outs bring about at about that moment.
constexpr DWORD kDeadlineGraceMs = 500;

// What the exchange thread and the caller share; the thread holds it until it ends.
struct Handover {
    std::mutex mutex;
    std::condition_variable done;
    std::optional<HttpOutcome> outcome;
};

}  // namespace

Win32Http::Win32Http(std::string userAgent) : userAgent_(std::move(userAgent)) {}

HttpOutcome Win32Http::send(const HttpRequest& request) {
    // The exchange runs on a thread of its own with its own copy of the request, and the caller
    // waits for it until the deadline: should a WinHTTP wait outlast the time-out it was cut to
    // (wine's waits for the reply's headers count per read), the caller still returns then. The
    // thread is then left to end by itself; it closes its own handles.
    auto handover = std::make_shared<Handover>();
    std::thread worker;
    try {
        worker = std::thread([handover, request, agent = userAgent_] {
            // Nothing may escape the thread: it would end the program.
            HttpOutcome outcome = httpError(ERROR_NOT_ENOUGH_MEMORY, "HTTP exchange");
            try {
                outcome = exchange(request, agent);
            } catch (...) {
            }
            std::lock_guard lock(handover->mutex);
            handover->outcome = std::move(outcome);
            handover->done.notify_all();
        });
    } catch (const std::exception&) {
        return httpError(ERROR_NOT_ENOUGH_MEMORY, "HTTP thread");
    }
    const Deadline deadline(request.deadlineMs);
    std::unique_lock lock(handover->mutex);
    const bool ended = handover->done.wait_for(
        lock, std::chrono::milliseconds(uint64_t{request.deadlineMs} + kDeadlineGraceMs),
        [&] { return handover->outcome.has_value(); });
    if (!ended) {
        lock.unlock();
        worker.detach();
        return deadline.error();
    }
    HttpOutcome outcome = std::move(*handover->outcome);
    lock.unlock();
    worker.join();
    return outcome;
}

}  // namespace platform
