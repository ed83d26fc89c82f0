#pragma once

#include <cstdint>

#include "installer/context/operation_context.h"
#include "installer/device/serial_port.h"
#include "installer/firmware/firmware_file.h"

// The loader protocol on an open port, opened at the speed of speedIndex in the speed table:
// brings the printer from its firmware into the loader (SYNC, RESTART at the speed in use, then
// RESTART at 115200 and at 57600 followed by SYNC at 19200), reopens after the USB answer 08,
// switches the loader to the chosen speed when it is not 19200, reads the image, checks its
// device type, sends PARAMETER when the image's flags ask for it, BEGIN with the 10-second erase
// pause, the blocks and FINISH. Status and progress go to the context's sink; a failure writes its
// one error line to the log and returns false. A NAK starts the transfer again from BEGIN, at most
// loaderNakRestarts times (a setting); RESTART is the loaderRestart setting. The port stays open
// or closed as the protocol left it.
bool RunLoaderProtocol(const OperationContext& context, FirmwareFile& image, TSerialPort& port,
                       uint32_t speedIndex);

// How the protocol reaches the loader.
enum class LoaderEntry {
    // SYNC, then the RESTART orders to the running firmware, as above.
    FromFirmware,
    // A loader already listens (found waiting by FindWaitingLoader): SYNC alone, never RESTART;
    // no ready answer is error 5.
    Waiting,
};
bool RunLoaderProtocol(const OperationContext& context, FirmwareFile& image, TSerialPort& port,
                       uint32_t speedIndex, LoaderEntry entry);

// The line speed of a speed index; an index outside the speed table gives its first speed.
uint32_t LoaderLineSpeed(uint32_t speedIndex);
