#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/files.h"

namespace fakes {

// An in-memory file system with Windows' rules. Paths compare as Windows compares them: '/' and
// '\\' are the same separator, repeated and trailing separators do not count, and ASCII letters
// compare without case (a path keeps the spelling it was created with). "", "/" and a drive such
// as "C:" are roots and always exist; so does the parent of a path without a separator.
// A file is written only into an existing folder (else err::kPathNotFound); writing a folder's
// path is err::kAccessDenied. One file can be open for appending at a time
// (err::kSharingViolation); a file held by readAndHold cannot be written, replaced or removed,
// nor a folder above it removed (err::kSharingViolation). Writes can be told to fail with a code;
// reads likewise.
// A folder keeps the access it was given by createProtectedFolder or protectFolder (the
// descriptor string, see access()); the fake has no inheritance and checks no access.
// A link made by addLink(path) is a folder that isLink reports and nothing follows. A link made
// by addLink(path, target) is followed as Windows follows junctions and symbolic links: in the
// middle of a path always; at its end by reading, writing, listing and creating folders, not by
// exists, isDirectory, isLink, removeFile and removeTree (which remove the link itself).
// openForAppend and readUnredirected refuse any link in the file's place or on the way to it,
// and a file with more than one name (addHardLink), as the backends do (err::kAccessDenied).
// onlyAdministratorsCanChange holds for what lies in a folder given that access, unless set-up
// said that a user may change it (letUserChange: someone else's folder or file, or one open to
// them) and no protectFolder took it over since; protectFolder takes over everything inside but
// links and what lies below them.
// Safe to use from several threads.
class FakeFiles : public platform::Files {
public:
    FakeFiles();
    ~FakeFiles() override;

    bool exists(const std::string& path) override;
    bool isDirectory(const std::string& path) override;
    platform::Status createDirectories(const std::string& path) override;
    bool isLink(const std::string& path) override;
    platform::Status createProtectedFolder(const std::string& path) override;
    platform::Status protectFolder(const std::string& path) override;
    platform::Result<bool> onlyAdministratorsCanChange(const std::string& path) override;
    platform::Result<std::string> identity(const std::string& path) override;
    platform::Status removeTree(const std::string& path) override;
    platform::Status removeFile(const std::string& path) override;
    platform::Result<std::string> readFile(const std::string& path) override;
    platform::Status writeFile(const std::string& path, std::string_view bytes) override;
    platform::Status copyFile(const std::string& from, const std::string& to) override;
    platform::Status replaceFile(const std::string& from, const std::string& to) override;
    platform::Result<std::string> readFilePrefix(const std::string& path, size_t maxBytes) override;
    platform::Result<std::unique_ptr<platform::HeldFile>> readAndHold(
        const std::string& path) override;
    platform::Result<std::unique_ptr<platform::AppendFile>> openForAppend(
        const std::string& path) override;
    platform::Result<std::string> readUnredirected(const std::string& path) override;
    platform::Result<std::vector<platform::DirEntry>> list(const std::string& path) override;

    // Set-up, bypassing refusals: creates missing parent folders.
    void addFile(const std::string& path, std::string bytes);
    void addFolder(const std::string& path);
    // A junction or symbolic link in place of a folder: it exists and counts as a folder (as a
    // junction has the folder attribute on Windows), and isLink reports it.
    void addLink(const std::string& path);
    // A junction or symbolic link at path that points to target (a folder, a file or nothing).
    void addLink(const std::string& path, const std::string& target);
    // A second name of an existing file (a hard link): both names show the same content.
    void addHardLink(const std::string& path, const std::string& existingFile);
    // Marks what is at path as a standard user's to change (see the class comment).
    void letUserChange(const std::string& path);

    // Inspection: the content of a file, or nothing when there is no file at path.
    std::optional<std::string> content(const std::string& path) const;
    // Every file and every folder, as spelled when created, in path order.
    std::vector<std::string> filePaths() const;
    std::vector<std::string> folderPaths() const;
    // The descriptor string (platform::kProtectedFolderSddl) a folder was given by
    // createProtectedFolder or protectFolder; nothing for a folder made otherwise, or no folder.
    std::optional<std::string> access(const std::string& path) const;
    // Changes made through the Files interface, in order: "write <path>", "mkdir <path>" (one
    // per folder created), "protected mkdir <path>", "protect <path>", "append <path>",
    // "remove <path>", "replace <to> by <from>".
    std::vector<std::string> changes() const;

    // Failures. A refused path fails every change to it and to anything below it (writes,
    // appends, folder creation, removal, copy targets, both sides of a replace) with the code;
    // refuseReads likewise for readFile, readFilePrefix and copy sources. The most recently
    // refused enclosing path wins.
    void refuseWrites(const std::string& path, uint32_t code);
    void refuseReads(const std::string& path, uint32_t code);
    void clearRefusals();

    struct State;

private:
    std::shared_ptr<State> state_;
};

}  // namespace fakes
