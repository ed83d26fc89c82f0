#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The printer's side of the frame protocol, written apart from the installer's so that each
// checks the other. Field texts here are raw code page 866 bytes.
namespace emulator {

inline constexpr uint8_t kStx = 0x02;
inline constexpr uint8_t kEtx = 0x03;
inline constexpr uint8_t kEnq = 0x05;
inline constexpr uint8_t kAck = 0x06;
inline constexpr uint8_t kFs = 0x1C;

struct RequestFrame {
    uint8_t packetId = 0;
    uint8_t command = 0;
    std::string password;
    std::vector<std::string> fields;
    bool checksumOk = false;
};

// How the checksum of an answer is written.
enum class ChecksumStyle { Correct, LowerCase, Wrong };

// A complete request frame from STX to the last checksum digit; none when it is too short or
// its command digits are not hexadecimal.
std::optional<RequestFrame> parseRequest(const std::string& frame);

std::string buildAnswer(uint8_t packetId, uint8_t command, uint8_t error,
                        const std::vector<std::string>& fields,
                        ChecksumStyle style = ChecksumStyle::Correct);

// The value of one hexadecimal digit of either case; -1 for any other character.
int hexDigit(char c);

// The bytes as upper-case hexadecimal text, two digits each.
std::string hexText(std::string_view bytes);

// A packet number other than id, step places (1 to 93) further on in the printable range 0x21 to
// 0x7E: the number of an answer to some earlier request.
uint8_t otherPacketId(uint8_t id, unsigned step = 1);

// A request as the installer builds it; for tests that talk to the printer directly.
std::string buildRequest(uint8_t packetId, uint8_t command, const std::vector<std::string>& fields,
                         const std::string& password = "WQJX");

}  // namespace emulator
