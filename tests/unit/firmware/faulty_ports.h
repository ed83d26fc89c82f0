#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/serial.h"

namespace fwtest {

// Where the line breaks: at the n-th write (from 1) whose first byte is `first` and whose size is
// `size` (0: any size).
struct LineFault {
    enum class Kind {
        FailWrite,       // that write fails
        FailReadAfter,   // the write goes out; the next read call fails
        FailOpensAfter,  // the write goes out; every later open fails
    };
    Kind kind = Kind::FailWrite;
    uint8_t first = 0;
    size_t size = 0;
    int occurrence = 1;
};

// Serial ports that pass everything to other ports, except the one fault they are given.
class FaultyPorts : public platform::SerialPorts {
public:
    explicit FaultyPorts(platform::SerialPorts& inner) : inner_(inner) {}

    void setFault(std::optional<LineFault> fault);
    // Called with the device path before every open: where a test brings a port back once the
    // clock has reached some time.
    void setBeforeOpen(std::function<void(const std::string&)> hook);

    platform::Result<std::unique_ptr<platform::SerialPort>> open(
        const std::string& devicePath) override;

    struct Shared;

private:
    platform::SerialPorts& inner_;
    std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
    std::function<void(const std::string&)> beforeOpen_;
};

struct FaultyPorts::Shared {
    std::optional<LineFault> fault;
    int matched = 0;
    bool failNextRead = false;
    bool failOpens = false;
};

}  // namespace fwtest
