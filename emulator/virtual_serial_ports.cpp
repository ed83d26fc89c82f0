#include "emulator/virtual_serial_ports.h"

#include <algorithm>
#include <cctype>
#include <deque>

namespace emulator {

using platform::Result;
using platform::Status;

namespace {

// A read time-out field at this maximum value selects the special read modes below.
constexpr uint32_t kMaxDword = 0xFFFFFFFFu;
// Deadline meaning no limit; nextDue also returns it when nothing is queued.
constexpr uint64_t kForever = ~uint64_t{0};

std::string portKey(std::string name) {
    const std::string prefix = "\\\\.\\";
    if (name.rfind(prefix, 0) == 0) {
        name.erase(0, prefix.size());
    }
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return name;
}

}  // namespace

// State of one port name: open allows a single holder, a nonzero openError makes open fail with
// that code, present turns false on detach, and speeds logs every baud rate set.
struct VirtualSerialPorts::Line {
    VirtualPrinter* printer = nullptr;
    uint32_t openError = 0;
    bool open = false;
    bool present = true;
    std::vector<uint32_t> speeds;
};

// Shared by the registry and every open port; mutex guards lines, attempts and the Line fields,
// while the printer keeps its own lock.
struct VirtualSerialPorts::State {
    explicit State(platform::Clock& c) : clock(c) {}
    platform::Clock& clock;
    mutable std::mutex mutex;
    std::map<std::string, std::shared_ptr<Line>> lines;
    std::vector<std::string> attempts;
};

namespace {

class VirtualSerialPort : public platform::SerialPort {
public:
    VirtualSerialPort(std::shared_ptr<VirtualSerialPorts::State> state,
                      std::shared_ptr<VirtualSerialPorts::Line> line)
        : state_(std::move(state)), line_(std::move(line)) {}

    // Closing frees the line for the next open; this also works after detach, because the port
    // still holds its Line.
    ~VirtualSerialPort() override {
        std::lock_guard lock(state_->mutex);
        line_->open = false;
    }

    // These settings are accepted and ignored while the line is present.
    Status setEventMask(uint32_t) override { return gone(); }
    Status setQueueSizes(uint32_t, uint32_t) override { return gone(); }

    Result<platform::SerialDcb> getState() override {
        if (auto s = gone(); !s) {
            return s;
        }
        return dcb_;
    }

    // dcb_ belongs to this handle, so writes and reads use the last speed set here; every call is
    // logged, even when the speed is unchanged.
    Status setState(const platform::SerialDcb& dcb) override {
        if (auto s = gone(); !s) {
            return s;
        }
        std::lock_guard lock(state_->mutex);
        dcb_ = dcb;
        line_->speeds.push_back(dcb.baudRate);
        return platform::ok();
    }

    Result<platform::SerialTimeouts> getTimeouts() override {
        if (auto s = gone(); !s) {
            return s;
        }
        return timeouts_;
    }

    Status setTimeouts(const platform::SerialTimeouts& timeouts) override {
        if (auto s = gone(); !s) {
            return s;
        }
        timeouts_ = timeouts;
        return platform::ok();
    }

    // Only the receive-clear flag has an effect: it drops this port's queue and the printer's due
    // bytes, while bytes still inside their delay stay with the printer.
    Status purge(uint32_t flags) override {
        if (auto s = gone(); !s) {
            return s;
        }
        if (flags & platform::serial::kPurgeRxClear) {
            received_.clear();
            if (line_->printer) {
                line_->printer->discardDue();
            }
        }
        return platform::ok();
    }

    // Due bytes are collected first, so a poll sees answers that became due since the last call.
    Result<size_t> queuedInput() override {
        if (auto s = gone(); !s) {
            return s;
        }
        collect();
        return received_.size();
    }

    Result<size_t> write(const uint8_t* data, size_t count) override {
        if (auto s = gone(); !s) {
            return s;
        }
        // Bytes reach the printer at this handle's speed; with no printer attached they are
        // dropped, and the full count is still reported.
        if (line_->printer) {
            line_->printer->receive(data, count, dcb_.baudRate);
        }
        return count;
    }

    Result<size_t> read(uint8_t* buffer, size_t count) override {
        if (auto s = gone(); !s) {
            return s;
        }
        if (count == 0) {
            return size_t{0};
        }
        auto& clock = state_->clock;
        const auto& t = timeouts_;
        const uint64_t start = clock.monotonicMs();
        // Interval at maximum with zero multiplier and zero constant: the read returns at once
        // with what is there.
        const bool atOnce =
            t.readInterval == kMaxDword && t.readTotalMultiplier == 0 && t.readTotalConstant == 0;
        // Interval and multiplier at maximum with a finite nonzero constant: the read waits up to
        // the constant for the first byte, then returns what has come.
        const bool firstByte = t.readInterval == kMaxDword && t.readTotalMultiplier == kMaxDword &&
                               t.readTotalConstant != 0 && t.readTotalConstant != kMaxDword;
        uint64_t deadline = kForever;
        if (firstByte) {
            deadline = start + t.readTotalConstant;
        } else if (!atOnce && (t.readTotalMultiplier != 0 || t.readTotalConstant != 0)) {
            deadline = start + uint64_t{t.readTotalMultiplier} * count + t.readTotalConstant;
        }
        // The interval limit only starts counting once the first byte has arrived.
        const bool useInterval = !atOnce && !firstByte && t.readInterval != 0;

        size_t got = take(buffer, count);
        uint64_t lastByte = start;
        while (got < count && !atOnce && !(firstByte && got > 0)) {
            uint64_t limit = deadline;
            if (useInterval && got > 0) {
                limit = std::min(limit, lastByte + t.readInterval);
            }
            // Each pass sleeps straight to the printer's next due byte if it falls within the
            // current limit and takes what is there; otherwise the read waits out the limit and
            // makes a final take.
            const uint64_t next = nextDue();
            const uint64_t now = clock.monotonicMs();
            if (next != kForever && next <= limit) {
                if (next > now) {
                    clock.sleepMs(static_cast<uint32_t>(next - now));
                }
                const size_t more = take(buffer + got, count - got);
                if (more > 0) {
                    got += more;
                    lastByte = clock.monotonicMs();
                }
                continue;
            }
            // Nothing more within the time-outs. A read without any time-out would wait for
            // ever; in a process with nobody else to send, that can only end with what is here.
            if (limit != kForever && limit > now) {
                clock.sleepMs(static_cast<uint32_t>(limit - now));
            }
            got += take(buffer + got, count - got);
            break;
        }
        return got;
    }

private:
    // Once the line is detached, every operation fails with a general failure.
    Status gone() const {
        std::lock_guard lock(state_->mutex);
        return line_->present ? platform::ok() : platform::failure(platform::err::kGenFailure);
    }

