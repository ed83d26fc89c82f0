/*
 * Creates IPv4 TCP and UDP sockets over WinSock and wraps each in a Win32Socket that owns and
 * closes it. connect resolves the host with getaddrinfo and creates the socket. For TCP it
 * connects in non-blocking mode so that select can bound the wait, then switches back to blocking.
 * receive waits with select before each recv, and send loops for TCP until every byte is out.
 * Errors come from WSAGetLastError, except end of stream, which is err::kHandleEof.
 */
#include "platform/win32/win32_sockets.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <algorithm>
#include <climits>
#include <cstring>

#include "platform/win32/winsock_session.h"

namespace platform {
namespace {

Status lastSocketError() {
    return failure(static_cast<uint32_t>(WSAGetLastError()));
}

int clampInt(size_t count) {
    return static_cast<int>(std::min<size_t>(count, INT_MAX));
}

// Splits milliseconds for select: 2500 ms gives 2 s and 500000 µs, and 0 gives a zero wait, which
// polls.
timeval toTimeval(uint32_t ms) {
    timeval tv{};
    tv.tv_sec = static_cast<long>(ms / 1000);
    tv.tv_usec = static_cast<long>((ms % 1000) * 1000);
    return tv;
}

class Win32Socket : public Socket {
public:
    Win32Socket(SOCKET socket, SocketKind kind) : socket_(socket), kind_(kind) {}
    Win32Socket(const Win32Socket&) = delete;
    Win32Socket& operator=(const Win32Socket&) = delete;
    // The WinSock error is saved and restored around closesocket, so a failure reported just
    // before the socket is dropped keeps its code.
    ~Win32Socket() override {
        const int saved = WSAGetLastError();
        closesocket(socket_);
        WSASetLastError(saved);
    }

    SOCKET get() const { return socket_; }

    Result<size_t> send(const uint8_t* data, size_t count) override {
        size_t done = 0;
        // A UDP send goes out as one datagram in one call; only TCP loops over partial sends. Each
        // call is capped at INT_MAX bytes.
        do {
            int n = ::send(socket_, reinterpret_cast<const char*>(data + done),
                           clampInt(count - done), 0);
            if (n == SOCKET_ERROR) {
                return lastSocketError();
            }
            done += static_cast<size_t>(n);
        } while (done < count && kind_ == SocketKind::Tcp);
        return done;
    }

    Status setSendTimeout(uint32_t timeoutMs) override {
        const DWORD value = timeoutMs;
        return setsockopt(socket_, SOL_SOCKET, SO_SNDTIMEO, reinterpret_cast<const char*>(&value),
                          sizeof value) == 0
                   ? ok()
                   : lastSocketError();
    }

