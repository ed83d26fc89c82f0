/*
 * Clears a folder of entries Windows could load into a program started there. Entries are picked
 * by their name's ending alone; each such file stays only if checkInstalledProgram confirms it as
 * the member that ownerOf names.
 */
#include "installer/services/foreign_code.h"

#include <array>

#include "installer/services/installed_program.h"

namespace {

std::string lowerAscii(std::string_view text) {
    std::string lower(text);
    for (char& c : lower) {
        // Lowers only ASCII A–Z, so ".DLL" matches ".dll"; every other byte is left as it is.
        c = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    }
    return lower;
}

}  // namespace

bool mayBeLoadedAsCode(std::string_view name) {
    static constexpr std::array<std::string_view, 11> kEndings = {
        ".dll", ".drv", ".ocx",   ".cpl",      ".exe",   ".sys",
        ".ax",  ".acm", ".local", ".manifest", ".config"};
    const std::string lower = lowerAscii(name);
    for (std::string_view ending : kEndings) {
        // Matches on the whole lowered name, so "Tool.EXE.config" is caught by ".config".
        if (lower.ends_with(ending)) {
            return true;
        }
    }
    return false;
}

platform::Result<std::vector<std::string>> removeForeignCode(
    const platform::Platform& platform, const std::string& folder,
    const std::function<PackageMember(const std::string& name)>& ownerOf) {
    auto& files = platform.files();
    auto entries = files.list(folder);
    if (!entries) {
        return entries.status();
    }
    std::vector<std::string> removed;
    for (const auto& entry : *entries) {
        if (!mayBeLoadedAsCode(entry.name)) {
            continue;
        }
        const std::string path = platform::joinPath(folder, entry.name);
        // A directory with such an ending is removed as a whole tree, with no package check.
        if (!entry.isDirectory) {
            const PackageMember owner = ownerOf(entry.name);
            if (checkInstalledProgram(platform, path, true, owner.package, owner.member)
                    .trusted()) {
                continue;
            }
        }
        if (auto gone = entry.isDirectory ? files.removeTree(path) : files.removeFile(path);
            !gone) {
            // Stops at the first failure, so the paths already removed are not returned.
            return gone;
        }
        removed.push_back(path);
    }
    return removed;
}
