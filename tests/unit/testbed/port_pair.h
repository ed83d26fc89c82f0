#pragma once

#include <deque>
#include <map>
#include <memory>
#include <string>

#include "platform/serial.h"

namespace testbedtest {

// Two serial ports joined back to back, as a virtual port pair is: what one end writes, the other
// end reads. Reads return at once with what is there, whatever the time-outs. Opens are
// exclusive; a failing end makes every call on it fail, as a vanished device does.
class PortPair {
public:
    PortPair(std::string first, std::string second) : names_{std::move(first), std::move(second)} {}

    bool has(const std::string& name) const { return index(name) >= 0; }

    platform::Result<std::unique_ptr<platform::SerialPort>> open(const std::string& name) {
        const int end = index(name);
        if (ends_[end].open) {
            return platform::failure(platform::err::kAccessDenied);
        }
        ends_[end].open = true;
        ++ends_[end].opens;
        return std::unique_ptr<platform::SerialPort>(std::make_unique<Handle>(*this, end));
    }

    // The test's side: writes into an end as its user would, and takes what reached that end.
    void send(const std::string& name, const std::string& bytes) {
        auto& queue = ends_[1 - index(name)].incoming;
        queue.insert(queue.end(), bytes.begin(), bytes.end());
    }
    std::string take(const std::string& name) {
        auto& queue = ends_[index(name)].incoming;
        std::string bytes(queue.begin(), queue.end());
        queue.clear();
        return bytes;
    }
    int opens(const std::string& name) const { return ends_[index(name)].opens; }
    bool isOpen(const std::string& name) const { return ends_[index(name)].open; }
    void failEnd(const std::string& name, bool failing) { ends_[index(name)].failing = failing; }

private:
    struct End {
        std::deque<char> incoming;
        bool open = false;
        bool failing = false;
        int opens = 0;
    };

    class Handle : public platform::SerialPort {
    public:
        Handle(PortPair& pair, int end) : pair_(pair), end_(end) {}
        ~Handle() override { pair_.ends_[end_].open = false; }

        platform::Status setEventMask(uint32_t) override { return check(); }
        platform::Status setQueueSizes(uint32_t, uint32_t) override { return check(); }
        platform::Result<platform::SerialDcb> getState() override {
            if (auto status = check(); !status) {
                return status;
            }
            return dcb_;
        }
        platform::Status setState(const platform::SerialDcb& dcb) override {
            dcb_ = dcb;
            return check();
        }
        platform::Result<platform::SerialTimeouts> getTimeouts() override {
            return platform::SerialTimeouts{};
        }
        platform::Status setTimeouts(const platform::SerialTimeouts&) override { return check(); }
        platform::Status purge(uint32_t) override { return check(); }
        platform::Result<size_t> write(const uint8_t* data, size_t count) override {
            if (auto status = check(); !status) {
                return status;
            }
            auto& queue = pair_.ends_[1 - end_].incoming;
            queue.insert(queue.end(), data, data + count);
            return count;
        }
        platform::Result<size_t> read(uint8_t* buffer, size_t count) override {
            if (auto status = check(); !status) {
                return status;
            }
            auto& queue = pair_.ends_[end_].incoming;
            size_t got = 0;
            for (; got < count && !queue.empty(); ++got) {
                buffer[got] = static_cast<uint8_t>(queue.front());
                queue.pop_front();
            }
            return got;
        }

    private:
        platform::Status check() const {
            return pair_.ends_[end_].failing ? platform::failure(platform::err::kGenFailure)
                                             : platform::ok();
        }
        PortPair& pair_;
        int end_;
        platform::SerialDcb dcb_;
    };

    // The end a device path ("\\.\COM21") or name ("COM21") means; -1 for neither.
    int index(const std::string& name) const {
        const std::string bare = name.rfind("\\\\.\\", 0) == 0 ? name.substr(4) : name;
        return bare == names_[0] ? 0 : bare == names_[1] ? 1 : -1;
    }

    std::string names_[2];
    End ends_[2];
};

// Serial ports where the pair's names open the pair and every other name goes to `others`.
class PairAndOthers : public platform::SerialPorts {
public:
    PairAndOthers(PortPair& pair, platform::SerialPorts& others) : pair_(pair), others_(others) {}

    platform::Result<std::unique_ptr<platform::SerialPort>> open(
        const std::string& devicePath) override {
        return pair_.has(devicePath) ? pair_.open(devicePath) : others_.open(devicePath);
    }

private:
    PortPair& pair_;
    platform::SerialPorts& others_;
};

}  // namespace testbedtest
