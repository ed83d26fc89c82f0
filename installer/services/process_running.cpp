/*
 * Answers whether a process runs by comparing lowercase executable names from one process
 * snapshot.
 */
#include "installer/services/process_running.h"

#include <algorithm>

namespace {

std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) {
        // Only ASCII capitals are lowered; every other byte stays as it is.
        return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    });
    return text;
}

}  // namespace

bool processRunning(platform::Processes& processes, const std::string& name, bool exact) {
    std::string wanted = lower(name);
    // "Java" becomes "java.exe"; a name already containing ".exe" anywhere is left unchanged.
    if (exact && wanted.find(".exe") == std::string::npos) {
        wanted += ".exe";
    }
    auto list = processes.snapshot();
    if (!list) {
        return false;
    }
    for (const auto& process : list.value()) {
        const std::string exe = lower(process.exeName);
        if (exact ? exe == wanted : exe.find(wanted) != std::string::npos) {
            return true;
        }
    }
    return false;
}
