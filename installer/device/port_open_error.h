#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "installer/context/com_port.h"

// Why a serial port did not open, read from the Windows error of the open. A COM port is
// exclusive: while another program (the cash software, a terminal) holds it, every other open
// fails with ERROR_ACCESS_DENIED.
enum class PortOpenError {
    Held,    // another program has the port open
    Absent,  // no such device (a USB port unplugged, a stale entry of the serial-port map)
    Other,   // any other refusal
};

PortOpenError classifyPortOpenError(uint32_t code);

// A port that a search could not open, with the Windows error of the open.
struct PortNotOpened {
    ComPort port;
    uint32_t code = 0;

    PortOpenError kind() const { return classifyPortOpenError(code); }
};

// Adds a refused open to failures, in place of an earlier one of the same port.
void notePortNotOpened(std::vector<PortNotOpened>& failures, const PortNotOpened& failure);

// The log line for a port that did not open: whether another program holds it, whether it is
// missing, or else the error; always with the Windows error's number.
std::string portNotOpenedText(const PortNotOpened& failure);

// The ports among failures that another program holds, in the order given.
std::vector<ComPort> heldPorts(const std::vector<PortNotOpened>& failures);

// For the window and the console line: "Порт COM3 занят другой программой" for one port,
// "Порты COM3, COM5 заняты другой программой" for several; empty for none.
std::string heldPortsText(const std::vector<ComPort>& ports);
