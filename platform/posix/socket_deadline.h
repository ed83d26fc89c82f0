#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

namespace platform {

// A deadline for one exchange on a socket that a library owns and waits on in calls of its own
// (connect, the TLS handshake, each read and write). When the deadline passes, the socket is shut
// down in both directions, so whatever waits on it ends at once with an error.
//
// The library hands each socket it creates to watch() before it connects (several in turn when it
// tries several addresses). The deadline keeps a duplicate of the descriptor until it is
// destroyed, so the shutdown can never reach a descriptor number the library closed and the system
// gave to someone else meanwhile; a socket that cannot be duplicated (no descriptor left) is shut
// down at once, so its exchange fails rather than run without a deadline. A watch thread runs from
// construction to destruction; watch() and expired() may be called from any thread. The destructor
// returns at once.
class SocketDeadline {
public:
    explicit SocketDeadline(uint32_t ms);
    ~SocketDeadline();
    SocketDeadline(const SocketDeadline&) = delete;
    SocketDeadline& operator=(const SocketDeadline&) = delete;

    // The socket of the exchange from now on; shut down at once when the deadline has passed.
    void watch(int socket);
    // The deadline passed before the destructor ran (the sockets were shut down).
    bool expired() const;

private:
    void run(std::chrono::steady_clock::time_point deadline);
    void shutDownLocked();

    mutable std::mutex mutex_;
    std::condition_variable finished_;
    bool finishing_ = false;
    bool expired_ = false;
    int duplicate_ = -1;
    std::thread thread_;
};

}  // namespace platform
