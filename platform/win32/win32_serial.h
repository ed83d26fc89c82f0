#pragma once

#include <memory>
#include <string>

#include "platform/serial.h"

namespace platform {

// Windows serial ports. open() passes the device path to CreateFileW unchanged (so ports above
// COM9 need the "\\.\" prefix), for reading and writing, unshared, without overlapped I/O; a
// port in use fails with ERROR_ACCESS_DENIED. Every call reports GetLastError() of the call that
// failed; counts above 4 GiB - 1 are cut to one call's worth. queuedInput (ClearCommError's
// cbInQue) also clears the line's error flags. A read or write failing with
// ERROR_OPERATION_ABORTED clears them too and writes ClearCommError's report to the line-error
// log, naming the device path.
class Win32SerialPorts : public SerialPorts {
public:
    Result<std::unique_ptr<SerialPort>> open(const std::string& devicePath) override;
};

}  // namespace platform