    // When the next byte for the host is due; kForever when nothing is on its way.
    uint64_t nextDue() const {
        if (!line_->printer) {
            return kForever;
        }
        return line_->printer->nextDueMs().value_or(kForever);
    }

    // Moves what the printer has sent by now into the port's input queue, as a driver takes
    // bytes off the line whether or not anybody reads them.
    void collect() {
        if (!line_->printer) {
            return;
        }
        uint8_t chunk[256];
        // Drains in chunks until transmit returns 0, that is, until nothing more is due.
        while (const size_t n = line_->printer->transmit(chunk, sizeof chunk, dcb_.baudRate)) {
            received_.insert(received_.end(), chunk, chunk + n);
        }
    }

    // The input queue first, then what the printer has sent since.
    size_t take(uint8_t* buffer, size_t count) {
        // Queued bytes come out first so their order is kept; only then is the printer asked for
        // more, which goes into the buffer without passing through received_.
        const size_t queued = std::min(count, received_.size());
        std::copy_n(received_.begin(), queued, buffer);
        received_.erase(received_.begin(), received_.begin() + static_cast<std::ptrdiff_t>(queued));
        if (queued == count || !line_->printer) {
            return queued;
        }
        return queued + line_->printer->transmit(buffer + queued, count - queued, dcb_.baudRate);
    }

    std::shared_ptr<VirtualSerialPorts::State> state_;
    std::shared_ptr<VirtualSerialPorts::Line> line_;
    platform::SerialDcb dcb_;
    platform::SerialTimeouts timeouts_;
    std::deque<uint8_t> received_;  // arrived, not yet read
};

}  // namespace

VirtualSerialPorts::VirtualSerialPorts(platform::Clock& clock)
    : state_(std::make_shared<State>(clock)) {}

VirtualSerialPorts::~VirtualSerialPorts() = default;

// Every attempt is logged, failed ones included; a missing or detached name gives file-not-found,
// a refusal code comes next, and a second open of a line already open gives access-denied.
Result<std::unique_ptr<platform::SerialPort>> VirtualSerialPorts::open(
    const std::string& devicePath) {
    std::lock_guard lock(state_->mutex);
    state_->attempts.push_back(devicePath);
    auto it = state_->lines.find(portKey(devicePath));
    if (it == state_->lines.end() || !it->second->present) {
        return platform::failure(platform::err::kFileNotFound);
    }
    auto& line = it->second;
    if (line->openError != 0) {
        return platform::failure(line->openError);
    }
    if (line->open) {
        return platform::failure(platform::err::kAccessDenied);
    }
    line->open = true;
    return std::unique_ptr<platform::SerialPort>(std::make_unique<VirtualSerialPort>(state_, line));
}

// Replaces any earlier line under this name, which drops its refusal code and speed log; a port
// still open on the old line keeps using the old Line.
void VirtualSerialPorts::attach(const std::string& portName, VirtualPrinter* printer) {
    std::lock_guard lock(state_->mutex);
    auto line = std::make_shared<Line>();
    line->printer = printer;
    state_->lines[portKey(portName)] = line;
}

// present is cleared before the erase so ports still holding the Line start failing; the name can
// then be attached again.
void VirtualSerialPorts::detach(const std::string& portName) {
    std::lock_guard lock(state_->mutex);
    auto it = state_->lines.find(portKey(portName));
    if (it != state_->lines.end()) {
        it->second->present = false;
        state_->lines.erase(it);
    }
}

// Creates a line without a printer if the name has none, so open returns the refusal code instead
// of file-not-found; code 0 lifts the refusal and lets open succeed on that printerless line.
void VirtualSerialPorts::refuseOpen(const std::string& portName, uint32_t code) {
    std::lock_guard lock(state_->mutex);
    auto& line = state_->lines[portKey(portName)];
    if (!line) {
        line = std::make_shared<Line>();
    }
    line->openError = code;
}

std::vector<std::string> VirtualSerialPorts::openAttempts() const {
    std::lock_guard lock(state_->mutex);
    return state_->attempts;
}

// An unknown name gives an empty list; a detached line's log is gone along with the line.
std::vector<uint32_t> VirtualSerialPorts::speedsSet(const std::string& portName) const {
    std::lock_guard lock(state_->mutex);
    auto it = state_->lines.find(portKey(portName));
    return it == state_->lines.end() ? std::vector<uint32_t>{} : it->second->speeds;
}

bool VirtualSerialPorts::isOpen(const std::string& portName) const {
    std::lock_guard lock(state_->mutex);
    auto it = state_->lines.find(portKey(portName));
    return it != state_->lines.end() && it->second->open;
}

}  // namespace emulator
