#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/clock.h"

namespace fakes {

// A clock that only moves when told to, or when something sleeps on it. Sleeping advances the
// time at once, so a test of a 30-second wait takes no real time.
class FakeClock : public platform::Clock {
public:
    explicit FakeClock(platform::LocalTime start = {2026, 12, 11, 14, 3, 7, 0});

    platform::LocalTime now() override;
    uint64_t monotonicMs() override;
    void sleepMs(uint32_t ms) override;

    void advanceMs(uint64_t ms);
    // From now on every other thread keeps a time of its own: it starts at this thread's time when
    // it first uses the clock, and only its own sleeps move it. Work done side by side on several
    // threads then takes the time of the slowest, as on a real clock. Thread ids are reused once
    // a thread ends, so use it for one batch of threads.
    void splitThreads();
    // The latest time any thread has reached, in monotonic milliseconds.
    uint64_t latestMs();
    void setLocalTime(platform::LocalTime time);
    // Total milliseconds spent in sleepMs.
    uint64_t sleptMs() const { return slept_; }

private:
    std::mutex mutex_;
    platform::LocalTime start_;
    uint64_t elapsedMs_ = 0;  // since start_; the splitting thread's time once split
    // The calling thread's time; mutex_ held.
    uint64_t& elapsedLocked();
    std::optional<std::thread::id> owner_;  // set by splitThreads
    std::map<std::thread::id, uint64_t> threadMs_;
    std::atomic<uint64_t> slept_{0};
};

}  // namespace fakes
