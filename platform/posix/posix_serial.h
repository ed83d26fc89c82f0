#pragma once

#include <memory>
#include <string>

#include "platform/serial.h"

namespace platform {

// Serial devices on termios. "\\.\COMn" and "COMn" name the file "COMn" in the folder given by
// the environment variable VELMORA_SERIAL_DIR (err::kFileNotFound when it is unset); any other
// path is opened as it is. A port is held exclusively: a second open of the same device fails
// with err::kAccessDenied, as Windows refuses a COM port in use. The device is put in raw mode on
// open. Reads and writes keep the COMMTIMEOUTS rules of the Windows backend; setQueueSizes and
// setEventMask succeed without effect; queuedInput is what the terminal holds unread (FIONREAD).
class PosixSerialPorts : public SerialPorts {
public:
    Result<std::unique_ptr<SerialPort>> open(const std::string& devicePath) override;

    // The file a device path opens, or an empty string for a COM name without VELMORA_SERIAL_DIR.
    static std::string resolveDevicePath(const std::string& devicePath);
};

}  // namespace platform
