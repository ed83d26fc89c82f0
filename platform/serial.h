#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/result.h"

namespace platform {

// The fields of the Windows device control block (DCB) the programs set.
struct SerialDcb {
    uint32_t baudRate = 9600;
    bool binary = true;
    bool parityCheck = false;
    bool outxCtsFlow = false;
    bool outxDsrFlow = false;
    uint8_t dtrControl = 0;  // 0 disable, 1 enable, 2 handshake
    bool dsrSensitivity = false;
    bool txContinueOnXoff = false;
    bool outX = false;
    bool inX = false;
    bool errorChar = false;
    bool nullStrip = false;
    uint8_t rtsControl = 0;  // 0 disable, 1 enable, 2 handshake, 3 toggle
    bool abortOnError = false;
    uint16_t xonLim = 0;
    uint16_t xoffLim = 0;
    uint8_t byteSize = 8;
    uint8_t parity = 0;    // 0 none, 1 odd, 2 even, 3 mark, 4 space
    uint8_t stopBits = 0;  // 0 one, 1 one and a half, 2 two
    uint8_t xonChar = 0x11;
    uint8_t xoffChar = 0x13;
};

// COMMTIMEOUTS, in milliseconds.
struct SerialTimeouts {
    uint32_t readInterval = 0;
    uint32_t readTotalMultiplier = 0;
    uint32_t readTotalConstant = 0;
    uint32_t writeTotalMultiplier = 0;
    uint32_t writeTotalConstant = 0;
};

namespace serial {
inline constexpr uint32_t kEventRxChar = 0x0001;
inline constexpr uint32_t kPurgeTxAbort = 0x0001;
inline constexpr uint32_t kPurgeRxAbort = 0x0002;
inline constexpr uint32_t kPurgeTxClear = 0x0004;
inline constexpr uint32_t kPurgeRxClear = 0x0008;
inline constexpr uint32_t kPurgeAll = 0x000F;
}  // namespace serial

// Receives one line of text for the program's log; called on the thread that uses the port.
using SerialLineLog = std::function<void(const std::string&)>;

// An open serial device; closed when destroyed. Reads and writes follow the Windows time-out
// rules: a read returns what arrived when the time-outs end, zero bytes being a success.
// A read or write that the driver aborted after a line error fails with err::kOperationAborted;
// the backend has cleared the error by then (and logged what the driver reported), so the next
// read or write goes through and the caller's own retry rules decide what follows.
class SerialPort {
public:
    virtual ~SerialPort() = default;
    virtual Status setEventMask(uint32_t mask) = 0;
    virtual Status setQueueSizes(uint32_t input, uint32_t output) = 0;
    virtual Result<SerialDcb> getState() = 0;
    virtual Status setState(const SerialDcb& dcb) = 0;
    virtual Result<SerialTimeouts> getTimeouts() = 0;
    virtual Status setTimeouts(const SerialTimeouts& timeouts) = 0;
    virtual Status purge(uint32_t flags) = 0;
    // Bytes written; may be fewer than asked when the write time-out ends.
    virtual Result<size_t> write(const uint8_t* data, size_t count) = 0;
    // Bytes read; zero when the read time-out ended with nothing.
    virtual Result<size_t> read(uint8_t* buffer, size_t count) = 0;
    // Bytes received and held by the driver, not yet read (ClearCommError's cbInQue). Backends
    // that cannot tell answer err::kNotSupported.
    virtual Result<size_t> queuedInput() { return failure(err::kNotSupported); }
};

class SerialPorts {
public:
    virtual ~SerialPorts() = default;
    // Opens a device path such as "\\.\COM12" for exclusive reading and writing. Backends
    // without COM names map "\\.\COMn" onto a device of their own (see the backend).
    virtual Result<std::unique_ptr<SerialPort>> open(const std::string& devicePath) = 0;

    // Where ports opened from now on report the line errors they cleared. Set it once at
    // start-up, before any task runs; the log must outlive the ports. None: nothing is reported.
    void setLineErrorLog(SerialLineLog log) { lineErrorLog_ = std::move(log); }

protected:
    const SerialLineLog& lineErrorLog() const { return lineErrorLog_; }

private:
    SerialLineLog lineErrorLog_;
};

}  // namespace platform
