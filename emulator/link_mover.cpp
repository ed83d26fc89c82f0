/*
 * Moves the runner's link to a new path, either at once or after a gap with no link at all, and
 * keeps at most one delayed move pending. move() numbers each request under mutex_; with a gap it
 * drops the old link, wakes and joins any earlier waiting thread, then starts a thread that waits
 * gapMs_ on wake_ and moves only if no later request or stop() came meanwhile. moveNow() always
 * runs with mutex_ held and reads serving_, which serving() replaces under that lock.
 */
#include "emulator/link_mover.h"

#include <chrono>
#include <iostream>

#include "emulator/runner_event_log.h"

namespace emulator {

void LinkMover::serving(const RunnerServing& serving) {
    std::lock_guard lock(mutex_);
    serving_ = serving;
}

void LinkMover::move(const std::string& path, const std::string& on) {
    std::thread earlier;
    uint64_t mine = 0;
    {
        std::lock_guard lock(mutex_);
        if (stopping_) {
            return;
        }
        // mine is this request's number; a waiting thread compares it with moves_ to learn that a
        // later move superseded it.
        mine = ++moves_;
        if (gapMs_ == 0) {
            moveNow(path, on);
            return;
        }
        if (serving_.dropLink) {
            serving_.dropLink();
        }
        earlier = std::move(waiting_);
    }
    // A move still waiting for its gap is dropped: the later one is where the printer is.
    wake_.notify_all();
    // Joined outside the lock, because the earlier thread needs mutex_ to return from wait_for and
    // see moves_ changed.
    if (earlier.joinable()) {
        earlier.join();
    }
    std::lock_guard lock(mutex_);
    if (stopping_ || moves_ != mine) {
        return;  // stopped, or a later move came meanwhile
    }
    waiting_ = std::thread([this, path, on, mine] {
        std::unique_lock wait(mutex_);
        const bool dropped = wake_.wait_for(wait, std::chrono::milliseconds(gapMs_),
                                            [&] { return stopping_ || moves_ != mine; });
        if (!dropped) {
            moveNow(path, on);
        }
    });
}

void LinkMover::stop() {
    std::thread waiting;
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        waiting = std::move(waiting_);
    }
    wake_.notify_all();
    if (waiting.joinable()) {
        waiting.join();
    }
}

void LinkMover::moveNow(const std::string& path, const std::string& on) {
    const bool moved = serving_.moveLink && serving_.moveLink(path);
    if (!moved) {
        std::cerr << "cannot move the link to " << path << std::endl;
    }
    if (serving_.log) {
        serving_.log->write(RunnerEvent("link")
                                .text("path", path)
                                .text("moved", moved ? "yes" : "no")
                                .text("on", on));
    }
}

}  // namespace emulator
