/*
 * Moves bytes between two serial ports. prepare() gives both the same line settings and reads that
 * return at once. pumpOnce() copies each way through one shared buffer. relayUntil() repeats
 * passes and sleeps only when a pass moved nothing.
 */
#include "testbed/bridge/byte_relay.h"

namespace bridge {

// In the Win32 DCB encoding, parity 0 is none, stopBits 0 is one stop bit, and a control value of
// 0 leaves DTR and RTS off.
platform::SerialDcb relayLine(uint32_t speed) {
    platform::SerialDcb line;
    line.baudRate = speed;
    line.byteSize = 8;
    line.parity = 0;
    line.stopBits = 0;
    line.dtrControl = 0;
    line.rtsControl = 0;
    return line;
}

ByteRelay::ByteRelay(platform::SerialPort& first, platform::SerialPort& second)
    : first_(first), second_(second) {}

platform::Status ByteRelay::prepare(uint32_t speed) {
    // An interval of MAXDWORD with no totals: a read returns at once, with or without bytes.
    const platform::SerialTimeouts timeouts{0xFFFFFFFF, 0, 0, 0, kWriteTimeoutMs};
    for (platform::SerialPort* port : {&first_, &second_}) {
        if (auto status = port->setState(relayLine(speed)); !status) {
            return status;
        }
        if (auto status = port->setTimeouts(timeouts); !status) {
            return status;
        }
        if (auto status = port->purge(platform::serial::kPurgeAll); !status) {
            return status;
        }
    }
    return platform::ok();
}

platform::Status ByteRelay::move(platform::SerialPort& from, platform::SerialPort& to,
                                 size_t& moved, size_t& dropped) {
    auto got = from.read(buffer_.data(), buffer_.size());
    if (!got) {
        return got.status();
    }
    size_t sent = 0;
    while (sent < *got) {
        auto written = to.write(buffer_.data() + sent, *got - sent);
        if (!written) {
            return written.status();
        }
        // A zero-byte write means the time-out passed with nothing taken, so the rest is counted
        // as dropped. For example, 100 read, 60 sent and then 0 gives moved 60 and dropped 40.
        if (*written == 0) {
            dropped += *got - sent;
            break;
        }
        sent += *written;
    }
    moved += sent;
    return platform::ok();
}

platform::Result<RelayCount> ByteRelay::pumpOnce() {
    RelayCount count;
    // The two directions run one after the other because both use buffer_.
    if (auto status = move(first_, second_, count.toSecond, count.dropped); !status) {
        return status;
    }
    if (auto status = move(second_, first_, count.toFirst, count.dropped); !status) {
        return status;
    }
    return count;
}

platform::Status relayUntil(ByteRelay& relay, platform::Clock& clock, uint32_t idleMs,
                            const std::function<bool()>& keepGoing) {
    while (keepGoing()) {
        auto count = relay.pumpOnce();
        if (!count) {
            return count.status();
        }
        if (count->toFirst == 0 && count->toSecond == 0) {
            clock.sleepMs(idleMs);
        }
    }
    return platform::ok();
}

}  // namespace bridge
