/*
 * Opens Windows serial devices and wraps each handle in a port object that passes settings,
 * time-outs, purges and synchronous reads and writes straight to the comm API. fromDcb and toDcb
 * copy between the driver's DCB and the portable SerialDcb. setState reads the driver's block
 * first and then overlays it, so the fields SerialDcb lacks keep their values. A read or write
 * that the driver aborts goes through failed(), which clears the line's error state with
 * ClearCommError and sends the decoded error bits to the log handed in at open. The port owns its
 * handle and closes it when destroyed.
 */
#include "platform/win32/win32_serial.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "platform/win32/last_error.h"
#include "platform/win32/wide.h"
#include "platform/win32/win32_handles.h"

namespace platform {
namespace {

using win32::lastError;

// Caps a byte count at MAXDWORD so the DWORD argument never wraps: a 5 GiB request moves at most 4
// GiB - 1 bytes, and read and write report the count actually moved.
DWORD clampCount(size_t count) {
    return static_cast<DWORD>(std::min<size_t>(count, MAXDWORD));
}

SerialDcb fromDcb(const DCB& d) {
    SerialDcb s;
    s.baudRate = d.BaudRate;
    s.binary = d.fBinary;
    s.parityCheck = d.fParity;
    s.outxCtsFlow = d.fOutxCtsFlow;
    s.outxDsrFlow = d.fOutxDsrFlow;
    s.dtrControl = static_cast<uint8_t>(d.fDtrControl);
    s.dsrSensitivity = d.fDsrSensitivity;
    s.txContinueOnXoff = d.fTXContinueOnXoff;
    s.outX = d.fOutX;
    s.inX = d.fInX;
    s.errorChar = d.fErrorChar;
    s.nullStrip = d.fNull;
    s.rtsControl = static_cast<uint8_t>(d.fRtsControl);
    s.abortOnError = d.fAbortOnError;
    s.xonLim = d.XonLim;
    s.xoffLim = d.XoffLim;
    s.byteSize = d.ByteSize;
    s.parity = d.Parity;
    s.stopBits = d.StopBits;
    s.xonChar = static_cast<uint8_t>(d.XonChar);
    s.xoffChar = static_cast<uint8_t>(d.XoffChar);
    return s;
}

// Starts from the block the driver reported, so the members SerialDcb does not carry (error,
// end-of-file and event characters) keep the driver's values.
void toDcb(const SerialDcb& s, DCB& d) {
    d.DCBlength = sizeof(DCB);
    d.BaudRate = s.baudRate;
    d.fBinary = s.binary;
    d.fParity = s.parityCheck;
    d.fOutxCtsFlow = s.outxCtsFlow;
    d.fOutxDsrFlow = s.outxDsrFlow;
    // fDtrControl and fRtsControl are two-bit fields; the mask keeps only the low two bits, so a
    // value of 5 is stored as 1.
    d.fDtrControl = s.dtrControl & 0x3;
    d.fDsrSensitivity = s.dsrSensitivity;
    d.fTXContinueOnXoff = s.txContinueOnXoff;
    d.fOutX = s.outX;
    d.fInX = s.inX;
    d.fErrorChar = s.errorChar;
    d.fNull = s.nullStrip;
    d.fRtsControl = s.rtsControl & 0x3;
    d.fAbortOnError = s.abortOnError;
    d.XonLim = s.xonLim;
    d.XoffLim = s.xoffLim;
    d.ByteSize = s.byteSize;
    d.Parity = s.parity;
    d.StopBits = s.stopBits;
    d.XonChar = static_cast<char>(s.xonChar);
    d.XoffChar = static_cast<char>(s.xoffChar);
}

// The names of ClearCommError's error bits, for the log.
std::string lineErrorNames(DWORD errors) {
    static const struct {
        DWORD bit;
        const char* name;
    } kNames[] = {{CE_FRAME, "framing"}, {CE_OVERRUN, "overrun"},       {CE_RXPARITY, "parity"},
                  {CE_BREAK, "break"},   {CE_RXOVER, "input overflow"}, {CE_TXFULL, "output full"}};
    std::string names;
    // Names follow the table's order, not bit order: errors 0x000A (CE_FRAME | CE_OVERRUN) gives
    // "framing, overrun (0x000A)". Set bits absent from the table show only in the hex, and 0
    // gives "none (0x0000)".
    for (const auto& n : kNames) {
        if (errors & n.bit) {
            names += names.empty() ? "" : ", ";
            names += n.name;
        }
    }
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%04lX", static_cast<unsigned long>(errors));
    return (names.empty() ? std::string("none") : names) + " (" + hex + ")";
}

class Win32SerialPort : public SerialPort {
public:
    Win32SerialPort(HANDLE handle, std::string devicePath, SerialLineLog log)
        : handle_(handle), devicePath_(std::move(devicePath)), log_(std::move(log)) {}

