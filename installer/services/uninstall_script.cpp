/*
 * Rewrites a script line by line. Each line whose text, once spaces, tabs and carriage returns
 * around it are trimmed, equals "pause" is replaced by the given command. Every other line is
 * copied byte for byte, so the result differs only in those lines.
 */
#include "installer/services/uninstall_script.h"

#include <string_view>

namespace {

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r';
}

// The line without the blanks around it (the carriage return of a CRLF line counts as one).
std::string_view trimmed(std::string_view line) {
    while (!line.empty() && isBlank(line.front())) {
        line.remove_prefix(1);
    }
    while (!line.empty() && isBlank(line.back())) {
        line.remove_suffix(1);
    }
    return line;
}

}  // namespace

std::string uninstallScriptWithoutPauses(const std::string& script,
                                         const std::string& timeoutCommand) {
    std::string result;
    size_t start = 0;
    while (start < script.size()) {
        const size_t feed = script.find('\n', start);
        const size_t end = feed == std::string::npos ? script.size() : feed;
        const size_t next = feed == std::string::npos ? script.size() : feed + 1;
        const std::string_view line(script.data() + start, end - start);
        if (trimmed(line) == "pause") {
            result += timeoutCommand;
            // Trimming dropped the CR of a CRLF line, so it is put back here; the LF, when there
            // is one, is appended from end to next.
            if (!line.empty() && line.back() == '\r') {
                result += '\r';
            }
            result.append(script, end, next - end);
        } else {
            result.append(script, start, next - start);
        }
        start = next;
    }
    return result;
}
