#include "platform/posix/posix_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <system_error>

#include "platform/posix/fd_write.h"
#include "platform/posix/posix_own_folder.h"
#include "platform/posix/unique_fd.h"

namespace platform {

uint32_t windowsCodeFromErrno(int error) {
    switch (error) {
        case 0:
            return err::kSuccess;
        case ENOENT:
            return err::kFileNotFound;
        case ENOTDIR:
            return err::kPathNotFound;
        case EACCES:
        case EPERM:
        case EROFS:
            return err::kAccessDenied;
        case EEXIST:
            return err::kAlreadyExists;
        case ENOSPC:
            return err::kDiskFull;
        case EISDIR:
            return err::kDirectory;
        case EBUSY:
        case EWOULDBLOCK:
            return err::kSharingViolation;
        case EINVAL:
            return err::kInvalidParameter;
        case ENOMEM:
            return err::kNotEnoughMemory;
        default:
            return err::kGenFailure;
    }
}

namespace {

Status fromErrno() {
    return failure(windowsCodeFromErrno(errno));
}
Status fromErrorCode(const std::error_code& ec) {
    return failure(windowsCodeFromErrno(ec.value()));
}

class PosixHeldFile : public HeldFile {
public:
    explicit PosixHeldFile(std::string bytes) : bytes_(std::move(bytes)) {}
    const std::string& bytes() const override { return bytes_; }

private:
    std::string bytes_;
};

class PosixAppendFile : public AppendFile {
public:
    explicit PosixAppendFile(int fd) : fd_(fd) {}
    Status write(std::string_view bytes) override { return writeAll(fd_.get(), bytes); }

private:
    UniqueFd fd_;
};

}  // namespace

bool PosixFiles::exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

bool PosixFiles::isDirectory(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

Status PosixFiles::createDirectories(const std::string& path) {
    std::error_code ec;
    std::filesystem::create_directories(path, ec);
    if (ec) {
        return fromErrorCode(ec);
    }
    return isDirectory(path) ? ok() : failure(err::kPathNotFound);
}

bool PosixFiles::isLink(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

Status PosixFiles::createProtectedFolder(const std::string& path) {
    std::string folder = path;
    while (folder.size() > 1 && folder.back() == '/') {
        folder.pop_back();
    }
    const std::string parent = std::filesystem::path(folder).parent_path().string();
    if (!parent.empty() && parent != folder) {
        if (Status made = createDirectories(parent); !made) {
            return made;
        }
    }
    // Owner-only until protectFolder sets the mode whole (the umask may have taken bits away).
    if (::mkdir(folder.c_str(), 0700) != 0) {
        return fromErrno();
    }
    return protectFolder(folder);
}

Status PosixFiles::protectFolder(const std::string& path) {
    // O_NOFOLLOW: the mode goes to the folder examined here, never to what a link points to.
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!fd.valid()) {
        return errno == ELOOP ? failure(err::kAccessDenied) : fromErrno();
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) {
        return fromErrno();
    }
    if (!S_ISDIR(st.st_mode)) {
        return failure(err::kDirectory);
    }
    return ::fchmod(fd.get(), 0755) == 0 ? ok() : fromErrno();
}

Status PosixFiles::removeTree(const std::string& path) {
    if (!exists(path)) {
        return failure(err::kPathNotFound);
    }
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
    return ec ? fromErrorCode(ec) : ok();
}

Status PosixFiles::removeFile(const std::string& path) {
    return ::unlink(path.c_str()) == 0 ? ok() : fromErrno();
}

Result<std::string> PosixFiles::readFile(const std::string& path) {
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.valid()) {
        return fromErrno();
    }
    std::string content;
    struct stat st {};
    if (::fstat(fd.get(), &st) == 0 && S_ISREG(st.st_mode)) {
        content.reserve(static_cast<size_t>(st.st_size));
    } else if (S_ISDIR(st.st_mode)) {
        return failure(err::kAccessDenied);
    }
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return fromErrno();
        }
        if (n == 0) {
            break;
        }
        content.append(buffer, static_cast<size_t>(n));
    }
    return content;
}