    Status setEventMask(uint32_t mask) override {
        return SetCommMask(handle_.get(), mask) ? ok() : lastError();
    }

    Status setQueueSizes(uint32_t input, uint32_t output) override {
        return SetupComm(handle_.get(), input, output) ? ok() : lastError();
    }

    Result<SerialDcb> getState() override {
        DCB dcb{};
        dcb.DCBlength = sizeof dcb;
        if (!GetCommState(handle_.get(), &dcb)) {
            return lastError();
        }
        return fromDcb(dcb);
    }

    Status setState(const SerialDcb& state) override {
        DCB dcb{};
        dcb.DCBlength = sizeof dcb;
        // Reading first keeps the members SerialDcb lacks; a failing read returns before anything
        // is written to the port.
        if (!GetCommState(handle_.get(), &dcb)) {
            return lastError();
        }
        toDcb(state, dcb);
        return SetCommState(handle_.get(), &dcb) ? ok() : lastError();
    }

    Result<SerialTimeouts> getTimeouts() override {
        COMMTIMEOUTS t{};
        if (!GetCommTimeouts(handle_.get(), &t)) {
            return lastError();
        }
        // The braces follow COMMTIMEOUTS' member order, read interval first and write constant
        // last; setTimeouts depends on the same order.
        return SerialTimeouts{t.ReadIntervalTimeout, t.ReadTotalTimeoutMultiplier,
                              t.ReadTotalTimeoutConstant, t.WriteTotalTimeoutMultiplier,
                              t.WriteTotalTimeoutConstant};
    }

    Status setTimeouts(const SerialTimeouts& timeouts) override {
        COMMTIMEOUTS t{timeouts.readInterval, timeouts.readTotalMultiplier,
                       timeouts.readTotalConstant, timeouts.writeTotalMultiplier,
                       timeouts.writeTotalConstant};
        return SetCommTimeouts(handle_.get(), &t) ? ok() : lastError();
    }

    Status purge(uint32_t flags) override {
        return PurgeComm(handle_.get(), flags) ? ok() : lastError();
    }

    Result<size_t> write(const uint8_t* data, size_t count) override {
        DWORD written = 0;
        // Without an OVERLAPPED structure the call blocks until it finishes or the comm time-outs
        // end it, so written may be less than count.
        if (!WriteFile(handle_.get(), data, clampCount(count), &written, nullptr)) {
            return failed("write");
        }
        return static_cast<size_t>(written);
    }

    Result<size_t> read(uint8_t* buffer, size_t count) override {
        DWORD got = 0;
        if (!ReadFile(handle_.get(), buffer, clampCount(count), &got, nullptr)) {
            return failed("read");
        }
        return static_cast<size_t>(got);
    }

    // ClearCommError also clears the line's error flags, which with abort-on-error set would
    // otherwise hold up every later read and write.
    Result<size_t> queuedInput() override {
        DWORD errors = 0;
        COMSTAT status{};
        if (!ClearCommError(handle_.get(), &errors, &status)) {
            return lastError();
        }
        // cbInQue counts the bytes the driver has received that no read has taken yet.
        return static_cast<size_t>(status.cbInQue);
    }

private:
    // With abort-on-error set, one framing, parity or overrun error or a break makes the driver
    // abort this and every later read and write until ClearCommError is called. Clear it, so the
    // caller's next try can go through, and report the failure as it came.
    Status failed(const char* what) {
        // Taken before ClearCommError, which would otherwise replace the thread's last error; only
        // an aborted operation needs the clear.
        const Status status = lastError();
        if (status.code() != ERROR_OPERATION_ABORTED) {
            return status;
        }
        DWORD errors = 0;
        COMSTAT comStatus{};
        const bool cleared = ClearCommError(handle_.get(), &errors, &comStatus) != 0;
        if (log_) {
            log_(devicePath_ + ": " + what + " aborted by a line error; " +
                 (cleared ? "cleared: " + lineErrorNames(errors)
                          : "clearing failed, error " + std::to_string(GetLastError())));
        }
        return status;
    }

    win32::UniqueKernelHandle handle_;
    std::string devicePath_;
    SerialLineLog log_;
};

}  // namespace

Result<std::unique_ptr<SerialPort>> Win32SerialPorts::open(const std::string& devicePath) {
    // Share mode 0 opens the port exclusively, and flags 0 leave it synchronous; a failed open
    // leaves no handle to close.
    HANDLE handle = CreateFileW(win32::toWide(devicePath).c_str(), GENERIC_READ | GENERIC_WRITE, 0,
                                nullptr, OPEN_EXISTING, 0, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return lastError();
    }
    // The port takes ownership of the raw handle and keeps its own copy of devicePath for its log
    // lines.
    return std::unique_ptr<SerialPort>(
        std::make_unique<Win32SerialPort>(handle, devicePath, lineErrorLog()));
}

}  // namespace platform
