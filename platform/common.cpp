/*
 * Helpers shared by every backend: joining path parts, reading and building registry values as
 * little-endian bytes, and splitting a command line the way CommandLineToArgvW does. None keeps
 * state.
 */
#include <cstring>

#include "platform/files.h"
#include "platform/registry.h"
#include "platform/system.h"

namespace platform {

// Leading separators of part are dropped, and a separator is added only when base is non-empty and
// does not already end in one. For example, "dir\\" and "/x" give "dir\\x", while an empty base
// and "/x" give "x".
std::string joinPath(std::string_view base, std::string_view part) {
    std::string joined(base);
    while (!part.empty() && (part.front() == '\\' || part.front() == '/')) {
        part.remove_prefix(1);
    }
    if (!joined.empty() && joined.back() != '\\' && joined.back() != '/') {
        joined += kPathSeparator;
    }
    joined += part;
    return joined;
}

// The text is cut at the first zero byte, so a stored terminator and anything after it are
// dropped.
std::string RegValue::text() const {
    std::string s(data.begin(), data.end());
    auto zero = s.find('\0');
    if (zero != std::string::npos) {
        s.resize(zero);
    }
    return s;
}

// The value is read little-endian from at most the first four bytes, and shorter data leaves the
// high bytes zero: {0x01, 0x02} gives 0x0201.
uint32_t RegValue::dword() const {
    uint32_t v = 0;
    for (size_t i = 0; i < 4 && i < data.size(); ++i) {
        v |= static_cast<uint32_t>(data[i]) << (8 * i);
    }
    return v;
}

// No terminating zero is stored; text() reads such data whole.
RegValue makeStringValue(std::string name, const std::string& text) {
    RegValue v;
    v.name = std::move(name);
    v.type = RegType::String;
    v.data.assign(text.begin(), text.end());
    return v;
}

// The bytes are stored little-endian, so 0x12345678 becomes 78 56 34 12, which dword() reads back.
RegValue makeDwordValue(std::string name, uint32_t value) {
    RegValue v;
    v.name = std::move(name);
    v.type = RegType::Dword;
    for (int i = 0; i < 4; ++i) {
        v.data.push_back(static_cast<uint8_t>(value >> (8 * i)));
    }
    return v;
}

// CommandLineToArgvW: the program name ends at the first blank outside quotes and takes quotes
// literally otherwise; the other arguments follow the 2n/2n+1 backslash rules.
std::vector<std::string> splitCommandLine(const std::string& line) {
    std::vector<std::string> args;
    size_t i = 0;
    const size_t n = line.size();
    std::string first;
    // A quoted program name runs to the next quote, taking backslashes literally; an unclosed
    // quote takes the rest of the line.
    if (i < n && line[i] == '"') {
        ++i;
        while (i < n && line[i] != '"') {
            first += line[i++];
        }
        if (i < n) {
            ++i;
        }
    } else {
        while (i < n && line[i] != ' ' && line[i] != '\t') {
            first += line[i++];
        }
    }
    // The program name is always pushed, even when empty, so the result has at least one element.
    args.push_back(first);
    for (;;) {
        while (i < n && (line[i] == ' ' || line[i] == '\t')) {
            ++i;
        }
        if (i >= n) {
            break;
        }
        std::string arg;
        bool quoted = false;
        while (i < n) {
            char c = line[i];
            if (!quoted && (c == ' ' || c == '\t')) {
                break;
            }
            if (c == '\\') {
                size_t slashes = 0;
                while (i < n && line[i] == '\\') {
                    ++slashes;
                    ++i;
                }
                // Before a quote, 2n backslashes give n backslashes and leave the quote to toggle
                // quoting, while 2n+1 give n and a literal quote. For example, three backslashes
                // then a quote give one backslash and a quote.
                if (i < n && line[i] == '"') {
                    arg.append(slashes / 2, '\\');
                    if (slashes % 2 == 1) {
                        arg += '"';
                        ++i;
                    }
                } else {
                    arg.append(slashes, '\\');
                }
                continue;
            }
            if (c == '"') {
                // Inside quotes, "" is a literal quote that also ends the quoted part.
                if (quoted && i + 1 < n && line[i + 1] == '"') {
                    arg += '"';
                    quoted = false;
                    i += 2;
                    continue;
                }
                // A lone quote only toggles quoting and is not copied, so an argument of just ""
                // is pushed as an empty string.
                quoted = !quoted;
                ++i;
                continue;
            }
            arg += c;
            ++i;
        }
        args.push_back(arg);
    }
    return args;
}

}  // namespace platform
