/*
 * Unpacks a ZipReader's entries to disk in two passes: plan checks every entry's name and headers
 * and keeps its path parts, and only when all pass does unpack walk them in archive order, making
 * folders and writing files through two callbacks. The two extractAll overloads differ only in
 * those callbacks: one joins path strings and calls Files, remembering folders it made; the other
 * opens each folder through its parent OwnFolder and keeps the handles in a map. Reading and
 * inflating happen in unpack, so content errors stop there at the failing entry.
 */
#include "platform/zip/zip_extract.h"

#include <map>
#include <memory>
#include <set>
#include <vector>

#include "platform/zip/zip_names.h"

namespace platform::zip {

namespace {

// An entry that passed the checks, with the parts of its path below the target.
struct Planned {
    // Points into archive.entries(), so the plan is valid only while that archive lives unchanged.
    const ZipEntry* entry;
    std::vector<std::string> parts;
};

// Every entry checked before anything is written (see extractAll).
ZipResult<std::vector<Planned>> plan(const ZipReader& archive) {
    std::vector<Planned> planned;
    planned.reserve(archive.entries().size());
    for (const ZipEntry& entry : archive.entries()) {
        ZipResult<std::vector<std::string>> parts = relativeEntryPath(entry.name);
        if (!parts) {
            return parts.error();
        }
        // Folder entries have no data to check; only files need a name part and a sound local
        // header.
        if (!entry.isFolder()) {
            // A file entry named "" or "." has no parts and would name the target folder itself.
            if (parts->empty()) {
                return damaged("file entry without a name: " + quoted(entry.name));
            }
            ZipStatus sound = archive.checkEntry(entry);
            if (!sound) {
                return sound;
            }
        }
        planned.push_back({&entry, std::move(*parts)});
    }
    return planned;
}

// Joins the first count parts onto base: with parts {"a","b","c"} and count 2 the result is
// joinPath(joinPath(base, "a"), "b").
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

// The folders of the entries' paths and the files' bytes, in archive order: makeFolder(parts,
// count) makes the folder of the first count parts, writeFile(parts, bytes) the file.
template <class MakeFolder, class WriteFile>
ZipStatus unpack(const ZipReader& archive, const std::vector<Planned>& planned,
                 MakeFolder makeFolder, WriteFile writeFile) {
    // The target itself is made first, before any entry, even when the archive has none.
    ZipStatus status = makeFolder(std::vector<std::string>{}, 0);
    for (const Planned& item : planned) {
        if (!status) {
            break;
        }
        if (item.entry->isFolder()) {
            status = makeFolder(item.parts, item.parts.size());
            continue;
        }
        // A file's folder is every part but the last; plan guarantees at least one part.
        status = makeFolder(item.parts, item.parts.size() - 1);
        if (!status) {
            break;
        }
        // read inflates and checks the CRC; a failure here returns at once and the entry is never
        // written.
        ZipResult<std::string> content = archive.read(*item.entry);
        if (!content) {
            return content.error();
        }
        status = writeFile(item.parts, *content);
    }
    return status;
}

}  // namespace

ZipStatus extractAll(const ZipReader& archive, Files& files, const std::string& targetFolder) {
    auto planned = plan(archive);
    if (!planned) {
        return planned.error();
    }
    // Folders made so far, so that a thousand files in one folder cost one call.
    std::set<std::string> made;
    // Keyed by the full joined path, so a folder named by several entries is created once.
    const auto makeFolder = [&](const std::vector<std::string>& parts, size_t count) -> ZipStatus {
        const std::string folder = joinParts(targetFolder, parts, count);
        if (made.count(folder) != 0) {
            return {};
        }
        Status created = files.createDirectories(folder);
        if (!created) {
            return filesFailure(created, "create folder", folder);
        }
        // Recorded only after createDirectories succeeds.
        made.insert(folder);
        return {};
    };
    const auto writeFile = [&](const std::vector<std::string>& parts,
                               const std::string& bytes) -> ZipStatus {
        const std::string path = joinParts(targetFolder, parts, parts.size());
        Status written = files.writeFile(path, bytes);
        if (!written) {
            return filesFailure(written, "write", path);
        }
        return {};
    };
    return unpack(archive, *planned, makeFolder, writeFile);
}

ZipStatus extractAll(const ZipReader& archive, OwnFolder& target) {
    auto planned = plan(archive);
    if (!planned) {
        return planned.error();
    }
    // The folders held so far by their parts joined with '/', each opened through the one above.
    std::map<std::string, std::unique_ptr<OwnFolder>> held;
    const auto folderOf = [&](const std::vector<std::string>& parts,
                              size_t count) -> ZipResult<OwnFolder*> {
        // Each step opens the next part inside the folder reached so far, never by a full path
        // string.
        OwnFolder* folder = &target;
        std::string key;
        for (size_t i = 0; i < count; ++i) {
            key += parts[i];
            key += '/';
            auto found = held.find(key);
            if (found == held.end()) {
                auto opened = folder->folder(parts[i]);
                if (!opened) {
                    return filesFailure(opened.status(), "create folder",
                                        joinPath(folder->path(), parts[i]));
                }
                // The map owns each opened folder; its node and the pointed-to object stay put as
                // more are added, so pointers taken earlier remain valid.
                found = held.emplace(key, std::move(*opened)).first;
            }
            folder = found->second.get();
        }
        return folder;
    };
    const auto makeFolder = [&](const std::vector<std::string>& parts, size_t count) -> ZipStatus {
        auto folder = folderOf(parts, count);
        return folder ? ZipStatus{} : ZipStatus(folder.error());
    };
    const auto writeFile = [&](const std::vector<std::string>& parts,
                               const std::string& bytes) -> ZipStatus {
        // The file's own folder is found or opened the same way, then written by its last part
        // alone.
        auto folder = folderOf(parts, parts.size() - 1);
        if (!folder) {
            return folder.error();
        }
        Status written = (*folder)->writeFile(parts.back(), bytes);
        if (!written) {
            return filesFailure(written, "write", joinPath((*folder)->path(), parts.back()));
        }
        return {};
    };
    return unpack(archive, *planned, makeFolder, writeFile);
}

}  // namespace platform::zip