Status PosixFiles::writeFile(const std::string& path, std::string_view bytes) {
    UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (!fd.valid()) {
        return fromErrno();
    }
    return writeAll(fd.get(), bytes);
}

Status PosixFiles::copyFile(const std::string& from, const std::string& to) {
    auto content = readFile(from);
    if (!content) {
        return content.status();
    }
    return writeFile(to, *content);
}

Status PosixFiles::replaceFile(const std::string& from, const std::string& to) {
    {
        UniqueFd fd(::open(from.c_str(), O_RDONLY | O_CLOEXEC));
        if (!fd.valid()) {
            return fromErrno();
        }
        // Without this the new name could survive a power cut that the data does not.
        if (::fsync(fd.get()) != 0) {
            return fromErrno();
        }
    }
    if (::rename(from.c_str(), to.c_str()) != 0) {
        return fromErrno();
    }
    // The rename itself is made durable by syncing the folder; failing that changes nothing
    // about what the folder now holds.
    std::string folder = std::filesystem::path(to).parent_path().string();
    UniqueFd dir(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.valid()) {
        (void)::fsync(dir.get());
    }
    return ok();
}

Result<std::string> PosixFiles::readFilePrefix(const std::string& path, size_t maxBytes) {
    // O_NONBLOCK: opening a FIFO must not wait for a writer; O_NOCTTY: a terminal given as the
    // path must not become ours.
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!fd.valid()) {
        return fromErrno();
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) {
        return fromErrno();
    }
    if (S_ISDIR(st.st_mode)) {
        return failure(err::kAccessDenied);
    }
    if (!S_ISREG(st.st_mode)) {
        return failure(err::kInvalidParameter);
    }
    std::string content(std::min<size_t>(maxBytes, static_cast<size_t>(st.st_size)), '\0');
    size_t done = 0;
    // The file may have shrunk or grown since fstat; what read() gives up to maxBytes counts.
    for (;;) {
        if (done == content.size()) {
            if (done >= maxBytes) {
                break;
            }
            content.resize(std::min(maxBytes, done + 65536));
        }
        const ssize_t n = ::read(fd.get(), content.data() + done, content.size() - done);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return fromErrno();
        }
        if (n == 0) {
            break;
        }
        done += static_cast<size_t>(n);
    }
    content.resize(done);
    return content;
}

Result<std::unique_ptr<HeldFile>> PosixFiles::readAndHold(const std::string& path) {
    auto content = readFile(path);
    if (!content) {
        return content.status();
    }
    return std::unique_ptr<HeldFile>(std::make_unique<PosixHeldFile>(std::move(*content)));
}

Result<std::unique_ptr<AppendFile>> PosixFiles::openForAppend(const std::string& path) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) {
        return fromErrno();
    }
    // One writer at a time, as on Windows where the file is opened sharing reads only.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const Status refused = failure(err::kSharingViolation);
        ::close(fd);
        return refused;
    }
    return std::unique_ptr<AppendFile>(std::make_unique<PosixAppendFile>(fd));
}

Result<std::unique_ptr<OwnFolder>> PosixFiles::openOwnFolder(const std::string& path) {
    auto opened = posix::openOwnFolder(path);
    if (opened || !isNotFound(opened.code())) {
        return opened;
    }
    if (Status made = createDirectories(path); !made) {
        return made;
    }
    return posix::openOwnFolder(path);
}

Result<std::vector<DirEntry>> PosixFiles::list(const std::string& path) {
    std::vector<DirEntry> entries;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(path, ec), end; !ec && it != end;
         it.increment(ec)) {
        entries.push_back({it->path().filename().string(), it->is_directory()});
    }
    if (ec) {
        return fromErrorCode(ec);
    }
    return entries;
}

}  // namespace platform
