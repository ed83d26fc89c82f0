#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace nvbackup {

// One answer as read off the line, split into its parts.
struct AnswerFrame {
    bool isAck = false;  // a lone ACK: command 0, packet 0x20, error 0
    bool checksumOk = true;
    uint8_t packetNo = 0;
    uint8_t commNo = 0;
    uint8_t errorCode = 0;
    std::vector<std::string> fields;  // raw bytes of each field
};

// Splits an answer. False for a malformed one: fewer than 9 bytes (a lone ACK aside), STX or
// ETX missing or in the wrong order, fewer than two checksum bytes, or command or error number
// not hexadecimal. A wrong checksum is well formed: checksumOk is false, errorCode 255 and
// nothing else is filled. Every FS ends a field; bytes after the last FS make one more field
// when there are any.
bool ParseAnswer(std::string_view answer, AnswerFrame& frame);

}  // namespace nvbackup
