/*
 * Turns UTF-8 parameters into line bytes and wraps them into a checksummed request frame.
 * EncodeField runs once per field, and BuildRequest takes the fields already encoded, adding the
 * password, packet number and command.
 */
#include "nvbackup/request_frame.h"

#include "nvbackup/hex_text.h"
#include "nvbackup/link_bytes.h"

namespace nvbackup {
namespace {

// Stands for 0xA6 while the text passes the code page conversion, which has no place for it.
constexpr char kBrokenBarMark = 0x01;

}  // namespace

platform::Result<std::string> EncodeField(std::string_view utf8, platform::Text& text,
                                          bool oemConvert) {
    auto ansi = text.fromUtf8(utf8, platform::CodePage::Ansi);
    if (!ansi) {
        return ansi.status();
    }
    std::string bytes = std::move(*ansi);
    // The substitutions work on ANSI bytes before any OEM conversion, so they test the ANSI
    // values.
    for (char& c : bytes) {
        switch (static_cast<uint8_t>(c)) {
            case 0xA6:
                c = kBrokenBarMark;
                break;
            case 0xA4:
                c = static_cast<char>(STX);
                break;
            case 0xA7:
                c = static_cast<char>(ETX);
                break;
            case 0xAC:
                c = static_cast<char>(FS);
                break;
            default:
                break;
        }
    }
    if (oemConvert) {
        // The text goes back to UTF-8 and out again as code page 866, since the conversions shown
        // run only to and from UTF-8.
        auto utf8Again = text.toUtf8(bytes, platform::CodePage::Ansi);
        auto oem =
            utf8Again ? text.fromUtf8(*utf8Again, platform::CodePage::Oem866) : utf8Again.status();
        if (!oem) {
            return oem.status();
        }
        bytes = std::move(*oem);
    }
    // This runs whether or not oemConvert is set, so no 0x01 reaches the line; an 0x01 already in
    // the input also goes out as 0xDD.
    for (char& c : bytes) {
        if (c == kBrokenBarMark) {
            c = static_cast<char>(0xDD);
        }
    }
    return bytes;
}

std::string BuildRequest(std::string_view password, uint8_t packetNo, uint8_t commNo,
                         const std::vector<std::string>& encodedFields) {
    std::string body(password);
    body += static_cast<char>(packetNo);
    // The command number travels as text: 0x9C goes out as the two characters "9C".
    body += ToHexUpper(&commNo, 1);
    for (const auto& field : encodedFields) {
        body += field;
        body += static_cast<char>(FS);
    }
    body += static_cast<char>(ETX);
    std::string frame(1, static_cast<char>(STX));
    frame += body;
    // The checksum covers the password through ETX, but not the leading STX.
    frame += ChecksumText(body);
    return frame;
}

}  // namespace nvbackup
