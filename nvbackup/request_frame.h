#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/text.h"

namespace nvbackup {

// A field's bytes on the line: the text in the ANSI code page with 0xA6, 0xA4, 0xA7 and 0xAC
// standing for 0x01, STX, ETX and FS, converted to the OEM code page when oemConvert is set,
// and every 0x01 then written as 0xDD. So ANSI 0xAC travels as FS and 0xA6 as 0xDD. A failed
// conversion gives its error: the field must not go out empty.
platform::Result<std::string> EncodeField(std::string_view utf8, platform::Text& text,
                                          bool oemConvert);

// STX, password, packet number, command number as two upper-case hexadecimal digits, each
// field followed by FS, ETX, and the XOR of everything between STX and ETX (ETX included) as
// two upper-case hexadecimal digits.
std::string BuildRequest(std::string_view password, uint8_t packetNo, uint8_t commNo,
                         const std::vector<std::string>& encodedFields);

}  // namespace nvbackup
