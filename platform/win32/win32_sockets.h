#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/sockets.h"

namespace platform {

namespace win32 {
class WinsockSession;
}

// IPv4 sockets over WinSock, which the object starts for its lifetime (sockets it made must go
// first). connect() resolves the host (dotted text or a name), connects a TCP socket within
// timeoutMs (0: the system's own limit; WSAETIMEDOUT when it passes) or sets the peer of a UDP
// socket. send() hands over every byte or fails (WSAETIMEDOUT when the send time-out, SO_SNDTIMEO,
// passes first). receive() returns zero bytes when nothing came
// within timeoutMs (0: only what is already there); a datagram larger than the buffer is cut to
// it; a TCP peer that closed the connection is err::kHandleEof. Errors are WinSock codes.
class Win32Sockets : public Sockets {
public:
    Win32Sockets();
    ~Win32Sockets() override;
    Result<std::unique_ptr<Socket>> connect(SocketKind kind, const std::string& host, uint16_t port,
                                            uint32_t timeoutMs) override;

private:
    std::unique_ptr<win32::WinsockSession> winsock_;
};

}  // namespace platform
