#pragma once

#include <string>
#include <vector>

#include "tests/fakes/fake_files.h"

namespace testsupport {

// The entries of the installer's log at path in fake files, without their "hh:nn:ss: " stamps;
// none when there is no such file.
inline std::vector<std::string> logEntries(const fakes::FakeFiles& files, const std::string& path) {
    const std::string content = files.content(path).value_or("");
    std::vector<std::string> entries;
    for (size_t start = 0; start < content.size();) {
        size_t end = content.find("\r\n", start);
        if (end == std::string::npos) {
            end = content.size();
        }
        const std::string line = content.substr(start, end - start);
        entries.push_back(line.size() >= 10 ? line.substr(10) : line);
        start = end + 2;
    }
    return entries;
}

}  // namespace testsupport
