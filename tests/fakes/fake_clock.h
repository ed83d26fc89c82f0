#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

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
    void setLocalTime(platform::LocalTime time);
    // Total milliseconds spent in sleepMs.
    uint64_t sleptMs() const { return slept_; }

private:
    std::mutex mutex_;
    platform::LocalTime start_;
    uint64_t elapsedMs_ = 0;  // since start_
    std::atomic<uint64_t> slept_{0};
};

}  // namespace fakes
