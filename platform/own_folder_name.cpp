/*
 * Accepts only a single plain entry name: not empty, not "." or "..", not ending in a dot or
 * space, and without separators, colons or control characters.
 */
#include "platform/files.h"

namespace platform {

bool isOwnFolderEntryName(std::string_view name) {
    if (name.empty() || name == "." || name == ".." || name.back() == '.' || name.back() == ' ') {
        return false;
    }
    for (char c : name) {
        if (c == '\\' || c == '/' || c == ':' || static_cast<unsigned char>(c) < 0x20) {
            return false;
        }
    }
    return true;
}

}  // namespace platform
