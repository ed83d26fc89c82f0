#include "platform/zip/zip_names.h"

#include <array>
#include <cstdint>
#include <string>

namespace platform::zip {

namespace {

// Unicode code points of the CP437 bytes 0x80..0xFF.
constexpr std::array<uint16_t, 128> kCp437High = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF,
    0x00EE, 0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA,
    0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557,
    0x255D, 0x255C, 0x255B, 0x2510, 0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559,
    0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4,
    0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

void appendUtf8(std::string& out, uint16_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

bool isSeparator(char c) {
    return c == '/' || c == '\\';
}

// Windows drops trailing dots and blanks from path parts, so ". ." or "... " could end up
// meaning the parent folder; a part made only of them is never a real name.
bool onlyDotsAndBlanks(std::string_view part) {
    return part.find_first_not_of(". ") == std::string_view::npos;
}

char asciiUpper(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// Windows opens a device, not a file, for a part whose name before the first dot (trailing
// blanks dropped) is one of its device names, in any letter case and in any folder: "Setup/COM1"
// or "nul.txt" would write to a serial port or nowhere. The superscript digits after COM and LPT
// (UTF-8 of U+00B9, U+00B2, U+00B3) name devices too.
bool isDeviceName(std::string_view part) {
    std::string base(part.substr(0, part.find('.')));
    while (!base.empty() && base.back() == ' ') {
        base.pop_back();
    }
    for (char& c : base) {
        c = asciiUpper(c);
    }
    for (const char* device : {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"}) {
        if (base == device) {
            return true;
        }
    }
    if (base.rfind("COM", 0) != 0 && base.rfind("LPT", 0) != 0) {
        return false;
    }
    const std::string_view number = std::string_view(base).substr(3);
    return (number.size() == 1 && number[0] >= '1' && number[0] <= '9') || number == "\xC2\xB9" ||
           number == "\xC2\xB2" || number == "\xC2\xB3";
}

}  // namespace

std::string cp437ToUtf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (char c : bytes) {
        const auto b = static_cast<uint8_t>(c);
        if (b < 0x80) {
            out += c;
        } else {
            appendUtf8(out, kCp437High[b - 0x80]);
        }
    }
    return out;
}

bool isFolderName(std::string_view name) {
    return !name.empty() && isSeparator(name.back());
}

ZipResult<std::vector<std::string>> relativeEntryPath(std::string_view name) {
    const std::string quotedName = quoted(name);
    if (name.find('\0') != std::string_view::npos) {
        return damaged("entry name with a NUL byte: " + quotedName);
    }
    if (!name.empty() && isSeparator(name.front())) {
        return zipFailure(err::kAccessDenied, "entry with an absolute path: " + quotedName);
    }
    if (name.find(':') != std::string_view::npos) {
        return zipFailure(err::kAccessDenied,
                          "entry with a drive letter or stream name: " + quotedName);
    }
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= name.size()) {
        size_t end = start;
        while (end < name.size() && !isSeparator(name[end])) {
            ++end;
        }
        const std::string_view part = name.substr(start, end - start);
        if (!part.empty() && part != ".") {
            if (onlyDotsAndBlanks(part)) {
                return zipFailure(err::kAccessDenied,
                                  "entry climbing out of the target folder: " + quotedName);
            }
            if (isDeviceName(part)) {
                return zipFailure(err::kAccessDenied,
                                  "entry named after a Windows device: " + quotedName);
            }
            parts.emplace_back(part);
        }
        start = end + 1;
    }
    return parts;
}

}  // namespace platform::zip
