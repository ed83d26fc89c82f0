/*
 * Tests PosixSockets against real sockets on 127.0.0.1. A LoopbackPeer binds an ephemeral port and
 * serves it from its own thread, in one of three modes: echo, stay silent, or (TCP only) close
 * after the first message. Each test connects to that port through PosixSockets and checks the
 * bytes sent and received, how long receive and send time-outs take, and the error codes for a
 * refused connection, a peer that closed and a blank host. The peer's thread polls in 20 ms steps,
 * so the destructor's stop flag is seen quickly and the thread can be joined before the socket is
 * closed.
 */
#include "platform/posix/posix_sockets.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

namespace {

using platform::PosixSockets;
using platform::SocketKind;
using Clock = std::chrono::steady_clock;
namespace err = platform::err;
namespace wsa = platform::wsa;

// Whole milliseconds on the monotonic clock since start; duration_cast truncates, so 149.9 ms
// counts as 149.
long long msSince(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// A loopback peer on an ephemeral port. Echoes what it receives unless told to stay silent;
// a TCP peer may also close the connection after the first message.
class LoopbackPeer {
public:
    enum class Mode { Echo, Silent, CloseAfterFirst };

    // Binding with port 0 lets the kernel pick a free port, which getsockname reads back and ntohs
    // turns into host order. The thread is started last, once fd_ is set, because run uses fd_
    // from the first moment.
    LoopbackPeer(SocketKind kind, Mode mode) : kind_(kind), mode_(mode) {
        fd_ = ::socket(AF_INET, kind == SocketKind::Tcp ? SOCK_STREAM : SOCK_DGRAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        socklen_t length = sizeof address;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        if (kind == SocketKind::Tcp) {
            ::listen(fd_, 4);
        }
        thread_ = std::thread([this] { run(); });
    }

    // stop_ is set before join so that run's loops, which recheck it after each poll of at most 20
    // ms, end; fd_ is closed only once the thread can no longer use it.
    ~LoopbackPeer() {
        stop_ = true;
        thread_.join();
        ::close(fd_);
    }

    uint16_t port() const { return port_; }

private:
    // Waits at most 20 ms for data or, on a listening socket, for a pending connection; a timeout
    // and a poll error both give false, so callers simply loop and recheck stop_.
    bool readable(int fd) {
        pollfd pfd{fd, POLLIN, 0};
        return ::poll(&pfd, 1, 20) > 0;
    }

    void run() {
        // UDP has no connection: each datagram is answered to the address it came from, which is
        // where the test's socket listens; in Silent mode it is read and dropped.
        if (kind_ == SocketKind::Udp) {
            while (!stop_) {
                if (!readable(fd_)) {
                    continue;
                }
                char buffer[2048];
                sockaddr_in from{};
                socklen_t length = sizeof from;
                ssize_t n = ::recvfrom(fd_, buffer, sizeof buffer, 0,
                                       reinterpret_cast<sockaddr*>(&from), &length);
                if (n > 0 && mode_ == Mode::Echo) {
                    ::sendto(fd_, buffer, static_cast<size_t>(n), 0,
                             reinterpret_cast<sockaddr*>(&from), length);
                }
            }
            return;
        }
        // TCP serves only the first client accepted; accept is called only after poll reports a
        // pending connection, so it does not block past a stop.
        int client = -1;
        while (!stop_ && client < 0) {
            if (readable(fd_)) {
                client = ::accept(fd_, nullptr, nullptr);
            }
        }
        while (!stop_ && client >= 0) {
            if (!readable(client)) {
                continue;
            }
            char buffer[2048];
            ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
            // The loop ends when the client closes (0), on an error, or after one message in
            // CloseAfterFirst mode; closing the client afterwards is what the test sees as end of
            // stream.
            if (n <= 0 || mode_ == Mode::CloseAfterFirst) {
                break;
            }
            // MSG_NOSIGNAL keeps a send to a client that has already gone from raising SIGPIPE,
            // which would end the whole test process.
            if (mode_ == Mode::Echo) {
                ::send(client, buffer, static_cast<size_t>(n), MSG_NOSIGNAL);
            }
        }
        if (client >= 0) {
            ::close(client);
        }
    }

    SocketKind kind_;
    Mode mode_;
    int fd_ = -1;
    uint16_t port_ = 0;
    // Atomic because the destructor writes it on the test's thread while run reads it on the
    // peer's thread.
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// Reads until `count` bytes came or a read ends with nothing.
std::string receiveAll(platform::Socket& socket, size_t count) {
    std::string got;
    // TCP may deliver the echo in pieces, hence the loop; each read waits up to 2000 ms, and a
    // zero-byte timeout or any error ends it, so a result shorter than count means fewer bytes
    // came back.
    while (got.size() < count) {
        uint8_t buffer[2048];
        auto n = socket.receive(buffer, sizeof buffer, 2000);
        if (!n.ok() || *n == 0) {
            break;
        }
        got.append(reinterpret_cast<char*>(buffer), *n);
    }
    return got;
}

class PosixSocketsEcho : public ::testing::TestWithParam<SocketKind> {};

TEST_P(PosixSocketsEcho, BytesComeBackOverLoopback) {
    LoopbackPeer peer(GetParam(), LoopbackPeer::Mode::Echo);
    PosixSockets sockets;
    auto socket = sockets.connect(GetParam(), "127.0.0.1", peer.port(), 2000);
    ASSERT_TRUE(socket.ok()) << socket.code();
    // The explicit length of 16 keeps the bytes after the embedded zero byte, which the C-string
    // constructor would drop, so binary data is checked end to end.
    const std::string message("\x02WQJX frame\x1C\x03\x00\xFF", 16);
    auto sent =
        socket.value()->send(reinterpret_cast<const uint8_t*>(message.data()), message.size());
    ASSERT_TRUE(sent.ok()) << sent.code();
    EXPECT_EQ(*sent, message.size());
    EXPECT_EQ(receiveAll(*socket.value(), message.size()), message);
}

TEST_P(PosixSocketsEcho, SilentPeerGivesZeroBytesAfterTheTimeout) {
    LoopbackPeer peer(GetParam(), LoopbackPeer::Mode::Silent);
    PosixSockets sockets;
    // Unlike the echo test, the host is given as a name, so connect has to resolve it.
    auto socket = sockets.connect(GetParam(), "localhost", peer.port(), 2000);
    ASSERT_TRUE(socket.ok()) << socket.code();
    const uint8_t ping = 0x05;
    ASSERT_TRUE(socket.value()->send(&ping, 1).ok());
    uint8_t buffer[16];
    auto start = Clock::now();
    // A silent peer is not an error: receive must return ok with 0 bytes once its 150 ms timeout
    // runs out; the bounds of 130 and 1000 ms allow for timer granularity and a loaded machine.
    auto n = socket.value()->receive(buffer, sizeof buffer, 150);
    auto elapsed = msSince(start);
    ASSERT_TRUE(n.ok()) << n.code();
    EXPECT_EQ(*n, 0u);
    EXPECT_GE(elapsed, 130);
    EXPECT_LT(elapsed, 1000);
}

INSTANTIATE_TEST_SUITE_P(Kinds, PosixSocketsEcho,
                         ::testing::Values(SocketKind::Udp, SocketKind::Tcp), [](const auto& info) {
                             return info.param == SocketKind::Udp ? "Udp" : "Tcp";
                         });

// The peer's scope ends before connect, so its destructor has already closed the listener and the
// port it was given has nobody listening; TCP connect to it must give kConnectionRefused.
TEST(PosixSocketsTest, ClosedTcpPortIsRefused) {
    uint16_t port = 0;
    {
        LoopbackPeer gone(SocketKind::Tcp, LoopbackPeer::Mode::Silent);
        port = gone.port();
    }
    PosixSockets sockets;
    EXPECT_EQ(sockets.connect(SocketKind::Tcp, "127.0.0.1", port, 1000).code(),
              wsa::kConnectionRefused);
}

// The peer closes after reading the one byte, so receive must report kHandleEof rather than the
// zero-byte success a timeout gives.
TEST(PosixSocketsTest, PeerThatClosesIsNotSilence) {
    LoopbackPeer peer(SocketKind::Tcp, LoopbackPeer::Mode::CloseAfterFirst);
    PosixSockets sockets;
    auto socket = sockets.connect(SocketKind::Tcp, "127.0.0.1", peer.port(), 1000);
    ASSERT_TRUE(socket.ok());
    const uint8_t byte = 0x05;
    ASSERT_TRUE(socket.value()->send(&byte, 1).ok());
    uint8_t buffer[4];
    EXPECT_EQ(socket.value()->receive(buffer, sizeof buffer, 2000).code(), err::kHandleEof);
}

TEST(PosixSocketsTest, SendTimeOutEndsASendThePeerDoesNotTake) {
    // A peer that never accepts: the connection is made, but nothing is ever read from it, so
    // the send buffers fill up and stay full.
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    // A small receive buffer on the listener means less of the bulk send below fits before the
    // kernel stops taking data.
    const int small = 4096;
    ::setsockopt(listener, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    socklen_t length = sizeof address;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    ASSERT_EQ(::listen(listener, 1), 0);

    PosixSockets sockets;
    auto socket = sockets.connect(SocketKind::Tcp, "127.0.0.1", ntohs(address.sin_port), 1000);
    ASSERT_TRUE(socket.ok()) << socket.code();
    ASSERT_TRUE(socket.value()->setSendTimeout(200));
    // 32 << 20 is 33554432 bytes; with no reader on the other end, send has to block until its 200
    // ms timeout ends it with kTimedOut, well under the 3000 ms bound.
    const std::string bulk(32 << 20, 'x');
    const auto start = Clock::now();
    auto sent = socket.value()->send(reinterpret_cast<const uint8_t*>(bulk.data()), bulk.size());
    const auto elapsed = msSince(start);
    EXPECT_EQ(sent.code(), wsa::kTimedOut);
    EXPECT_GE(elapsed, 150);
    EXPECT_LT(elapsed, 3000);
    ::close(listener);
}

TEST(PosixSocketsTest, BlankHostIsNotFound) {
    PosixSockets sockets;
    // An empty host string must come back as kHostNotFound.
    EXPECT_EQ(sockets.connect(SocketKind::Udp, "", 9, 100).code(), wsa::kHostNotFound);
}

}  // namespace
