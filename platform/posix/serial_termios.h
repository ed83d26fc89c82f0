#pragma once

#include <termios.h>

#include "platform/result.h"
#include "platform/serial.h"

namespace platform {

// Raw bytes, no echo or translation, reads that never block inside the driver.
void makeRawTermios(termios& tio);

// Writes the DCB's speed, framing and flow control into tio (raw otherwise). Unknown speeds
// (supported: 1200 to 115200 bit/s) and framings Windows refuses are err::kInvalidParameter,
// with tio unchanged.
Status dcbToTermios(const SerialDcb& dcb, termios& tio);

// The DCB tio describes. Fields without a termios counterpart come from `base`; a speed outside
// the table reads as 0.
SerialDcb termiosToDcb(const termios& tio, SerialDcb base);

}  // namespace platform
