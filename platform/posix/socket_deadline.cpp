#include "platform/posix/socket_deadline.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace platform {

SocketDeadline::SocketDeadline(uint32_t ms) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    thread_ = std::thread([this, deadline] { run(deadline); });
}

SocketDeadline::~SocketDeadline() {
    {
        std::lock_guard lock(mutex_);
        finishing_ = true;
    }
    finished_.notify_all();
    thread_.join();
    if (duplicate_ >= 0) {
        ::close(duplicate_);
    }
}

void SocketDeadline::watch(int socket) {
    std::lock_guard lock(mutex_);
    if (duplicate_ >= 0) {
        ::close(duplicate_);
    }
    duplicate_ = ::fcntl(socket, F_DUPFD_CLOEXEC, 0);
    if (duplicate_ < 0) {
        // No descriptor left for the duplicate: the exchange fails now rather than run unbounded.
        ::shutdown(socket, SHUT_RDWR);
    } else if (expired_) {
        shutDownLocked();
    }
}

bool SocketDeadline::expired() const {
    std::lock_guard lock(mutex_);
    return expired_;
}

void SocketDeadline::run(std::chrono::steady_clock::time_point deadline) {
    std::unique_lock lock(mutex_);
    if (finished_.wait_until(lock, deadline, [this] { return finishing_; })) {
        return;
    }
    expired_ = true;
    shutDownLocked();
}

void SocketDeadline::shutDownLocked() {
    if (duplicate_ >= 0) {
        // The duplicate shares the socket with the library's descriptor: both see the shutdown.
        ::shutdown(duplicate_, SHUT_RDWR);
    }
}

}  // namespace platform
