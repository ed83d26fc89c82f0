#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/sockets.h"

namespace platform {

// The WinSock error codes the POSIX backend reports, so callers see the same numbers on both.
namespace wsa {
inline constexpr uint32_t kMessageSize = 10040;
inline constexpr uint32_t kAddressInUse = 10048;
inline constexpr uint32_t kNetworkUnreachable = 10051;
inline constexpr uint32_t kConnectionReset = 10054;
inline constexpr uint32_t kTimedOut = 10060;
inline constexpr uint32_t kConnectionRefused = 10061;
inline constexpr uint32_t kHostUnreachable = 10065;
inline constexpr uint32_t kHostNotFound = 11001;
}  // namespace wsa

// IPv4 sockets on BSD sockets. connect() resolves the host (dotted text or a name), connects a
// TCP socket within timeoutMs (0: the system's own limit; wsa::kTimedOut when it passes) or sets
// the peer of a UDP socket. send() hands over every byte or fails (wsa::kTimedOut when the send
// time-out passes first). receive() returns zero bytes
// when nothing came within timeoutMs (0: only what is already there); a TCP peer that closed the
// connection is err::kHandleEof, so a caller cannot mistake it for silence.
class PosixSockets : public Sockets {
public:
    Result<std::unique_ptr<Socket>> connect(SocketKind kind, const std::string& host, uint16_t port,
                                            uint32_t timeoutMs) override;
};

}  // namespace platform
