/*
 * Builds and reads the printer protocol's frames. A request is STX, four password bytes, a packet
 * number byte, the command as two hex digits, fields each closed by FS, ETX and two hex checksum
 * digits. An answer has the same shape without the password, and with the error code as two hex
 * digits after the command. The checksum is the XOR of every byte after STX up to and including
 * ETX, written in hex. otherPacketId picks the packet numbers used for stale answers.
 */
#include "emulator/printer_frame.h"

#include <algorithm>

namespace emulator {
namespace {

std::string hex(uint8_t value, bool lowerCase = false) {
    const char* digits = lowerCase ? "0123456789abcdef" : "0123456789ABCDEF";
    // High nibble first: 0xA7 gives "A7", or "a7" in lower case.
    return {digits[value >> 4], digits[value & 0x0F]};
}

// XOR of every byte after the STX, up to the end of text.
uint8_t xorAfterStx(const std::string& text) {
    uint8_t sum = 0;
    // Starting at 1 leaves out the byte at position 0, the STX.
    for (size_t i = 1; i < text.size(); ++i) {
        sum ^= static_cast<uint8_t>(text[i]);
    }
    return sum;
}

std::string withChecksum(std::string body, ChecksumStyle style) {
    uint8_t sum = xorAfterStx(body);
    if (style == ChecksumStyle::Wrong) {
        // XOR with a non-zero constant always changes the sum, so a Wrong checksum never matches
        // the body.
        sum ^= 0x5A;
    }
    return body + hex(sum, style == ChecksumStyle::LowerCase);
}

}  // namespace

int hexDigit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    return -1;
}

std::string hexText(std::string_view bytes) {
    std::string text;
    text.reserve(bytes.size() * 2);
    for (char c : bytes) {
        text += hex(static_cast<uint8_t>(c));
    }
    return text;
}

uint8_t otherPacketId(uint8_t id, unsigned step) {
    constexpr int kFirst = 0x21;
    constexpr int kCount = 0x7E - kFirst + 1;
    // A step of 0 counts as 1, and steps wrap over 1 to 93, so the shift is never a multiple of
    // the 94 numbers and the result differs from any id in range. Example: id 0x7E with step 1
    // gives index (0x5D + 1) % 94 = 0, that is 0x21.
    const int shift = static_cast<int>((std::max(step, 1u) - 1) % (kCount - 1)) + 1;
    // The added kCount keeps the index non-negative for an id below 0x21, so the result always
    // lies in 0x21 to 0x7E.
    const int index = ((id - kFirst + shift) % kCount + kCount) % kCount;
    return static_cast<uint8_t>(kFirst + index);
}

std::optional<RequestFrame> parseRequest(const std::string& frame) {
    // STX, four password bytes, packet number, two command digits, ETX, two checksum digits.
    if (frame.size() < 11 || static_cast<uint8_t>(frame[0]) != kStx) {
        return std::nullopt;
    }
    // The ETX must sit third from the end, just before the two checksum digits.
    const size_t etx = frame.size() - 3;
    if (static_cast<uint8_t>(frame[etx]) != kEtx) {
        return std::nullopt;
    }
    const int high = hexDigit(frame[6]);
    const int low = hexDigit(frame[7]);
    if (high < 0 || low < 0) {
        return std::nullopt;
    }
    RequestFrame request;
    request.password = frame.substr(1, 4);
    request.packetId = static_cast<uint8_t>(frame[5]);
    request.command = static_cast<uint8_t>(high * 16 + low);
    size_t start = 8;
    // Only text closed by FS becomes a field; bytes between the last FS and the ETX are not kept.
    for (size_t i = 8; i < etx; ++i) {
        if (static_cast<uint8_t>(frame[i]) == kFs) {
            request.fields.push_back(frame.substr(start, i - start));
            start = i + 1;
        }
    }
    const int sumHigh = hexDigit(frame[etx + 1]);
    const int sumLow = hexDigit(frame[etx + 2]);
    // A bad or mismatched checksum does not drop the frame: it is still returned, with checksumOk
    // false. The sum covers the bytes after STX through the ETX.
    request.checksumOk = sumHigh >= 0 && sumLow >= 0 &&
                         (sumHigh * 16 + sumLow) == xorAfterStx(frame.substr(0, etx + 1));
    return request;
}

std::string buildAnswer(uint8_t packetId, uint8_t command, uint8_t error,
                        const std::vector<std::string>& fields, ChecksumStyle style) {
    // Every field, the last included, is followed by FS, as in requests.
    std::string body(1, static_cast<char>(kStx));
    body += static_cast<char>(packetId);
    body += hex(command) + hex(error);
    for (const auto& field : fields) {
        body += field;
        body += static_cast<char>(kFs);
    }
    body += static_cast<char>(kEtx);
    return withChecksum(std::move(body), style);
}

std::string buildRequest(uint8_t packetId, uint8_t command, const std::vector<std::string>& fields,
                         const std::string& password) {
    std::string body(1, static_cast<char>(kStx));
    body += password;
    body += static_cast<char>(packetId);
    body += hex(command);
    for (const auto& field : fields) {
        body += field;
        body += static_cast<char>(kFs);
    }
    body += static_cast<char>(kEtx);
    return withChecksum(std::move(body), ChecksumStyle::Correct);
}

}  // namespace emulator
