/*
 * Answers the System queries from POSIX calls and the environment: memory from sysconf, folders
 * from environment variables and getcwd, random GUID text, and the last errno as a Windows code.
 */
#include "platform/posix/posix_system.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <random>

#include "platform/posix/posix_files.h"

namespace platform {

uint64_t PosixSystem::totalPhysicalMemory() {
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long size = sysconf(_SC_PAGE_SIZE);
    // If either sysconf value is unknown (-1 or 0), the result is 0 rather than a meaningless
    // product.
    return pages > 0 && size > 0 ? static_cast<uint64_t>(pages) * static_cast<uint64_t>(size) : 0;
}

std::string PosixSystem::appDataFolder() {
    if (const char* config = std::getenv("XDG_CONFIG_HOME"); config && *config) {
        return config;
    }
    const char* home = std::getenv("HOME");
    // A non-empty XDG_CONFIG_HOME wins. Otherwise $HOME/.config is used, with /tmp in place of an
    // unset HOME.
    return std::string(home ? home : "/tmp") + "/.config";
}

std::string PosixSystem::currentDirectory() {
    std::string buffer(4096, '\0');
    // A path longer than the 4096-byte buffer makes getcwd fail, giving an empty string.
    if (::getcwd(buffer.data(), buffer.size()) == nullptr) {
        return {};
    }
    // Trims at the terminating NUL that getcwd wrote.
    buffer.resize(buffer.find('\0'));
    return buffer;
}

std::string PosixSystem::newGuid() {
    std::random_device device;
    std::mt19937_64 engine((static_cast<uint64_t>(device()) << 32) ^ device());
    uint8_t b[16];
    for (auto& byte : b) {
        byte = static_cast<uint8_t>(engine());
    }
    // Sets the version nibble to 4 and the top variant bits to 10, the layout of a random UUID;
    // the text is upper-case hex in braces.
    b[6] = static_cast<uint8_t>((b[6] & 0x0F) | 0x40);
    b[8] = static_cast<uint8_t>((b[8] & 0x3F) | 0x80);
    char text[40];
    std::snprintf(text, sizeof text,
                  "{%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X}", b[0],
                  b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13],
                  b[14], b[15]);
    return text;
}

uint32_t PosixSystem::lastError() {
    return windowsCodeFromErrno(errno);
}

}  // namespace platform
