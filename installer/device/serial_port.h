#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "installer/device/serial_port_map.h"
#include "platform/clock.h"
#include "platform/registry.h"
#include "platform/serial.h"

// One serial port ("\\.\COMn"), opened per operation and used by one thread. Nothing here writes
// to the log; every operation reports by its result alone.
class TSerialPort {
public:
    static constexpr uint32_t kDefaultBaudRate = 57600;

    TSerialPort(platform::SerialPorts& ports, platform::Clock& clock);
    TSerialPort(const TSerialPort&) = delete;
    TSerialPort& operator=(const TSerialPort&) = delete;

    // Opens "\\.\COM<portNumber>" when closed and configures it for byte-by-byte exchange at
    // baudRate (a configuration step the driver refuses is skipped, with the port left open).
    // An already open port is left as it is. True when the port is open afterwards.
    bool Open();
    // Open, with the Windows error of an open the system refused (err::kAccessDenied while
    // another program holds the port); ok when the port is open afterwards.
    [[nodiscard]] platform::Status TryOpen();
    // Stores both values, then Open; an already open port keeps its old speed.
    bool OpenPort(uint8_t portNumber, uint32_t baudRate);
    // OpenPort, with the error of TryOpen.
    [[nodiscard]] platform::Status TryOpenPort(uint8_t portNumber, uint32_t baudRate);
    // Closes the port, waits pauseMs on the clock, stores the speed and opens the same port again.
    bool Reopen(uint32_t baudRate, uint32_t pauseMs);
    void Close();
    bool IsOpen() const;

    // One write; true when at least one byte left. False on a closed port or a count of 0.
    bool Write(const uint8_t* buffer, size_t count);
    // One read of up to count bytes: the success of the call. A read that times out with nothing
    // is a success and leaves the buffer untouched, so callers preset it with an impossible value.
    // False on a closed port or a count of 0.
    bool Read(uint8_t* buffer, size_t count);
    // The same, with the read bounded by totalMs in all (for a byte due at once, if at all); the
    // usual time-outs are set again afterwards. A driver that does not tell or take time-outs
    // gets a usual read.
    bool ReadWithin(uint8_t* buffer, size_t count, uint32_t totalMs);

    // The wanted count of names "COM<n>", from firstNumber (1 when below 1) upwards, that no
    // serial device in HKLM\HARDWARE\DEVICEMAP\SERIALCOMM uses (letter case ignored). False, with
    // the list untouched, when the key cannot be read or wanted is below 1.
    static bool FindFreePortNames(platform::Registry& registry, std::vector<std::string>& list,
                                  int firstNumber, int wanted);

    uint8_t portNumber = 1;
    uint32_t baudRate = kDefaultBaudRate;

private:
    // The line settings, then the time-outs and a purge; see the source for what a refusal skips.
    void Configure();
    void ConfigureLine();

    platform::SerialPorts& ports_;
    platform::Clock& clock_;
    std::unique_ptr<platform::SerialPort> handle_;
};
