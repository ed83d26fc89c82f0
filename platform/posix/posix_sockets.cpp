/*
 * Implements IPv4 TCP and UDP sockets on BSD sockets and reports errors as WinSock-style numbers.
 * PosixSockets::connect resolves the host and creates the socket. For TCP it connects with a
 * poll-bounded non-blocking connect and then restores the blocking flags; for UDP it only records
 * the peer. PosixSocket sends and receives with MSG_DONTWAIT and waits in poll itself, so
 * time-outs are measured here and not by the kernel.
 */
#include "platform/posix/posix_sockets.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

namespace platform {
namespace {

// Socket errno values become wsa codes, a few general ones become err codes, and the rest become
// err::kGenFailure.
uint32_t codeFromErrno(int error) {
    switch (error) {
        case ECONNREFUSED:
            return wsa::kConnectionRefused;
        case ETIMEDOUT:
            return wsa::kTimedOut;
        case ECONNRESET:
        case EPIPE:
            return wsa::kConnectionReset;
        case EHOSTUNREACH:
            return wsa::kHostUnreachable;
        case ENETUNREACH:
            return wsa::kNetworkUnreachable;
        case EADDRINUSE:
            return wsa::kAddressInUse;
        case EMSGSIZE:
            return wsa::kMessageSize;
        case EINVAL:
            return err::kInvalidParameter;
        case ENOMEM:
        case ENOBUFS:
            return err::kNotEnoughMemory;
        case EACCES:
        case EPERM:
            return err::kAccessDenied;
        default:
            return err::kGenFailure;
    }
}

Status lastError() {
    return failure(codeFromErrno(errno));
}

// Waits for one event; true when ready, false when timeoutMs passed.
Result<bool> waitFor(int fd, short events, int timeoutMs) {
    for (;;) {
        pollfd pfd{fd, events, 0};
        int r = ::poll(&pfd, 1, timeoutMs);
        if (r < 0 && errno == EINTR) {
            continue;
        }
        if (r < 0) {
            return lastError();
        }
        // r is 0 on time-out and 1 when the descriptor is ready or in error. Errors show up in the
        // following send or recv.
        return r > 0;
    }
}

// Clamps an unsigned millisecond count to poll's int range. 0 stays 0, so poll checks without
// waiting.
int pollMs(uint32_t ms) {
    return ms > 0x7FFFFFFFu ? 0x7FFFFFFF : static_cast<int>(ms);
}

class PosixSocket : public Socket {
public:
    PosixSocket(int fd, SocketKind kind) : fd_(fd), kind_(kind) {}
    // The destructor closes fd_, and copying is deleted so that one object alone closes it.
    PosixSocket(const PosixSocket&) = delete;
    PosixSocket& operator=(const PosixSocket&) = delete;
    ~PosixSocket() override { ::close(fd_); }

    int fd() const { return fd_; }

    Result<size_t> send(const uint8_t* data, size_t count) override {
        // Sends never block in the kernel: a full buffer is waited for here, where the time-out
        // covers the whole call.
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(sendTimeoutMs_);
        size_t done = 0;
        // For TCP the loop repeats until every byte is taken; for UDP it ends after the first
        // pass.
        do {
            // MSG_NOSIGNAL turns a closed peer into an EPIPE error, mapped to kConnectionReset,
            // instead of raising SIGPIPE.
            ssize_t n = ::send(fd_, data + done, count - done, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n < 0) {
                if (errno == EINTR) {
                    continue;
                }
                if (errno == EAGAIN || errno == EWOULDBLOCK) {
                    int waitMs = -1;
                    // A send time-out of 0 waits without limit. Otherwise the time left is
                    // recomputed before each wait, and a used-up deadline fails with
                    // wsa::kTimedOut.
                    if (sendTimeoutMs_ != 0) {
                        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                            deadline - std::chrono::steady_clock::now());
                        if (left.count() <= 0) {
                            return failure(wsa::kTimedOut);
                        }
                        waitMs = pollMs(static_cast<uint32_t>(left.count()));
                    }
                    if (Result<bool> r = waitFor(fd_, POLLOUT, waitMs); !r) {
                        return r.status();
                    }
                    continue;
                }
                return lastError();
            }
            done += static_cast<size_t>(n);
        } while (done < count && kind_ == SocketKind::Tcp);
        return done;
    }

