#include "platform/posix/posix_own_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/posix/fd_write.h"
#include "platform/posix/posix_files.h"
#include "platform/posix/unique_fd.h"

namespace platform::posix {

namespace {

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// Why opening name in the folder dir (or AT_FDCWD) as a folder failed, errno being the open's:
// a link or something else than a folder there, or the error itself.
Status refusedFolder(int dir, const char* name) {
    const int error = errno;
    struct stat st {};
    if (::fstatat(dir, name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
        if (S_ISLNK(st.st_mode)) {
            return failure(err::kAccessDenied);
        }
        if (!S_ISDIR(st.st_mode)) {
            return failure(err::kDirectory);
        }
    }
    return failure(windowsCodeFromErrno(error));
}

// Clears name in the folder dir for a new entry: nothing is there, or what was there (a link, a
// file) is unlinked as itself. A folder stays when keepFolder is set and fails with
// err::kAccessDenied otherwise.
Status clearName(int dir, const char* name, bool keepFolder) {
    struct stat st {};
    if (::fstatat(dir, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
        return errno == ENOENT ? ok() : failure(windowsCodeFromErrno(errno));
    }
    if (S_ISDIR(st.st_mode)) {
        return keepFolder ? ok() : failure(err::kAccessDenied);
    }
    return ::unlinkat(dir, name, 0) == 0 ? ok() : failure(windowsCodeFromErrno(errno));
}

class PosixOwnFolder : public OwnFolder {
public:
    PosixOwnFolder(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}

    const std::string& path() const override { return path_; }

    Result<std::unique_ptr<OwnFolder>> folder(const std::string& name) override {
        if (!isOwnFolderEntryName(name)) {
            return failure(err::kInvalidName);
        }
        if (Status cleared = clearName(fd_.get(), name.c_str(), true); !cleared) {
            return cleared;
        }
        if (::mkdirat(fd_.get(), name.c_str(), 0755) != 0 && errno != EEXIST) {
            return failure(windowsCodeFromErrno(errno));
        }
        // Whatever appeared in the name meanwhile is not followed: O_NOFOLLOW refuses a link.
        const int child = ::openat(fd_.get(), name.c_str(), kFolderFlags);
        if (child < 0) {
            return refusedFolder(fd_.get(), name.c_str());
        }
        return std::unique_ptr<OwnFolder>(
            std::make_unique<PosixOwnFolder>(child, joinPath(path_, name)));
    }

    Status writeFile(const std::string& name, std::string_view bytes) override {
        if (!isOwnFolderEntryName(name)) {
            return failure(err::kInvalidName);
        }
        if (Status cleared = clearName(fd_.get(), name.c_str(), false); !cleared) {
            return cleared;
        }
        // O_EXCL: a name taken again meanwhile, a link included, fails rather than being
        // written through.
        UniqueFd file(::openat(fd_.get(), name.c_str(),
                               O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
        if (!file.valid()) {
            return failure(windowsCodeFromErrno(errno));
        }
        return writeAll(file.get(), bytes);
    }

private:
    UniqueFd fd_;
    std::string path_;
};

}  // namespace

Result<std::unique_ptr<OwnFolder>> openOwnFolder(const std::string& path) {
    const int fd = ::open(path.c_str(), kFolderFlags);
    if (fd < 0) {
        return refusedFolder(AT_FDCWD, path.c_str());
    }
    return std::unique_ptr<OwnFolder>(std::make_unique<PosixOwnFolder>(fd, path));
}

}  // namespace platform::posix
