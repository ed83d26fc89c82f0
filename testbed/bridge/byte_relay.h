#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>

#include "platform/clock.h"
#include "platform/serial.h"

// The heart of the bridge: bytes move both ways between the printer's physical port and the
// bridge's end of the virtual port pair, whose other end the cash software opens.
namespace bridge {

// The line settings both ports get: the speed, 8 data bits, no parity, one stop bit, binary,
// no flow control, DTR and RTS lines left off.
platform::SerialDcb relayLine(uint32_t speed);

// What one pass moved.
struct RelayCount {
    size_t toSecond = 0;  // bytes read on the first port and sent on the second
    size_t toFirst = 0;
    // Bytes read but not sent, because the receiving port took nothing for a whole write
    // time-out (nobody at its far end reading).
    size_t dropped = 0;
};

// Works on two open ports, owned by the caller, from one thread.
class ByteRelay {
public:
    ByteRelay(platform::SerialPort& first, platform::SerialPort& second);

    // Sets both ports to the line settings and to reads that return at once with what has
    // arrived (writes wait at most kWriteTimeoutMs), and drops what waited before.
    [[nodiscard]] platform::Status prepare(uint32_t speed);

    // One pass: what has arrived on each port goes out on the other. A failing read or write
    // ends the pass with that port's code; the bytes of that pass may be lost.
    [[nodiscard]] platform::Result<RelayCount> pumpOnce();

    static constexpr uint32_t kWriteTimeoutMs = 1000;

private:
    [[nodiscard]] platform::Status move(platform::SerialPort& from, platform::SerialPort& to,
                                        size_t& moved, size_t& dropped);

    platform::SerialPort& first_;
    platform::SerialPort& second_;
    std::array<uint8_t, 4096> buffer_{};
};

// Pumps until a port fails (its code) or keepGoing answers false (success), sleeping idleMs on
// the clock after every pass that moved nothing. keepGoing is asked before every pass.
[[nodiscard]] platform::Status relayUntil(ByteRelay& relay, platform::Clock& clock, uint32_t idleMs,
                                          const std::function<bool()>& keepGoing);

}  // namespace bridge
