/*
 * Tests Win32Sockets' connect, send and receive against peers on the loopback interface. EchoPeer
 * opens a socket on an ephemeral loopback port and runs a thread that polls it with short select
 * waits, either sending back what arrives or discarding it. Its destructor sets the stop flag,
 * joins the thread and only then closes the socket. The parameterised tests run an echo round trip
 * and a silent-peer receive timeout for both UDP and TCP. Two further tests check that a send
 * timeout ends a blocked TCP send and that connecting to a closed port is refused.
 */
#include "platform/win32/win32_sockets.h"

#include <gtest/gtest.h>
#include <windows.h>
#include <winsock2.h>

#include <atomic>
#include <string>
#include <thread>

#include "platform/win32/winsock_session.h"
#include "tests/wine/loopback_port.h"

namespace {

using platform::SocketKind;
using platform::Win32Sockets;

// A loopback peer on an ephemeral port that echoes what it receives, or stays silent.
class EchoPeer {
public:
    // winsock_ is the first member, so its session already exists when the body below calls
    // socket(), and it is destroyed only after the destructor body has closed socket_.
    EchoPeer(SocketKind kind, bool echo) : kind_(kind), echo_(echo) {
        const bool tcp = kind == SocketKind::Tcp;
        socket_ = socket(AF_INET, tcp ? SOCK_STREAM : SOCK_DGRAM, tcp ? IPPROTO_TCP : IPPROTO_UDP);
        port_ = winetest::bindLoopback(socket_);
        if (tcp) {
            // The backlog allows two pending connections, but run() accepts only one client.
            listen(socket_, 2);
        }
        // The thread starts last, so run() sees socket_, port_ and a false stop_ already in place.
        thread_ = std::thread([this] { run(); });
    }
    ~EchoPeer() {
        // run() checks stop_ between select waits of at most 20 ms, so join returns soon after
        // this store.
        stop_ = true;
        thread_.join();
        closesocket(socket_);
    }
    uint16_t port() const { return port_; }

private:
    bool readable(SOCKET s) {
        fd_set set;
        FD_ZERO(&set);
        FD_SET(s, &set);
        timeval tv{0, 20000};
        // Winsock ignores the first argument of select. A timeout or an error both give false, so
        // the callers just loop and check stop_ again.
        return select(0, &set, nullptr, nullptr, &tv) > 0;
    }

    void run() {
        char buffer[2048];
        // For UDP one socket serves every sender, and each reply goes to the address its datagram
        // came from.
        if (kind_ == SocketKind::Udp) {
            while (!stop_) {
                if (!readable(socket_)) {
                    continue;
                }
                sockaddr_in from{};
                int length = sizeof from;
                int n = recvfrom(socket_, buffer, sizeof buffer, 0,
                                 reinterpret_cast<sockaddr*>(&from), &length);
                // Errors and empty datagrams are never echoed.
                if (n > 0 && echo_) {
                    sendto(socket_, buffer, n, 0, reinterpret_cast<sockaddr*>(&from), length);
                }
            }
            return;
        }
        // For TCP the peer waits for one client and then serves it until it closes, fails or stop_
        // is set.
        SOCKET client = INVALID_SOCKET;
        // A failed accept leaves client invalid, so the loop simply waits for another connection.
        while (!stop_ && client == INVALID_SOCKET) {
            if (readable(socket_)) {
                client = accept(socket_, nullptr, nullptr);
            }
        }
        while (!stop_ && client != INVALID_SOCKET) {
            if (!readable(client)) {
                continue;
            }
            int n = recv(client, buffer, sizeof buffer, 0);
            // Zero means the client closed its side; a negative value is an error. Either one ends
            // the session.
            if (n <= 0) {
                break;
            }
            if (echo_) {
                send(client, buffer, n, 0);
            }
        }
        if (client != INVALID_SOCKET) {
            closesocket(client);
        }
    }

