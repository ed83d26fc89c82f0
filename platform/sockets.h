#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/result.h"

namespace platform {

enum class SocketKind { Udp, Tcp };

// A connected UDP or TCP socket; closed when destroyed.
class Socket {
public:
    virtual ~Socket() = default;
    virtual Result<size_t> send(const uint8_t* data, size_t count) = 0;
    // Limits every later send: one that cannot hand over its bytes within timeoutMs fails with
    // the WinSock time-out code 10060 (the socket is then in an unknown state and best closed).
    // 0, the initial value, waits without limit.
    virtual Status setSendTimeout(uint32_t timeoutMs) {
        (void)timeoutMs;
        return failure(err::kNotSupported);
    }
    // Waits up to timeoutMs; zero bytes when nothing arrived in time.
    virtual Result<size_t> receive(uint8_t* buffer, size_t count, uint32_t timeoutMs) = 0;
};

class Sockets {
public:
    virtual ~Sockets() = default;
    virtual Result<std::unique_ptr<Socket>> connect(SocketKind kind, const std::string& host,
                                                    uint16_t port, uint32_t timeoutMs) = 0;
};

}  // namespace platform
