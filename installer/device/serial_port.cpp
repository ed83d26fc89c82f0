#include "installer/device/serial_port.h"

#include <algorithm>
#include <cctype>

#include "installer/context/com_port.h"

namespace {

std::string upper(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return s;
}

}  // namespace

TSerialPort::TSerialPort(platform::SerialPorts& ports, platform::Clock& clock)
    : ports_(ports), clock_(clock) {}

bool TSerialPort::Open() {
    return TryOpen().ok();
}

platform::Status TSerialPort::TryOpen() {
    if (handle_) {
        return platform::ok();
    }
    auto opened = ports_.open(ComPort(portNumber).devicePath());
    if (!opened) {
        return opened.status();
    }
    handle_ = std::move(opened.value());
    Configure();
    return platform::ok();
}

void TSerialPort::Configure() {
    ConfigureLine();
    // The time-outs are what bound every read and write: without them a driver's own defaults may
    // block a read until a byte arrives, and a silent printer would hold the installer for ever. So
    // they are set even when the driver refused a line setting above.
    auto& port = *handle_;
    platform::SerialTimeouts t = port.getTimeouts().valueOr(platform::SerialTimeouts{});
    t.readInterval = 1000;
    t.readTotalMultiplier = 0;
    t.readTotalConstant = 1000;
    t.writeTotalMultiplier = 0;
    t.writeTotalConstant = 1000;
    if (!port.setTimeouts(t).ok()) {
        return;
    }
    // Last of the steps: a port whose driver refuses the purge is used all the same.
    (void)port.purge(platform::serial::kPurgeAll);
}

void TSerialPort::ConfigureLine() {
    // Some USB serial drivers refuse one setting or another; the port is still usable with the
    // driver's defaults, so a refused step ends the line settings without failing the open.
    auto& port = *handle_;
    if (!port.setEventMask(platform::serial::kEventRxChar).ok()) {
        return;
    }
    if (!port.setQueueSizes(1500, 1500).ok()) {
        return;
    }
    auto state = port.getState();
    if (!state) {
        return;
    }
    platform::SerialDcb dcb = state.value();  // keeps dsrSensitivity and txContinueOnXoff
    dcb.baudRate = baudRate;
    dcb.byteSize = 8;
    dcb.parity = 0;
    dcb.stopBits = 0;
    dcb.binary = true;
    dcb.parityCheck = false;
    dcb.outxCtsFlow = false;
    dcb.outxDsrFlow = false;
    dcb.dtrControl = 0;
    dcb.rtsControl = 0;
    dcb.outX = false;
    dcb.inX = false;
    dcb.errorChar = false;
    dcb.nullStrip = false;
    dcb.abortOnError = true;
    dcb.xonChar = 0x00;
    dcb.xoffChar = 0xFF;
    dcb.xonLim = 128;
    dcb.xoffLim = 128;
    // A refused line setting leaves the driver's defaults, as for the steps above.
    (void)port.setState(dcb);
}

bool TSerialPort::OpenPort(uint8_t number, uint32_t speed) {
    return TryOpenPort(number, speed).ok();
}

platform::Status TSerialPort::TryOpenPort(uint8_t number, uint32_t speed) {
    portNumber = number;
    baudRate = speed;
    return TryOpen();
}

bool TSerialPort::Reopen(uint32_t speed, uint32_t pauseMs) {
    Close();
    clock_.sleepMs(pauseMs);
    baudRate = speed;
    return Open();
}

void TSerialPort::Close() {
    handle_.reset();
}

bool TSerialPort::IsOpen() const {
    return handle_ != nullptr;
}

bool TSerialPort::Write(const uint8_t* buffer, size_t count) {
    if (!handle_ || count == 0) {
        return false;
    }
    auto written = handle_->write(buffer, count);
    return written.ok() && written.value() > 0;
}

bool TSerialPort::Read(uint8_t* buffer, size_t count) {
    if (!handle_ || count == 0) {
        return false;
    }
    return handle_->read(buffer, count).ok();
}

bool TSerialPort::ReadWithin(uint8_t* buffer, size_t count, uint32_t totalMs) {
    if (!handle_ || count == 0) {
        return false;
    }
    const auto usual = handle_->getTimeouts();
    if (!usual) {
        return Read(buffer, count);
    }
    platform::SerialTimeouts brief = usual.value();
    brief.readInterval = 0;
    brief.readTotalMultiplier = 0;
    brief.readTotalConstant = totalMs;
    if (!handle_->setTimeouts(brief).ok()) {
        return Read(buffer, count);
    }
    const bool read = handle_->read(buffer, count).ok();
    // Every later read is bounded by the usual time-outs again; a driver that refuses them back
    // fails the read, as a port that can no longer be trusted to end its reads.
    return handle_->setTimeouts(usual.value()).ok() && read;
}

bool TSerialPort::FindFreePortNames(platform::Registry& registry, std::vector<std::string>& list,
                                    int firstNumber, int wanted) {
    if (wanted < 1) {
        return false;
    }
    auto map = readSerialPortMap(registry);
    if (!map) {
        return false;
    }
    std::vector<std::string> inUse;
    for (const auto& entry : map.value()) {
        if (entry.port) {
            inUse.push_back(upper(*entry.port));
        }
    }

    list.clear();
    for (long long n = std::max(firstNumber, 1); static_cast<int>(list.size()) < wanted; ++n) {
        std::string name = "COM" + std::to_string(n);
        if (std::find(inUse.begin(), inUse.end(), upper(name)) == inUse.end()) {
            list.push_back(name);
        }
    }
    return static_cast<int>(list.size()) == wanted;
}
