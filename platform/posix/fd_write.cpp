/*
 * Writes the buffer whole, looping over partial writes and retrying after EINTR; any other error
 * ends it, mapped to a Windows code.
 */
#include "platform/posix/fd_write.h"

#include <unistd.h>

#include <cerrno>

#include "platform/posix/posix_files.h"

namespace platform {

Status writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return failure(windowsCodeFromErrno(errno));
        }
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    return ok();
}

}  // namespace platform
