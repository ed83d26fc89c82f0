#pragma once

#include "platform/files.h"

namespace platform {

// Files through the Win32 API with UTF-16 paths; errors are GetLastError codes.
class Win32Files : public Files {
public:
    bool exists(const std::string& path) override;
    bool isDirectory(const std::string& path) override;
    Status createDirectories(const std::string& path) override;
    bool isLink(const std::string& path) override;
    Status createProtectedFolder(const std::string& path) override;
    Status protectFolder(const std::string& path) override;
    Result<bool> onlyAdministratorsCanChange(const std::string& path) override;
    Result<std::string> identity(const std::string& path) override;
    Status removeTree(const std::string& path) override;
    Status removeFile(const std::string& path) override;
    Result<std::string> readFile(const std::string& path) override;
    Status writeFile(const std::string& path, std::string_view bytes) override;
    Status copyFile(const std::string& from, const std::string& to) override;
    Status replaceFile(const std::string& from, const std::string& to) override;
    Result<std::string> readFilePrefix(const std::string& path, size_t maxBytes) override;
    Result<std::unique_ptr<HeldFile>> readAndHold(const std::string& path) override;
    Result<std::unique_ptr<AppendFile>> openForAppend(const std::string& path) override;
    Result<std::string> readUnredirected(const std::string& path) override;
    Result<std::vector<DirEntry>> list(const std::string& path) override;

protected:
    // Called by removeTree once it has listed a folder's entries and before it opens any of them
    // (`folder` is the path by which the walk reached it); does nothing. A test's seam for what
    // another program may do in between.
    virtual void afterListing(const std::string& folder) { (void)folder; }
};

}  // namespace platform
