/*
 * Helpers for the zip tests: a temporary folder removed with its contents on destruction, and
 * shell command running and quoting. It also reads and writes whole files and snapshots a folder
 * tree. Repeatable pseudo-random text and bytes come from one xorshift generator, and
 * little-endian 16- and 32-bit accessors patch archive headers in place.
 */
#include "tests/unit/zip/zip_test_support.h"

#include <stdio.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace ziptest {

namespace fs = std::filesystem;

TempFolder::TempFolder() {
    std::string pattern = (fs::temp_directory_path() / "velmora-zip-XXXXXX").string();
    // mkdtemp fills in the trailing XXXXXX inside the buffer itself and creates the folder, so the
    // edited pattern becomes the path.
    if (mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("mkdtemp failed");
    }
    path_ = pattern;
}

TempFolder::~TempFolder() {
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    fs::remove_all(path_, ec);
}

bool haveTool(const std::string& name) {
    return run("command -v " + name + " >/dev/null 2>&1") == 0;
}

int run(const std::string& command, std::string* output) {
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return -1;
    }
    char buffer[4096];
    size_t n;
    // Output is read fully before pclose, and it is dropped when output is null.
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) {
        if (output != nullptr) {
            output->append(buffer, n);
        }
    }
    const int status = pclose(pipe);
    // A child ended by a signal gives -1, the same as a failed popen.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string quoteForShell(const std::string& text) {
    // Each embedded quote becomes '\'' (close, escaped quote, reopen), so it's turns into
    // 'it'\''s'.
    std::string quoted = "'";
    for (char c : text) {
        if (c == '\'') {
            quoted += "'\\''";
        } else {
            quoted += c;
        }
    }
    return quoted + "'";
}

std::string readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void writeBytes(const std::string& path, const std::string& bytes) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::map<std::string, std::string> readTree(const std::string& folder) {
    std::map<std::string, std::string> tree;
    for (const auto& item : fs::recursive_directory_iterator(folder)) {
        if (item.is_regular_file()) {
            // Keys use '/' on every platform, and folders, even empty ones, get no key.
            tree[fs::relative(item.path(), folder).generic_string()] =
                readBytes(item.path().string());
        }
    }
    return tree;
}

namespace {

uint32_t next(uint32_t& state) {
    // xorshift32: fast, repeatable, and good enough to defeat deflate.
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
}

}  // namespace

std::string textLike(size_t size, uint32_t seed) {
    static const char* const kWords[] = {"printer", "port",  "bridge", "agent", "firmware",
                                         "status",  "ready", "line",   "speed", "frame",
                                         "answer",  "model", "error",  "retry", "COM"};
    // xorshift32 stays at zero forever from a zero state, so the low bit is forced on. Seeds 2 and
    // 3 therefore give the same sequence.
    uint32_t state = seed | 1;
    std::string text;
    // One pass adds at most 8 + 2 + 4 = 14 bytes ("firmware", CRLF, "999 "), which the 16 spare
    // bytes cover before resize cuts back, possibly mid-word.
    text.reserve(size + 16);
    while (text.size() < size) {
        const uint32_t r = next(state);
        text += kWords[r % std::size(kWords)];
        text += (r >> 8) % 7 == 0 ? "\r\n" : " ";
        if ((r >> 12) % 5 == 0) {
            text += std::to_string((r >> 16) % 1000) + " ";
        }
    }
    text.resize(size);
    return text;
}

std::string randomBytes(size_t size, uint32_t seed) {
    uint32_t state = seed | 1;
    std::string bytes(size, '\0');
    for (char& c : bytes) {
        c = static_cast<char>(next(state) >> 24);
    }
    return bytes;
}

void put16At(std::string& bytes, size_t at, uint16_t value) {
    // at() throws std::out_of_range for a field past the end instead of writing outside the
    // string.
    bytes.at(at) = static_cast<char>(value & 0xFF);
    bytes.at(at + 1) = static_cast<char>(value >> 8);
}

void put32At(std::string& bytes, size_t at, uint32_t value) {
    put16At(bytes, at, static_cast<uint16_t>(value & 0xFFFF));
    put16At(bytes, at + 2, static_cast<uint16_t>(value >> 16));
}

uint16_t get16At(const std::string& bytes, size_t at) {
    // Each char is cast to uint8_t first, so a high byte is not sign-extended into the upper bits.
    return static_cast<uint16_t>(static_cast<uint8_t>(bytes.at(at)) |
                                 static_cast<uint8_t>(bytes.at(at + 1)) << 8);
}

uint32_t get32At(const std::string& bytes, size_t at) {
    return get16At(bytes, at) | static_cast<uint32_t>(get16At(bytes, at + 2)) << 16;
}

}  // namespace ziptest
