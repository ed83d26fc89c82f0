// The bridge service's folder from a registered "ImagePath": the folder, when there is one, is a
// usable Windows path taken from the front of the value.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "installer/services/service_folder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string imagePath(reinterpret_cast<const char*>(data), size);
    const auto folder = serviceFolderOf(imagePath);
    if (!folder) {
        return 0;
    }
    const std::string& f = *folder;
    const bool driveRoot = f.size() == 3 && f[1] == ':' && f[2] == '\\';
    if (f.empty() || f.size() >= 260 || (f.back() == '\\' && !driveRoot)) {
        std::abort();
    }
    // The folder is the value's own beginning (a drive root adds back its separator).
    if (imagePath.compare(0, f.size(), f) != 0) {
        std::abort();
    }
    for (unsigned char c : f) {
        if (c < 0x20 || c == '"' || c == '<' || c == '>' || c == '|' || c == '?' || c == '*' ||
            c == '/') {
            std::abort();
        }
    }
    return 0;
}
