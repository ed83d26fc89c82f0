/*
 * Wraps a set of serial ports so that every open goes to the inner set and every port it returns
 * is wrapped as well. Every wrapped port from one FaultyPorts shares a single Shared state. A
 * fault set off by a write on one handle, such as failing the next read or failing later opens,
 * therefore reaches handles opened later too. setFault resets that state, so it should be called
 * before the writes it is meant to count.
 */
#include "tests/unit/firmware/faulty_ports.h"

#include <utility>

namespace fwtest {
namespace {

// Passes every call straight to the inner port, except write, which can set off the fault, and
// read, which can be failed once.
class FaultyPort : public platform::SerialPort {
public:
    FaultyPort(std::unique_ptr<platform::SerialPort> inner, std::shared_ptr<FaultyPorts::Shared> s)
        : inner_(std::move(inner)), shared_(std::move(s)) {}

    platform::Status setEventMask(uint32_t mask) override { return inner_->setEventMask(mask); }
    platform::Status setQueueSizes(uint32_t in, uint32_t out) override {
        return inner_->setQueueSizes(in, out);
    }
    platform::Result<platform::SerialDcb> getState() override { return inner_->getState(); }
    platform::Status setState(const platform::SerialDcb& dcb) override {
        return inner_->setState(dcb);
    }
    platform::Result<platform::SerialTimeouts> getTimeouts() override {
        return inner_->getTimeouts();
    }
    platform::Status setTimeouts(const platform::SerialTimeouts& t) override {
        return inner_->setTimeouts(t);
    }
    platform::Status purge(uint32_t flags) override { return inner_->purge(flags); }

    platform::Result<size_t> write(const uint8_t* data, size_t count) override {
        auto& s = *shared_;
        // matched grows only when the first byte and the size both fit, because && stops early, so
        // occurrence counts matching writes only. The == makes the fault fire exactly once. With
        // occurrence 2, the first matching write raises matched to 1 and goes through, the second
        // fires the fault, and a third reaches 3 and goes through.
        if (s.fault && count > 0 && data[0] == s.fault->first &&
            (s.fault->size == 0 || s.fault->size == count) && ++s.matched == s.fault->occurrence) {
            switch (s.fault->kind) {
                case LineFault::Kind::FailWrite:
                    // FailWrite returns before the inner write, so those bytes never reach the
                    // line. The other two kinds fall through and do write.
                    return platform::failure(platform::err::kGenFailure);
                case LineFault::Kind::FailReadAfter:
                    s.failNextRead = true;
                    break;
                case LineFault::Kind::FailOpensAfter:
                    s.failOpens = true;
                    break;
            }
        }
        return inner_->write(data, count);
    }

    platform::Result<size_t> read(uint8_t* buffer, size_t count) override {
        // One read uses up the flag and fails without reaching the inner port. The read after it
        // goes through normally.
        if (shared_->failNextRead) {
            shared_->failNextRead = false;
            return platform::failure(platform::err::kGenFailure);
        }
        return inner_->read(buffer, count);
    }

private:
    std::unique_ptr<platform::SerialPort> inner_;
    std::shared_ptr<FaultyPorts::Shared> shared_;
};

}  // namespace

// Clears matched, failNextRead and failOpens together with the fault, so a failOpens set off
// earlier does not survive into the next case. Passing nullopt turns faults off.
void FaultyPorts::setFault(std::optional<LineFault> fault) {
    *shared_ = Shared{};
    shared_->fault = fault;
}

void FaultyPorts::setBeforeOpen(std::function<void(const std::string&)> hook) {
    beforeOpen_ = std::move(hook);
}

platform::Result<std::unique_ptr<platform::SerialPort>> FaultyPorts::open(
    const std::string& devicePath) {
    // The hook runs before the failOpens check, so it sees every path, even ones that will then be
    // refused.
    if (beforeOpen_) {
        beforeOpen_(devicePath);
    }
    if (shared_->failOpens) {
        // Once failOpens is set, opens fail without asking the inner ports. An error from the
        // inner ports is passed on unchanged.
        return platform::failure(platform::err::kFileNotFound);
    }
    auto port = inner_.open(devicePath);
    if (!port) {
        return port.status();
    }
    return std::unique_ptr<platform::SerialPort>(
        std::make_unique<FaultyPort>(std::move(port.value()), shared_));
}

}  // namespace fwtest
