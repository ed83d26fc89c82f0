/*
 * Builds printer request frames from a command code and UTF-8 fields, and parses answer frames
 * back into the same public members, converting texts through code page 866. The constructor
 * resets the members and then sets the code. BuildFrame appends a request with a fresh packet
 * number to bytes. ParseFrame resets the members before it fills them. Both frame kinds use
 * ChecksumText, which skips the leading STX.
 */
#include "installer/device/zentor_command.h"

#include <random>

namespace {

const char* const kHexDigits = "0123456789ABCDEF";

std::string hexByte(uint8_t value) {
    // The high nibble comes first: 0xA7 gives 'A' (10) and then '7'.
    return {kHexDigits[value >> 4], kHexDigits[value & 0x0F]};
}

int hexValue(uint8_t c) {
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

// Two hex digits as a number; 0 when either is not a digit.
uint8_t hexPair(uint8_t high, uint8_t low) {
    const int h = hexValue(high);
    const int l = hexValue(low);
    // For example, '1' and 'C' give 1*16+12 = 28.
    return h < 0 || l < 0 ? 0 : static_cast<uint8_t>(h * 16 + l);
}

// Packet numbers only need to differ between consecutive requests, so one generator per thread,
// seeded once: reseeding from the clock would repeat numbers for commands made in the same tick.
uint8_t nextPacketId() {
    thread_local std::mt19937 generator{std::random_device{}()};
    // 0..93 plus 33 spans 33..126 (0x21..0x7E), so the packet number is always a printable ASCII
    // byte.
    return static_cast<uint8_t>(std::uniform_int_distribution<int>(0, 93)(generator) + 33);
}

}  // namespace

ZentorCommand::ZentorCommand(platform::Text& encoding, uint8_t code, std::string linkPassword)
    : encoding_(encoding), linkPassword_(std::move(linkPassword)) {
    // Reset zeroes commandCode, so the code can only be set after it.
    Reset();
    commandCode = code;
}

void ZentorCommand::Reset() {
    bytes.clear();
    fields.clear();
    commandCode = 0;
    packetId = 0;
    errorCode = 0;
    password.clear();
}

void ZentorCommand::AddField(const std::string& text) {
    fields.push_back(text);
}

std::string ZentorCommand::Field(size_t index) const {
    return index < fields.size() ? fields[index] : std::string();
}

std::vector<uint8_t> ZentorCommand::BuildFrame() {
    password = linkPassword_;
    packetId = nextPacketId();
    // bytes may already hold earlier frames. start marks where this frame begins, so a failure
    // drops only this frame and the checksum covers only this frame.
    const size_t start = bytes.size();
    bytes.push_back(frame::kStx);
    const auto pass = encoding_.fromUtf8(password, platform::CodePage::Oem866);
    if (!pass) {
        bytes.resize(start);
        return {};
    }
    bytes.insert(bytes.end(), pass->begin(), pass->end());
    bytes.push_back(packetId);
    const std::string code = hexByte(commandCode);
    bytes.insert(bytes.end(), code.begin(), code.end());
    for (const auto& field : fields) {
        // A field that cannot be converted must not go out empty: no frame at all.
        const auto encoded = encoding_.fromUtf8(field, platform::CodePage::Oem866);
        if (!encoded) {
            bytes.resize(start);
            return {};
        }
        bytes.insert(bytes.end(), encoded->begin(), encoded->end());
        bytes.push_back(frame::kFs);
    }
    bytes.push_back(frame::kEtx);
    // The checksum starts at this frame's STX, which ChecksumText skips, and runs through ETX.
    const std::string sum = ChecksumText(bytes.data() + start, bytes.size() - start);
    bytes.insert(bytes.end(), sum.begin(), sum.end());
    return bytes;
}

bool ZentorCommand::ParseFrame(const std::vector<uint8_t>& frame) {
    Reset();
    // The smallest answer is 9 bytes: STX, packet number, two code digits, two error digits, ETX
    // and two checksum digits.
    if (frame.size() < 9) {
        return false;
    }
    packetId = frame[1];
    commandCode = hexPair(frame[2], frame[3]);
    errorCode = hexPair(frame[4], frame[5]);
    // Only bytes that end in FS become fields, so ETX and the checksum after the last FS are never
    // taken as one.
    size_t fieldStart = 6;
    for (size_t i = 6; i < frame.size(); ++i) {
        if (frame[i] == frame::kFs) {
            const std::string raw(frame.begin() + static_cast<std::ptrdiff_t>(fieldStart),
                                  frame.begin() + static_cast<std::ptrdiff_t>(i));
            auto field = encoding_.toUtf8(raw, platform::CodePage::Oem866);
            if (!field) {
                return false;
            }
            fields.push_back(std::move(*field));
            fieldStart = i + 1;
        }
    }
    // The range starts at index 0, whose STX is skipped, and ends at ETX, before the two checksum
    // digits.
    const std::string expected = ChecksumText(frame.data(), frame.size() - 2);
    return frame[frame.size() - 2] == static_cast<uint8_t>(expected[0]) &&
           frame[frame.size() - 1] == static_cast<uint8_t>(expected[1]);
}

std::string ZentorCommand::ChecksumText(const uint8_t* data, size_t count) {
    uint8_t sum = 0;
    for (size_t i = 1; i < count; ++i) {
        sum ^= data[i];
    }
    return hexByte(sum);
}
