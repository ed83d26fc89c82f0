#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "installer/context/operation_context.h"
#include "installer/device/serial_port.h"
#include "installer/firmware/firmware_file.h"

// How one run of the loader protocol ended.
struct [[nodiscard]] LoaderRun {
    // The number of the one error line the run wrote (LoaderErrorText); 0 when the image was
    // written.
    int failure = 0;
    // The index of the image written among those the run was given.
    size_t chosen = 0;

    bool ok() const { return failure == 0; }
};

// The loader protocol on an open port, opened at the speed of speedIndex in the speed table:
// brings the printer from its firmware into the loader (SYNC, RESTART at the speed in use, then
// RESTART at 115200 and at 57600 followed by SYNC at 19200), reopens after the USB answer 08,
// switches the loader to the chosen speed when it is not 19200, reads the image, checks its
// device type (a type that cannot be read ends the attempt before anything is erased), sends
// PARAMETER when the image's flags ask for it, BEGIN (read for its ACK from the 10-second erase
// pause on, up to the loaderEraseLimitMs setting after BEGIN), the blocks and FINISH. Status and
// progress go to the context's sink; a failure writes its one error line to the log and ends the
// run with its number. Only an acknowledged block is followed by the next: a NAK starts the
// transfer again from BEGIN, at most loaderNakRestarts times, and so does any other answer or none,
// at most loaderSilentRestarts times, after the line has been quiet for loaderQuietMs (settings).
// RESTART is the loaderRestart setting. The port stays open or closed as the protocol left it.
[[nodiscard]] LoaderRun RunLoaderProtocol(const OperationContext& context, FirmwareFile& image,
                                          TSerialPort& port, uint32_t speedIndex);

// How the protocol reaches the loader.
enum class LoaderEntry {
    // SYNC, then the RESTART orders to the running firmware, as above.
    FromFirmware,
    // A loader already listens at the speed the port was opened at (found waiting by the search
    // or FindWaitingLoader): SYNC alone, never RESTART, and no ready answer is error 5; it is
    // switched from that speed to the one of speedIndex when they differ.
    Waiting,
    // A loader may listen at any speed of the speed table (one that came back under this port
    // after its restart, or one an attempt cut off left at its speed): SYNC alone at every speed,
    // the loader's own first (LoaderSpeedOrder), and, when none is answered, once more after the
    // line has been quiet for loaderQuietMs; never RESTART, so firmware that answers here is left
    // as it is. The protocol goes on at the speed answered; no ready answer is error 5.
    Search,
};
[[nodiscard]] LoaderRun RunLoaderProtocol(const OperationContext& context, FirmwareFile& image,
                                          TSerialPort& port, uint32_t speedIndex,
                                          LoaderEntry entry);

// An image the protocol may write, and its path for the log.
struct LoaderImage {
    std::string path;
    FirmwareFile& file;
};
// The same for a printer whose family its firmware does not tell (the PPP variant): every image
// is read first, and the one written is the first whose device type is the loader's (none:
// "Invalid firmware 14"); with more than one image the log names its path. The run's chosen is
// its index in images.
[[nodiscard]] LoaderRun RunLoaderProtocol(const OperationContext& context,
                                          const std::vector<LoaderImage>& images, TSerialPort& port,
                                          uint32_t speedIndex, LoaderEntry entry);

// The line speed of a speed index; an index outside the speed table gives its first speed.
uint32_t LoaderLineSpeed(uint32_t speedIndex);
