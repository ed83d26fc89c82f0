/*
 * Turns the Windows error of a refused serial-port open into a reason (held, absent, other) and
 * builds the log and window texts from it. Failures are kept one per port, and each text asks
 * PortNotOpened::kind, so the log line and the held-ports list always agree on a port's reason.
 */
#include "installer/device/port_open_error.h"

#include "platform/result.h"

// Access denied and a sharing violation both mean another program holds the port; file or path not
// found means there is no such device.
PortOpenError classifyPortOpenError(uint32_t code) {
    switch (code) {
        case platform::err::kAccessDenied:
        case platform::err::kSharingViolation:
            return PortOpenError::Held;
        case platform::err::kFileNotFound:
        case platform::err::kPathNotFound:
            return PortOpenError::Absent;
        default:
            return PortOpenError::Other;
    }
}

// A repeated refusal of the same port replaces the earlier one where it stood, so the list keeps
// the order of each port's first refusal.
void notePortNotOpened(std::vector<PortNotOpened>& failures, const PortNotOpened& failure) {
    for (PortNotOpened& earlier : failures) {
        if (earlier.port == failure.port) {
            earlier = failure;
            return;
        }
    }
    failures.push_back(failure);
}

std::string portNotOpenedText(const PortNotOpened& failure) {
    // Every variant ends with this suffix; code 5 gives " (ошибка 5)".
    const std::string error = " (ошибка " + std::to_string(failure.code) + ")";
    const std::string port = "Порт " + failure.port.name();
    switch (failure.kind()) {
        case PortOpenError::Held:
            return port + " занят другой программой" + error;
        case PortOpenError::Absent:
            return port + " отсутствует" + error;
        // Breaks out of the switch to the generic "не открыт" line below.
        case PortOpenError::Other:
            break;
    }
    return port + " не открыт" + error;
}

std::vector<ComPort> heldPorts(const std::vector<PortNotOpened>& failures) {
    std::vector<ComPort> held;
    for (const PortNotOpened& failure : failures) {
        if (failure.kind() == PortOpenError::Held) {
            held.push_back(failure.port);
        }
    }
    return held;
}

std::string heldPortsText(const std::vector<ComPort>& ports) {
    if (ports.empty()) {
        return "";
    }
    if (ports.size() == 1) {
        return "Порт " + ports.front().name() + " занят другой программой";
    }
    std::string names;
    for (const ComPort& port : ports) {
        // The separator is added only after the first name, so COM3 and COM5 give "COM3, COM5".
        names += (names.empty() ? "" : ", ") + port.name();
    }
    return "Порты " + names + " заняты другой программой";
}
