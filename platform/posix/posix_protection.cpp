// Who may change the protected folders: root, or the user this process runs as (the account the
// installer's POSIX build stands in for administrators with), and nobody through group or other
// write permission.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/posix/posix_files.h"
#include "platform/posix/unique_fd.h"

namespace platform {

namespace {

constexpr mode_t kOthersWrite = S_IWGRP | S_IWOTH;

bool administratorsOwn(const struct stat& st) {
    return st.st_uid == 0 || st.st_uid == ::geteuid();
}

// Takes every entry of the folder open as folderFd over, without following links; a link found
// is left alone and sets linkFound. The folder's descriptor stays open while its entries are
// walked, so each entry is reached through the folder examined here.
Status protectEntries(int folderFd, bool& linkFound) {
    const int listFd = ::dup(folderFd);
    if (listFd < 0) {
        return failure(windowsCodeFromErrno(errno));
    }
    DIR* listing = ::fdopendir(listFd);
    if (listing == nullptr) {
        ::close(listFd);
        return failure(windowsCodeFromErrno(errno));
    }
    ::rewinddir(listing);
    Status result = ok();
    while (struct dirent* entry = ::readdir(listing)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..") {
            continue;
        }
        UniqueFd fd(::openat(folderFd, name.c_str(),
                             O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
        if (!fd.valid()) {
            if (errno == ELOOP) {
                linkFound = true;
                continue;
            }
            result = failure(windowsCodeFromErrno(errno));
            break;
        }
        struct stat st {};
        if (::fstat(fd.get(), &st) != 0 ||
            ::fchmod(fd.get(), st.st_mode & 07777 & ~kOthersWrite) != 0) {
            result = failure(windowsCodeFromErrno(errno));
            break;
        }
        if (S_ISDIR(st.st_mode)) {
            if (Status inner = protectEntries(fd.get(), linkFound); !inner) {
                result = inner;
                break;
            }
        }
    }
    ::closedir(listing);
    return result;
}

}  // namespace

Status PosixFiles::protectFolder(const std::string& path) {
    // O_NOFOLLOW: the mode goes to the folder examined here, never to what a link points to.
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!fd.valid()) {
        return errno == ELOOP ? failure(err::kAccessDenied) : failure(windowsCodeFromErrno(errno));
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) {
        return failure(windowsCodeFromErrno(errno));
    }
    if (!S_ISDIR(st.st_mode)) {
        return failure(err::kDirectory);
    }
    if (::fchmod(fd.get(), 0755) != 0) {
        return failure(windowsCodeFromErrno(errno));
    }
    bool linkFound = false;
    if (Status inner = protectEntries(fd.get(), linkFound); !inner) {
        return inner;
    }
    return linkFound ? failure(err::kAccessDenied) : ok();
}

Result<bool> PosixFiles::onlyAdministratorsCanChange(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
        return failure(windowsCodeFromErrno(errno));
    }
    return !S_ISLNK(st.st_mode) && administratorsOwn(st) && (st.st_mode & kOthersWrite) == 0;
}

Result<std::string> PosixFiles::identity(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
        return failure(windowsCodeFromErrno(errno));
    }
    if (S_ISLNK(st.st_mode)) {
        return failure(err::kAccessDenied);
    }
    return std::to_string(st.st_dev) + "-" + std::to_string(st.st_ino);
}

}  // namespace platform
