/*
 * Converts text between UTF-8 and the OEM or configured ANSI code page with iconv. PosixText maps
 * each CodePage to an iconv charset name and reads the ANSI one from the environment once, in the
 * constructor. Both directions return UTF-8 or empty input as it is before calling convert.
 */
#include "platform/posix/posix_text.h"

#include <iconv.h>

#include <cerrno>
#include <cstdlib>

namespace platform {

namespace {

// Converts with iconv; a byte or character with no mapping becomes '?' and conversion goes on.
// A character set iconv does not know fails the conversion.
Result<std::string> convert(std::string_view input, const std::string& from,
                            const std::string& to) {
    iconv_t cd = iconv_open(to.c_str(), from.c_str());
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        return failure(err::kInvalidParameter);
    }
    std::string out;
    // Starts with four output bytes per input byte plus slack. E2BIG below doubles the buffer and
    // keeps what was already written.
    out.resize(input.size() * 4 + 16);
    char* in = const_cast<char*>(input.data());
    size_t inLeft = input.size();
    char* outPtr = out.data();
    size_t outLeft = out.size();
    while (inLeft > 0) {
        // A return other than -1 means all input was consumed.
        if (iconv(cd, &in, &inLeft, &outPtr, &outLeft) != static_cast<size_t>(-1)) {
            break;
        }
        if (errno == E2BIG) {
            const size_t used = static_cast<size_t>(outPtr - out.data());
            out.resize(out.size() * 2);
            outPtr = out.data() + used;
            outLeft = out.size() - used;
            continue;
        }
        // EILSEQ or EINVAL: skip one input unit (a whole UTF-8 sequence where it is one).
        size_t skip = 1;
        if (from == "UTF-8") {
            const unsigned char lead = static_cast<unsigned char>(*in);
            // Example: lead byte 0xE2 gives 3, and a stray continuation byte (0x80–0xBF) gives 1.
            // The clamp below never skips past the end of the input.
            skip = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
            if (skip > inLeft) {
                skip = inLeft;
            }
        }
        in += skip;
        inLeft -= skip;
        // Grows the buffer when there is no room left for the '?'.
        if (outLeft == 0) {
            const size_t used = static_cast<size_t>(outPtr - out.data());
            out.resize(out.size() * 2);
            outPtr = out.data() + used;
            outLeft = out.size() - used;
        }
        *outPtr++ = '?';
        --outLeft;
    }
    // Shrinks to the bytes actually written.
    out.resize(static_cast<size_t>(outPtr - out.data()));
    iconv_close(cd);
    return out;
}

}  // namespace

PosixText::PosixText() {
    const char* ansi = std::getenv("VELMORA_ANSI_CODEPAGE");
    // Unset or empty means 1251. 65001 becomes UTF-8, and any other number becomes CP plus that
    // number, e.g. 1252 → CP1252.
    const std::string number = ansi && *ansi ? ansi : "1251";
    ansi_ = number == "65001" ? "UTF-8" : "CP" + number;
}

// Utf8 breaks out of the switch and returns UTF-8 after it, so every enum value yields a name.
std::string PosixText::charset(CodePage page) const {
    switch (page) {
        case CodePage::Oem866:
            return "CP866";
        case CodePage::Ansi:
            return ansi_;
        case CodePage::Utf8:
            break;
    }
    return "UTF-8";
}

Result<std::string> PosixText::fromUtf8(std::string_view utf8, CodePage to) {
    if (to == CodePage::Utf8 || utf8.empty()) {
        return std::string(utf8);
    }
    return convert(utf8, "UTF-8", charset(to));
}

Result<std::string> PosixText::toUtf8(std::string_view bytes, CodePage from) {
    if (from == CodePage::Utf8 || bytes.empty()) {
        return std::string(bytes);
    }
    return convert(bytes, charset(from), "UTF-8");
}

}  // namespace platform
