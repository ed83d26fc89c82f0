// The jar manifest reader and the version numbers the installed-version check compares.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "installer/services/install_operations.h"
#include "installer/services/manifest_value.h"
#include "installer/services/version_number.h"

namespace {

// A value found must be the rest of a line of the manifest that starts with the key.
void checkValue(const std::string& manifest, const std::string& key) {
    const std::string value = manifestValue(manifest, key);
    if (value.empty()) {
        return;
    }
    const std::string line = key + value;
    if ((manifest.rfind(line, 0) != 0 && manifest.find("\n" + line) == std::string::npos) ||
        value.find('\n') != std::string::npos) {
        std::abort();
    }
    (void)versionNumber(value);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string manifest(reinterpret_cast<const char*>(data), size);
    checkValue(manifest, kBridgeJar.key);
    checkValue(manifest, kAgentJar.key);
    (void)versionNumber(manifest);
    return 0;
}
