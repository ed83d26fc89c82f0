/*
 * Chooses the link password: a configured value is kept only when it passes the checks, otherwise
 * the default is used.
 */
#include "nvbackup/link_password.h"

#include <algorithm>
#include <cstdlib>

namespace nvbackup {

std::string LinkPassword(const std::optional<std::string>& configured) {
    // Space through tilde only, so any control byte or non-ASCII byte rejects the value.
    const auto printable = [](unsigned char c) { return c >= 0x20 && c <= 0x7E; };
    if (!configured || configured->size() != 4 ||
        !std::all_of(configured->begin(), configured->end(), printable)) {
        return kDefaultLinkPassword;
    }
    return *configured;
}

std::string LinkPasswordFromEnvironment() {
    // Only ASCII values are taken, so the narrow environment is enough.
    const char* value = std::getenv("VELMORA_LINK_PASSWORD");
    return LinkPassword(value ? std::optional<std::string>(value) : std::nullopt);
}

}  // namespace nvbackup
