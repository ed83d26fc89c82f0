#include "platform/zip/zip_extract.h"

#include <set>
#include <vector>

#include "platform/zip/zip_names.h"

namespace platform::zip {

namespace {

struct Planned {
    const ZipEntry* entry;
    std::string path;    // below the target
    std::string parent;  // the folder that must exist before the file is written
};

std::string joinParts(const std::string& base, const std::vector<std::string>& parts,
                      size_t count) {
    std::string path = base;
    for (size_t i = 0; i < count; ++i) {
        path = joinPath(path, parts[i]);
    }
    return path;
}

ZipStatus filesFailure(Status status, const std::string& what, const std::string& path) {
    return zipFailure(status.code(), "cannot " + what + " " + quoted(path) + " (error " +
                                         std::to_string(status.code()) + ")");
}

}  // namespace

ZipStatus extractAll(const ZipReader& archive, Files& files, const std::string& targetFolder) {
    std::vector<Planned> plan;
    plan.reserve(archive.entries().size());
    for (const ZipEntry& entry : archive.entries()) {
        ZipResult<std::vector<std::string>> parts = relativeEntryPath(entry.name);
        if (!parts) {
            return parts.error();
        }
        if (entry.isFolder()) {
            plan.push_back({&entry, joinParts(targetFolder, *parts, parts->size()), {}});
            continue;
        }
        if (parts->empty()) {
            return damaged("file entry without a name: " + quoted(entry.name));
        }
        ZipStatus sound = archive.checkEntry(entry);
        if (!sound) {
            return sound;
        }
        plan.push_back({&entry, joinParts(targetFolder, *parts, parts->size()),
                        joinParts(targetFolder, *parts, parts->size() - 1)});
    }

    // Folders made so far, so that a thousand files in one folder cost one call.
    std::set<std::string> made;
    auto makeFolder = [&](const std::string& folder) -> ZipStatus {
        if (made.count(folder) != 0) {
            return {};
        }
        Status created = files.createDirectories(folder);
        if (!created) {
            return filesFailure(created, "create folder", folder);
        }
        made.insert(folder);
        return {};
    };

    ZipStatus status = makeFolder(targetFolder);
    for (const Planned& item : plan) {
        if (!status) {
            break;
        }
        if (item.entry->isFolder()) {
            status = makeFolder(item.path);
            continue;
        }
        status = makeFolder(item.parent);
        if (!status) {
            break;
        }
        ZipResult<std::string> content = archive.read(*item.entry);
        if (!content) {
            return content.error();
        }
        Status written = files.writeFile(item.path, *content);
        if (!written) {
            return filesFailure(written, "write", item.path);
        }
    }
    return status;
}

}  // namespace platform::zip
