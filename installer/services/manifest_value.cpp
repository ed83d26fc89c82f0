#include "installer/services/manifest_value.h"

std::string manifestValue(const std::string& manifest, const std::string& key) {
    for (size_t start = 0; start < manifest.size();) {
        size_t end = manifest.find('\n', start);
        if (end == std::string::npos) {
            end = manifest.size();
        }
        const std::string_view line(manifest.data() + start, end - start);
        // Moves past the line feed; a last line without one ends at the text's end, which also
        // stops the loop.
        start = end + 1;
        // Key "Version:" and line "Version: 1.2\r" give " 1.2\r".
        if (!line.empty() && line.substr(0, key.size()) == key) {
            return std::string(line.substr(key.size()));
        }
    }
    return {};
}
