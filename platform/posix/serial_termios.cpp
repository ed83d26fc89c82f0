/*
 * Translates between the Windows-style SerialDcb fields and termios settings. dcbToTermios
 * validates a DCB and rewrites the given termios starting from raw mode. termiosToDcb reads
 * termios back into a DCB the caller passes in, so fields termios cannot hold keep their incoming
 * values. Both use the same eight-entry baud table, so only those rates round-trip.
 */
#include "platform/posix/serial_termios.h"

#include <optional>

namespace platform {
namespace {

struct BaudSpeed {
    uint32_t baud;
    speed_t speed;
};

// The only rates accepted. A DCB with any other baud is refused, and an unlisted termios speed
// reads back as 0.
constexpr BaudSpeed kSpeeds[] = {
    {1200, B1200},   {2400, B2400},   {4800, B4800},   {9600, B9600},
    {19200, B19200}, {38400, B38400}, {57600, B57600}, {115200, B115200},
};

std::optional<speed_t> speedOf(uint32_t baud) {
    for (const auto& s : kSpeeds) {
        if (s.baud == baud) {
            return s.speed;
        }
    }
    return std::nullopt;
}

uint32_t baudOf(speed_t speed) {
    for (const auto& s : kSpeeds) {
        if (s.speed == speed) {
            return s.baud;
        }
    }
    return 0;
}

// Indexed by byte size minus 5, e.g. 7 data bits → CS7.
constexpr tcflag_t kSizes[] = {CS5, CS6, CS7, CS8};

}  // namespace

// cfmakeraw turns off echo, line editing and signal characters. CLOCAL ignores the modem status
// lines and CREAD enables the receiver. VMIN and VTIME at zero make reads return at once.
void makeRawTermios(termios& tio) {
    ::cfmakeraw(&tio);
    tio.c_cflag |= CLOCAL | CREAD;
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
}

Status dcbToTermios(const SerialDcb& dcb, termios& tio) {
    auto speed = speedOf(dcb.baudRate);
    // Accepted ranges: byte size 5–8, parity 0–4, stop bits 0–2, DTR control 0–2 and RTS control
    // 0–3.
    if (!speed || dcb.byteSize < 5 || dcb.byteSize > 8 || dcb.parity > 4 || dcb.stopBits > 2 ||
        dcb.dtrControl > 2 || dcb.rtsControl > 3) {
        return failure(err::kInvalidParameter);
    }
    // Windows takes one and a half stop bits only with five data bits, and two only with more.
    if (dcb.stopBits != 0 && (dcb.stopBits == 1) != (dcb.byteSize == 5)) {
        // Example: five data bits with stop bits 2 fails, and so do eight data bits with stop bits
        // 1.
        return failure(err::kInvalidParameter);
    }
    makeRawTermios(tio);
    ::cfsetispeed(&tio, *speed);
    ::cfsetospeed(&tio, *speed);
    // Clears every bit set below, so that an earlier setting cannot carry over.
    tio.c_cflag &= ~(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS);
    tio.c_iflag &= ~(INPCK | IXON | IXOFF);
    tio.c_cflag |= kSizes[dcb.byteSize - 5];
    switch (dcb.parity) {
        case 1:
            tio.c_cflag |= PARENB | PARODD;
            break;
        case 2:
            tio.c_cflag |= PARENB;
            break;
        case 3:
            // CMSPAR makes parity sticky: with PARODD it is mark parity, and without it space
            // parity.
            tio.c_cflag |= PARENB | CMSPAR | PARODD;
            break;
        case 4:
            tio.c_cflag |= PARENB | CMSPAR;
            break;
        default:
            break;
    }
    if (dcb.parity != 0 && dcb.parityCheck) {
        tio.c_iflag |= INPCK;
    }
    if (dcb.stopBits != 0) {
        // Stop bits 1 and 2 both map to CSTOPB; termiosToDcb tells them apart by the byte size.
        tio.c_cflag |= CSTOPB;
    }
    // termios knows one switch for both directions of hardware handshake.
    if (dcb.outxCtsFlow || dcb.rtsControl == 2) {
        tio.c_cflag |= CRTSCTS;
    }
    if (dcb.outX) {
        tio.c_iflag |= IXON;
    }
    if (dcb.inX) {
        tio.c_iflag |= IXOFF;
    }
    // The DCB XON and XOFF characters become the terminal's start and stop characters.
    tio.c_cc[VSTART] = dcb.xonChar;
    tio.c_cc[VSTOP] = dcb.xoffChar;
    return ok();
}

SerialDcb termiosToDcb(const termios& tio, SerialDcb dcb) {
    // Read from the output speed alone.
    dcb.baudRate = baudOf(::cfgetospeed(&tio));
    switch (tio.c_cflag & CSIZE) {
        case CS5:
            dcb.byteSize = 5;
            break;
        case CS6:
            dcb.byteSize = 6;
            break;
        case CS7:
            dcb.byteSize = 7;
            break;
        // CS8, and any other pattern, reads as 8.
        default:
            dcb.byteSize = 8;
            break;
    }
    if ((tio.c_cflag & PARENB) == 0) {
        dcb.parity = 0;
    } else if (tio.c_cflag & CMSPAR) {
        dcb.parity = (tio.c_cflag & PARODD) ? 3 : 4;
    } else {
        dcb.parity = (tio.c_cflag & PARODD) ? 1 : 2;
    }
    if (tio.c_cflag & CSTOPB) {
        dcb.stopBits = dcb.byteSize == 5 ? 1 : 2;
    } else {
        dcb.stopBits = 0;
    }
    dcb.binary = true;
    dcb.parityCheck = (tio.c_iflag & INPCK) != 0;
    dcb.outxCtsFlow = (tio.c_cflag & CRTSCTS) != 0;
    // Hardware handshake drives RTS; an RTS the caller set to "enable" stays as it was set.
    if (dcb.outxCtsFlow && dcb.rtsControl != 1) {
        dcb.rtsControl = 2;
    } else if (!dcb.outxCtsFlow && dcb.rtsControl == 2) {
        dcb.rtsControl = 1;
    }
    dcb.outX = (tio.c_iflag & IXON) != 0;
    dcb.inX = (tio.c_iflag & IXOFF) != 0;
    dcb.xonChar = tio.c_cc[VSTART];
    dcb.xoffChar = tio.c_cc[VSTOP];
    return dcb;
}

}  // namespace platform