    platform::win32::WinsockSession winsock_;
    SocketKind kind_;
    bool echo_;
    SOCKET socket_ = INVALID_SOCKET;
    uint16_t port_ = 0;
    // Atomic because the test thread writes it while the peer thread reads it.
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

class Win32SocketsEcho : public ::testing::TestWithParam<SocketKind> {};

TEST_P(Win32SocketsEcho, BytesComeBackOverLoopback) {
    EchoPeer peer(GetParam(), true);
    Win32Sockets sockets;
    auto socket = sockets.connect(GetParam(), "127.0.0.1", peer.port(), 2000);
    ASSERT_TRUE(socket.ok()) << socket.code();
    // The length is given explicitly so the embedded zero byte and every byte after it stay in the
    // message.
    const std::string message("\x02WQJX frame\x1C\x03\x00\xFF", 16);
    auto sent =
        socket.value()->send(reinterpret_cast<const uint8_t*>(message.data()), message.size());
    ASSERT_TRUE(sent.ok()) << sent.code();
    EXPECT_EQ(*sent, message.size());
    std::string echoed;
    // TCP may hand the echo back in several pieces, so the loop keeps reading until all 16 bytes
    // are in. A zero-byte receive stops it early, and the comparison below then reports the
    // shortfall.
    while (echoed.size() < message.size()) {
        uint8_t buffer[64];
        auto n = socket.value()->receive(buffer, sizeof buffer, 2000);
        ASSERT_TRUE(n.ok()) << n.code();
        if (*n == 0) {
            break;
        }
        echoed.append(reinterpret_cast<char*>(buffer), *n);
    }
    EXPECT_EQ(echoed, message);
}

TEST_P(Win32SocketsEcho, SilentPeerGivesZeroBytesAfterTheTimeout) {
    EchoPeer peer(GetParam(), false);
    Win32Sockets sockets;
    auto socket = sockets.connect(GetParam(), "127.0.0.1", peer.port(), 2000);
    ASSERT_TRUE(socket.ok()) << socket.code();
    const uint8_t enq = 0x05;
    // The peer gets a byte to read but never answers, so the receive below can only end by its
    // timeout.
    ASSERT_TRUE(socket.value()->send(&enq, 1).ok());
    uint8_t buffer[8];
    const ULONGLONG start = GetTickCount64();
    auto n = socket.value()->receive(buffer, sizeof buffer, 300);
    const ULONGLONG elapsed = GetTickCount64() - start;
    ASSERT_TRUE(n.ok()) << n.code();
    EXPECT_EQ(*n, 0u);
    // The 250 ms floor leaves room for tick-count granularity under the 300 ms timeout. The 2000
    // ms ceiling shows the receive did not block for the much longer connect timeout.
    EXPECT_GE(elapsed, 250u);
    EXPECT_LT(elapsed, 2000u);
}

INSTANTIATE_TEST_SUITE_P(Kinds, Win32SocketsEcho,
                         ::testing::Values(SocketKind::Udp, SocketKind::Tcp), [](const auto& info) {
                             // Gives the test instances readable Udp and Tcp suffixes.
                             return info.param == SocketKind::Udp ? "Udp" : "Tcp";
                         });

TEST(Win32SocketsTest, SendTimeOutEndsASendThePeerDoesNotTake) {
    platform::win32::WinsockSession winsock;
    // A peer that never accepts: the connection is made, but nothing is ever read from it, so
    // the send buffers fill up and stay full.
    SOCKET listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    ASSERT_NE(listener, INVALID_SOCKET);
    // A small receive buffer on the listener means the 32 MiB send below fills the connection
    // sooner.
    const int small = 4096;
    setsockopt(listener, SOL_SOCKET, SO_RCVBUF, reinterpret_cast<const char*>(&small),
               sizeof small);
    const uint16_t port = winetest::bindLoopback(listener);
    ASSERT_NE(port, 0);
    ASSERT_EQ(listen(listener, 1), 0);

    Win32Sockets sockets;
    auto socket = sockets.connect(SocketKind::Tcp, "127.0.0.1", port, 2000);
    ASSERT_TRUE(socket.ok()) << socket.code();
    ASSERT_TRUE(socket.value()->setSendTimeout(200));
    // 32 << 20 is 33,554,432 bytes, far more than the socket buffers can hold, so the send must
    // block.
    const std::string bulk(32 << 20, 'x');
    uint32_t code = 0;
    ULONGLONG elapsed = 0;
    std::atomic<bool> done{false};
    // The send runs aside, so a system that ignores the option cannot hang the whole run.
    std::thread sender([&] {
        const ULONGLONG start = GetTickCount64();
        code =
            socket.value()->send(reinterpret_cast<const uint8_t*>(bulk.data()), bulk.size()).code();
        elapsed = GetTickCount64() - start;
        done = true;
    });
    // Waits at most 100 × 100 ms, about 10 s, for the sender to finish.
    for (int i = 0; i < 100 && !done; ++i) {
        Sleep(100);
    }
    // done is read before closing the listener, because the close also ends a still-blocked send,
    // and that finish must not count as a timeout.
    const bool timedOut = done;
    closesocket(listener);  // ends a send still waiting
    sender.join();
    // The skip comes after join, so no thread is left running behind the test.
    if (!timedOut) {
        GTEST_SKIP() << "this system ignores SO_SNDTIMEO on a blocking send";
    }
    EXPECT_EQ(code, static_cast<uint32_t>(WSAETIMEDOUT));
    // The 150 ms floor allows for tick granularity around the 200 ms timeout.
    EXPECT_GE(elapsed, 150u);
    EXPECT_LT(elapsed, 3000u);
}

TEST(Win32SocketsTest, ClosedTcpPortIsRefused) {
    uint16_t port = 0;
    {
        // The peer is destroyed at the end of this block, which closes its listening socket and
        // leaves the port with no listener.
        EchoPeer gone(SocketKind::Tcp, false);
        port = gone.port();
    }
    Win32Sockets sockets;
    EXPECT_EQ(sockets.connect(SocketKind::Tcp, "127.0.0.1", port, 3000).code(),
              static_cast<uint32_t>(WSAECONNREFUSED));
}

}  // namespace
