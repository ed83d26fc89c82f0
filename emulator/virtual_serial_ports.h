#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "emulator/virtual_printer.h"
#include "platform/clock.h"
#include "platform/serial.h"

namespace emulator {

// Serial ports in the process, for tests: a map from port names ("COM5") to virtual printers, or
// to nothing (a port where nobody answers). Opens take "\\.\COM5" or "COM5", letter case ignored,
// and are exclusive. Reads keep the Windows time-out rules on the given clock: a read that waits
// sleeps on the clock, so with a fake clock a silent port costs simulated time only. The line
// speed is the one last set with setState. queuedInput counts the bytes the printer has sent by
// now and nobody has read; a purge of the input drops them.
class VirtualSerialPorts : public platform::SerialPorts {
public:
    explicit VirtualSerialPorts(platform::Clock& clock);
    ~VirtualSerialPorts() override;

    platform::Result<std::unique_ptr<platform::SerialPort>> open(
        const std::string& devicePath) override;

    // printer may be null: the port exists and stays silent. The printer must outlive the ports.
    void attach(const std::string& portName, VirtualPrinter* printer);
    // The port vanishes (a USB printer unplugged): opens fail with err::kFileNotFound and calls on
    // handles still open fail with err::kGenFailure.
    void detach(const std::string& portName);
    // Opens of the port fail with code until refused again with 0.
    void refuseOpen(const std::string& portName, uint32_t code);

    // Every device path given to open, in order, whether it opened or not.
    std::vector<std::string> openAttempts() const;
    // Line speeds set on the port, in order.
    std::vector<uint32_t> speedsSet(const std::string& portName) const;
    bool isOpen(const std::string& portName) const;

    struct Line;
    struct State;

private:
    std::shared_ptr<State> state_;
};

}  // namespace emulator
