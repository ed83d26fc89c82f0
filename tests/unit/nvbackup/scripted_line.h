#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/serial.h"
#include "tests/fakes/fake_clock.h"

namespace nvbackup_test {

// A request frame as the link wrote it.
struct Request {
    uint8_t packetNo = 0;
    uint8_t commNo = 0;
    std::vector<std::string> fields;  // raw bytes
};

// Splits a request frame (STX, password, packet, two digits, fields ended by FS, ETX, sum);
// nothing when the bytes are not one well-formed request with the right checksum.
std::optional<Request> ParseRequest(const std::string& frame);

// An answer frame with a right checksum (or a wrong one when badChecksum).
std::string AnswerFrame(uint8_t packetNo, uint8_t commNo, uint8_t error,
                        const std::vector<std::string>& fields, bool badChecksum = false);

// A serial line whose far end is a script: the test queues what the printer sends and reacts
// to what the link writes. A read that finds a silence mark, or nothing at all, advances the
// fake clock by the read time-out and returns no byte. The port is held by one open at a time: a
// second open fails with err::kAccessDenied until the first port is closed.
class ScriptedLine : public platform::SerialPorts {
public:
    explicit ScriptedLine(fakes::FakeClock& clock) : clock_(clock) {}

    platform::Result<std::unique_ptr<platform::SerialPort>> open(
        const std::string& devicePath) override;

    // Bytes the printer sends; they wait until the link reads them.
    void Send(const std::string& bytes);
    // One read that brings nothing.
    void Silence();

    // Called after every write with its bytes.
    std::function<void(const std::string&)> onWrite;

    // Every write, in order, and the request frames among them.
    std::vector<std::string> writes;
    std::vector<Request> Requests() const;

    // What the link did to the port.
    std::vector<std::string> openedPaths;
    std::optional<platform::SerialDcb> dcb;
    std::optional<platform::SerialTimeouts> timeouts;
    uint32_t queueIn = 0, queueOut = 0, eventMask = 0;

    // Faults.
    uint32_t openError = 0;
    bool refuseState = false;
    bool failWrites = false;

private:
    friend class ScriptedPort;
    fakes::FakeClock& clock_;
    // Each entry is bytes, or an empty string for a silence mark.
    std::deque<std::string> incoming_;
    platform::SerialDcb current_;
    platform::SerialTimeouts currentTimeouts_;
    bool portOpen_ = false;
};

}  // namespace nvbackup_test
