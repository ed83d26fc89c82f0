#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "installer/device/package.h"
#include "platform/text.h"

// Control bytes of the printer's frame protocol.
namespace frame {
inline constexpr uint8_t kStx = 0x02;
inline constexpr uint8_t kEtx = 0x03;
inline constexpr uint8_t kEnq = 0x05;
inline constexpr uint8_t kAck = 0x06;
inline constexpr uint8_t kFs = 0x1C;
inline constexpr uint8_t kPppReady = 0x43;  // 'C': the PPP firmware variant answers ENQ so
}  // namespace frame

// One printer command: builds its request frame and parses the answer into itself. Texts are
// UTF-8 here and travel in code page 866 on the line.
//
// Request: STX, the four-character link password, packet number (0x21..0x7E), command as two hex
// digits, each field and FS, ETX, then two upper-case hex digits of the XOR of every byte after
// STX up to ETX.
// Answer: STX, packet number, command and error as two hex digits each, fields each ended by FS,
// ETX, checksum as above.
class ZentorCommand : public Package {
public:
    // linkPassword: the four printable ASCII characters BuildFrame writes into the request.
    ZentorCommand(platform::Text& encoding, uint8_t code, std::string linkPassword);

    // Empties the frame and the fields and zeroes every number and the password.
    void Reset();
    void AddField(const std::string& text);
    // The field at index, or the empty text past the end.
    std::string Field(size_t index) const;
    // Sets password to the link password, draws a new packet number and appends the request to
    // the frame bytes; returns a copy. Empty, with nothing appended, when a field cannot be
    // converted to code page 866.
    std::vector<uint8_t> BuildFrame();
    // Resets, then fills packetId, commandCode, errorCode and fields from an answer. True when the
    // frame has at least 9 bytes, its fields convert from code page 866 and its checksum matches
    // (upper-case digits only); the parsed values stay even when the checksum does not match.
    bool ParseFrame(const std::vector<uint8_t>& frame);

    // Two upper-case hex digits of the XOR of every byte of data but the first.
    static std::string ChecksumText(const uint8_t* data, size_t count);

    std::vector<std::string> fields;
    uint8_t commandCode = 0;
    uint8_t packetId = 0;
    uint8_t errorCode = 0;
    std::string password;

private:
    platform::Text& encoding_;
    std::string linkPassword_;
};