    Result<size_t> receive(uint8_t* buffer, size_t count, uint32_t timeoutMs) override {
        fd_set readable;
        FD_ZERO(&readable);
        FD_SET(socket_, &readable);
        timeval tv = toTimeval(timeoutMs);
        int ready = select(0, &readable, nullptr, nullptr, &tv);
        if (ready == SOCKET_ERROR) {
            return lastSocketError();
        }
        if (ready == 0) {
            return size_t{0};
        }
        int n = recv(socket_, reinterpret_cast<char*>(buffer), clampInt(count), 0);
        if (n == SOCKET_ERROR) {
            // A datagram larger than the buffer fills it and loses the rest.
            if (WSAGetLastError() == WSAEMSGSIZE) {
                return static_cast<size_t>(clampInt(count));
            }
            return lastSocketError();
        }
        // A zero-byte recv on TCP means the peer closed the connection; a zero-size request or a
        // zero-length UDP datagram returns 0 instead.
        if (n == 0 && kind_ == SocketKind::Tcp && count > 0) {
            return failure(err::kHandleEof);
        }
        return static_cast<size_t>(n);
    }

private:
    SOCKET socket_;
    SocketKind kind_;
};

Status setBlocking(SOCKET socket, bool blocking) {
    u_long nonBlocking = blocking ? 0 : 1;
    return ioctlsocket(socket, FIONBIO, &nonBlocking) == 0 ? ok() : lastSocketError();
}

Status connectWithin(SOCKET socket, const sockaddr_in& address, uint32_t timeoutMs) {
    // Non-blocking mode makes connect return at once with WSAEWOULDBLOCK, so the wait below can be
    // bounded.
    if (Status s = setBlocking(socket, false); !s) {
        return s;
    }
    if (::connect(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) ==
        SOCKET_ERROR) {
        if (WSAGetLastError() != WSAEWOULDBLOCK) {
            return lastSocketError();
        }
        fd_set writable;
        fd_set failed;
        FD_ZERO(&writable);
        FD_ZERO(&failed);
        FD_SET(socket, &writable);
        FD_SET(socket, &failed);
        timeval tv = toTimeval(timeoutMs);
        // WinSock reports a failed non-blocking connect in the except set. A timeoutMs of 0 passes
        // no time value, so the wait lasts as long as the system allows.
        int ready = select(0, nullptr, &writable, &failed, timeoutMs == 0 ? nullptr : &tv);
        if (ready == SOCKET_ERROR) {
            return lastSocketError();
        }
        if (ready == 0) {
            return failure(WSAETIMEDOUT);
        }
        if (FD_ISSET(socket, &failed)) {
            int error = 0;
            int length = sizeof error;
            if (getsockopt(socket, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error),
                           &length) != 0) {
                return lastSocketError();
            }
            // An SO_ERROR of 0 is reported as WSAECONNREFUSED.
            return failure(error != 0 ? static_cast<uint32_t>(error) : WSAECONNREFUSED);
        }
    }
    // Reached on immediate success or once the socket became writable; send and receive rely on
    // blocking mode.
    return setBlocking(socket, true);
}

}  // namespace

Win32Sockets::Win32Sockets() : winsock_(std::make_unique<win32::WinsockSession>()) {}

Win32Sockets::~Win32Sockets() = default;

Result<std::unique_ptr<Socket>> Win32Sockets::connect(SocketKind kind, const std::string& host,
                                                      uint16_t port, uint32_t timeoutMs) {
    // If WinSock start-up failed in the constructor, every connect fails with that start-up code.
    if (!winsock_->ok()) {
        return failure(winsock_->error());
    }
    const bool tcp = kind == SocketKind::Tcp;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = tcp ? SOCK_STREAM : SOCK_DGRAM;
    addrinfo* found = nullptr;
    if (host.empty()) {
        return failure(WSAHOST_NOT_FOUND);
    }
    // getaddrinfo returns its own error code rather than setting WSAGetLastError; only the first
    // IPv4 result is used.
    if (int error = getaddrinfo(host.c_str(), nullptr, &hints, &found); error != 0 || !found) {
        return failure(error != 0 ? static_cast<uint32_t>(error) : WSAHOST_NOT_FOUND);
    }
    sockaddr_in address{};
    std::memcpy(&address, found->ai_addr, sizeof address);
    freeaddrinfo(found);
    address.sin_port = htons(port);

    SOCKET raw = socket(AF_INET, tcp ? SOCK_STREAM : SOCK_DGRAM, tcp ? IPPROTO_TCP : IPPROTO_UDP);
    if (raw == INVALID_SOCKET) {
        return lastSocketError();
    }
    // The socket is wrapped before connecting, so a failed connect closes it on return.
    auto socket = std::make_unique<Win32Socket>(raw, kind);
    if (tcp) {
        if (Status s = connectWithin(raw, address, timeoutMs); !s) {
            return s;
        }
    } else if (::connect(raw, reinterpret_cast<const sockaddr*>(&address), sizeof address) ==
               SOCKET_ERROR) {
        return lastSocketError();
    }
    return std::unique_ptr<Socket>(std::move(socket));
}

}  // namespace platform
