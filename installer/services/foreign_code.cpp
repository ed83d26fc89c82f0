#include "installer/services/foreign_code.h"

#include <array>
#include <map>

#include "installer/context/shipped_file.h"
#include "platform/zip/zip_reader.h"

namespace {

std::string lowerAscii(std::string_view text) {
    std::string lower(text);
    for (char& c : lower) {
        c = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    }
    return lower;
}

// Whether entry's bytes are those of owner in the program's own payload; packages are read once.
class OwnBytes {
public:
    explicit OwnBytes(const platform::Platform& platform) : platform_(platform) {}

    platform::Result<bool> matches(const std::string& path, const PackageMember& owner) {
        auto it = archives_.find(owner.package);
        if (it == archives_.end()) {
            auto packed = readOwnPayload(platform_, owner.package);
            if (!packed) {
                return platform::failure(platform::err::kFileNotFound);
            }
            auto archive = platform::zip::ZipReader::open(std::move(*packed));
            if (!archive) {
                return platform::failure(platform::err::kInvalidData);
            }
            it = archives_.emplace(owner.package, std::move(*archive)).first;
        }
        auto own = it->second.read(owner.member);
        if (!own) {
            return false;
        }
        auto bytes = platform_.files().readFile(path);
        if (!bytes) {
            return bytes.status();
        }
        return *bytes == *own;
    }

private:
    const platform::Platform& platform_;
    std::map<std::string_view, platform::zip::ZipReader> archives_;
};

}  // namespace

bool mayBeLoadedAsCode(std::string_view name) {
    static constexpr std::array<std::string_view, 11> kEndings = {
        ".dll", ".drv", ".ocx",   ".cpl",      ".exe",   ".sys",
        ".ax",  ".acm", ".local", ".manifest", ".config"};
    const std::string lower = lowerAscii(name);
    for (std::string_view ending : kEndings) {
        if (lower.ends_with(ending)) {
            return true;
        }
    }
    return false;
}

platform::Result<std::vector<std::string>> removeForeignCode(
    const platform::Platform& platform, const std::string& folder,
    const std::function<std::optional<PackageMember>(const std::string& name)>& ownerOf) {
    auto& files = platform.files();
    auto entries = files.list(folder);
    if (!entries) {
        return entries.status();
    }
    OwnBytes own(platform);
    std::vector<std::string> removed;
    for (const auto& entry : *entries) {
        if (!mayBeLoadedAsCode(entry.name)) {
            continue;
        }
        const std::string path = platform::joinPath(folder, entry.name);
        if (const auto owner = ownerOf(entry.name); owner && !entry.isDirectory) {
            auto same = own.matches(path, *owner);
            if (!same) {
                return same.status();
            }
            if (*same) {
                continue;
            }
        }
        if (auto gone = entry.isDirectory ? files.removeTree(path) : files.removeFile(path);
            !gone) {
            return gone;
        }
        removed.push_back(path);
    }
    return removed;
}
