#include "platform/posix/posix_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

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

Status writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return fromErrno();
        }
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    return ok();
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

Result<std::string> readToEnd(int fd) {
    std::string content;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        content.reserve(static_cast<size_t>(st.st_size));
    } else if (S_ISDIR(st.st_mode)) {
        return failure(err::kAccessDenied);
    }
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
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

// The folder `name` in the folder open as `folder`, never through a link: a symbolic link fails
// with ELOOP, anything that is not a folder with ENOTDIR.
int openFolderAt(int folder, const std::string& name) {
    return ::openat(folder, name.c_str(),
                    O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
}

// The names in the folder open as `folder`, read through the descriptor.
Result<std::vector<std::string>> namesInFolder(int folder) {
    const int copy = ::dup(folder);
    if (copy < 0) {
        return fromErrno();
    }
    DIR* listing = ::fdopendir(copy);
    if (listing == nullptr) {
        const Status failed = fromErrno();
        ::close(copy);
        return failed;
    }
    ::rewinddir(listing);
    std::vector<std::string> names;
    for (;;) {
        errno = 0;
        const dirent* entry = ::readdir(listing);
        if (entry == nullptr) {
            break;
        }
        const std::string name = entry->d_name;
        if (name != "." && name != "..") {
            names.push_back(name);
        }
    }
    const int error = errno;
    ::closedir(listing);
    if (error != 0) {
        return failure(windowsCodeFromErrno(error));
    }
    return names;
}

// The path the descriptor's object has now, every link on the way resolved (Linux: its
// /proc/self/fd entry); empty when the system does not tell.
std::string finalPath(int fd) {
    std::string link(4096, '\0');
    const std::string entry = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t size = ::readlink(entry.c_str(), link.data(), link.size());
    if (size <= 0 || static_cast<size_t>(size) >= link.size()) {
        return {};
    }
    link.resize(static_cast<size_t>(size));
    return link;
}

// Opens a file in a folder that others may write so that it cannot be redirected (see
// Files::openForAppend): the folder by its path, which must be its final path (no symbolic link
// on the way), the file in it by the descriptor with O_NOFOLLOW, a regular file with one link.
Result<int> openUnredirected(const std::string& path, int flags) {
    std::error_code ec;
    std::filesystem::path full = std::filesystem::absolute(path, ec).lexically_normal();
    if (ec) {
        return fromErrorCode(ec);
    }
    std::string text = full.string();
    while (text.size() > 1 && text.back() == '/') {
        text.pop_back();
    }
    full = text;
    const std::string name = full.filename().string();
    const std::string folderPath = full.parent_path().string();
    if (name.empty() || name == "." || name == ".." || folderPath.empty()) {
        return failure(err::kInvalidParameter);
    }
    UniqueFd folder(::open(folderPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder.valid()) {
        return fromErrno();
    }
    if (finalPath(folder.get()) != folderPath) {
        return failure(err::kAccessDenied);
    }
    const int fd = ::openat(folder.get(), name.c_str(),
                            flags | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0644);
    if (fd < 0) {
        // ELOOP: a symbolic link; EISDIR: a folder; ENXIO: a pipe or socket nobody reads.
        return errno == ELOOP || errno == EISDIR || errno == ENXIO ? failure(err::kAccessDenied)
                                                                   : fromErrno();
    }
    UniqueFd opened(fd);
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        return fromErrno();
    }
    const std::string expected = folderPath == "/" ? "/" + name : folderPath + "/" + name;
    if (!S_ISREG(st.st_mode) || st.st_nlink != 1 || finalPath(fd) != expected) {
        return failure(err::kAccessDenied);
    }
    return opened.release();
}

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

Status PosixFiles::removeTree(const std::string& path) {
    std::string top = path;
    while (top.size() > 1 && top.back() == '/') {
        top.pop_back();
    }
    const std::filesystem::path place(top);
    const std::string name = place.filename().string();
    if (name.empty() || name == "." || name == "..") {
        return failure(err::kInvalidParameter);
    }
    const std::string parent = place.parent_path().string();
    UniqueFd parentFd(::open(parent.empty() ? "." : parent.c_str(),
                             O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!parentFd.valid()) {
        return fromErrno();
    }
    UniqueFd root(openFolderAt(parentFd.get(), name));
    if (!root.valid()) {
        // The folder itself may be a link: then the link goes, and what it points to stays.
        if (errno == ELOOP || errno == ENOTDIR) {
            struct stat st {};
            if (::fstatat(parentFd.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                S_ISLNK(st.st_mode)) {
                return ::unlinkat(parentFd.get(), name.c_str(), 0) == 0 ? ok() : fromErrno();
            }
            return failure(err::kDirectory);
        }
        return fromErrno();
    }

    // Depth first, by descriptors: every entry is opened in the folder already open (not by a
    // path that a swapped folder could lead elsewhere) with O_NOFOLLOW | O_DIRECTORY, so a link
    // put in a folder's place after the listing is not opened but unlinked as the link. Explicit
    // frames: a planted tree costs descriptors (and fails at their limit), not stack.
    struct Frame {
        UniqueFd folder;
        std::string nameInParent;
        std::string shown;  // for afterListing
        std::vector<std::string> names;
        size_t next = 0;
    };
    std::vector<Frame> frames;
    auto enter = [&](UniqueFd folder, std::string nameInParent, std::string shown) -> Status {
        auto names = namesInFolder(folder.get());
        if (!names) {
            return names.status();
        }
        afterListing(shown);
        frames.push_back(
            {std::move(folder), std::move(nameInParent), std::move(shown), std::move(*names), 0});
        return ok();
    };
    if (Status entered = enter(std::move(root), name, top); !entered) {
        return entered;
    }
    while (!frames.empty()) {
        Frame& frame = frames.back();
        if (frame.next == frame.names.size()) {
            const std::string gone = frame.nameInParent;
            frames.pop_back();
            const int in = frames.empty() ? parentFd.get() : frames.back().folder.get();
            // By name in the folder held open: a link or file swapped in meanwhile is not a
            // folder and stays (ENOTDIR); another empty folder would go, which loses nothing.
            if (::unlinkat(in, gone.c_str(), AT_REMOVEDIR) != 0) {
                return fromErrno();
            }
            continue;
        }
        const std::string entry = frame.names[frame.next++];
        UniqueFd child(openFolderAt(frame.folder.get(), entry));
        if (child.valid()) {
            if (Status entered = enter(std::move(child), entry, frame.shown + "/" + entry);
                !entered) {
                return entered;
            }
            continue;
        }
        if (errno == ENOENT) {
            continue;  // gone since the listing
        }
        if (errno != ELOOP && errno != ENOTDIR) {
            return fromErrno();
        }
        // A link, file or anything else that is not a folder: its name goes.
        if (::unlinkat(frame.folder.get(), entry.c_str(), 0) != 0 && errno != ENOENT) {
            return fromErrno();
        }
    }
    return ok();
}

Status PosixFiles::removeFile(const std::string& path) {
    return ::unlink(path.c_str()) == 0 ? ok() : fromErrno();
}

Result<std::string> PosixFiles::readFile(const std::string& path) {
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.valid()) {
        return fromErrno();
    }
    return readToEnd(fd.get());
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
    auto opened = openUnredirected(path, O_WRONLY | O_CREAT | O_APPEND);
    if (!opened) {
        return opened.status();
    }
    const int fd = *opened;
    // One writer at a time, as on Windows where the file is opened sharing reads only.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const Status refused = failure(err::kSharingViolation);
        ::close(fd);
        return refused;
    }
    return std::unique_ptr<AppendFile>(std::make_unique<PosixAppendFile>(fd));
}

Result<std::string> PosixFiles::readUnredirected(const std::string& path) {
    auto opened = openUnredirected(path, O_RDONLY);
    if (!opened) {
        return opened.status();
    }
    UniqueFd fd(*opened);
    return readToEnd(fd.get());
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
