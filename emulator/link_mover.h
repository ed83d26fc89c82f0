#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include "emulator/runner_extensions.h"

namespace emulator {

// Moves the runner's link to the slave when the printer comes back under another name, as a USB
// printer re-enumerates: at once, or with a gap in which there is no link at all (the old one goes
// at once, the new one comes when the gap is over, on a thread of its own). Each move that is made
// is a "link" event of the record (path, moved yes/no, on: what restarted). Thread-safe; a move
// still waiting for its gap is dropped by stop().
class LinkMover {
public:
    explicit LinkMover(uint32_t gapMs) : gapMs_(gapMs) {}
    ~LinkMover() { stop(); }
    LinkMover(const LinkMover&) = delete;
    LinkMover& operator=(const LinkMover&) = delete;

    void serving(const RunnerServing& serving);
    // The printer restarted into `on` ("loader", "firmware"): its link moves to path.
    void move(const std::string& path, const std::string& on);
    void stop();

private:
    void moveNow(const std::string& path, const std::string& on);

    const uint32_t gapMs_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    uint64_t moves_ = 0;  // moves asked for so far; a waiting move that is not the last is dropped
    RunnerServing serving_;
    std::thread waiting_;
};

}  // namespace emulator