    Status setSendTimeout(uint32_t timeoutMs) override {
        sendTimeoutMs_ = timeoutMs;
        return ok();
    }

    // Waits up to timeoutMs for input, then takes whatever is queued with one recv. A time-out or
    // a wake-up with nothing to read gives zero bytes.
    Result<size_t> receive(uint8_t* buffer, size_t count, uint32_t timeoutMs) override {
        Result<bool> ready = waitFor(fd_, POLLIN, pollMs(timeoutMs));
        if (!ready) {
            return ready.status();
        }
        if (!*ready) {
            return size_t{0};
        }
        for (;;) {
            ssize_t n = ::recv(fd_, buffer, count, MSG_DONTWAIT);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                return size_t{0};
            }
            if (n < 0) {
                return lastError();
            }
            // On TCP, zero bytes into a non-empty buffer is an orderly close. On UDP it is an
            // empty datagram and comes back as zero bytes.
            if (n == 0 && kind_ == SocketKind::Tcp && count > 0) {
                return failure(err::kHandleEof);
            }
            return static_cast<size_t>(n);
        }
    }

private:
    int fd_;
    SocketKind kind_;
    // 0 until setSendTimeout is called; send reads it at the start of each call.
    uint32_t sendTimeoutMs_ = 0;
};

// Switches the socket to non-blocking only for the connect, so that poll can bound the wait, and
// restores the saved flags on success. Example: timeoutMs 0 becomes poll -1, leaving the limit to
// the system's own connect time-out.
Status connectWithin(int fd, const sockaddr_in& address, uint32_t timeoutMs) {
    int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) {
        return lastError();
    }
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        if (errno != EINPROGRESS) {
            return lastError();
        }
        Result<bool> ready = waitFor(fd, POLLOUT, timeoutMs == 0 ? -1 : pollMs(timeoutMs));
        if (!ready) {
            return ready.status();
        }
        if (!*ready) {
            return failure(wsa::kTimedOut);
        }
        // Once the socket is writable, SO_ERROR holds the outcome: 0 for success, or else the
        // errno the connect failed with, such as ECONNREFUSED → wsa::kConnectionRefused.
        int error = 0;
        socklen_t length = sizeof error;
        if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) {
            return lastError();
        }
        if (error != 0) {
            return failure(codeFromErrno(error));
        }
    }
    if (::fcntl(fd, F_SETFL, flags) != 0) {
        return lastError();
    }
    return ok();
}

}  // namespace

Result<std::unique_ptr<Socket>> PosixSockets::connect(SocketKind kind, const std::string& host,
                                                      uint16_t port, uint32_t timeoutMs) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = kind == SocketKind::Tcp ? SOCK_STREAM : SOCK_DGRAM;
    addrinfo* found = nullptr;
    // An empty host or any resolution failure is wsa::kHostNotFound. Only the first address found
    // is tried.
    if (host.empty() || ::getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || !found) {
        return failure(wsa::kHostNotFound);
    }
    sockaddr_in address{};
    // With AF_INET hints, ai_addr points to a sockaddr_in, so copying sizeof address takes exactly
    // that structure.
    std::memcpy(&address, found->ai_addr, sizeof address);
    ::freeaddrinfo(found);
    // getaddrinfo was given no service, so the port is set here in network byte order.
    address.sin_port = htons(port);

    int fd = ::socket(AF_INET, hints.ai_socktype | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return lastError();
    }
    // Created before connecting, so the descriptor is closed on each failing return below.
    auto socket = std::make_unique<PosixSocket>(fd, kind);
    if (kind == SocketKind::Tcp) {
        if (Status s = connectWithin(fd, address, timeoutMs); !s) {
            return s;
        }
    } else if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        return lastError();
    }
    return std::unique_ptr<Socket>(std::move(socket));
}

}  // namespace platform
