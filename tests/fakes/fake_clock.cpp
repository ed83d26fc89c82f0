/*
 * A test clock whose time is a start date plus elapsed milliseconds. now() turns start_ plus the
 * calling thread's elapsed time into a calendar date through day counts, and sleepMs only adds to
 * that elapsed time. After splitThreads, elapsedLocked gives every other thread its own counter,
 * copied from the owner's time at first use, and latestMs reports the greatest of all counters.
 * setLocalTime restarts everything from a new date and drops the per-thread counters.
 */
#include "tests/fakes/fake_clock.h"

#include <algorithm>

namespace fakes {

FakeClock::FakeClock(platform::LocalTime start) : start_(start) {}

namespace {

// Days since 1970-01-01 of a civil date, and back (H. Hinnant's algorithms).
int64_t daysFromCivil(int64_t y, unsigned m, unsigned d) {
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

void civilFromDays(int64_t z, int& y, int& m, int& d) {
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    y = static_cast<int>(static_cast<int64_t>(yoe) + era * 400 + (m <= 2));
}

}  // namespace

platform::LocalTime FakeClock::now() {
    std::lock_guard lock(mutex_);
    // start_.millisecond is added before splitting into seconds, so a carry counts: 900 ms plus
    // 250 elapsed gives 1150, which is one extra second and 150 ms.
    const uint64_t totalMs = elapsedLocked() + static_cast<uint64_t>(start_.millisecond);
    int64_t seconds = daysFromCivil(start_.year, start_.month, start_.day) * 86400 +
                      start_.hour * 3600 + start_.minute * 60 + start_.second +
                      static_cast<int64_t>(totalMs / 1000);
    platform::LocalTime t;
    civilFromDays(seconds / 86400, t.year, t.month, t.day);
    const int64_t inDay = seconds % 86400;
    t.hour = static_cast<int>(inDay / 3600);
    t.minute = static_cast<int>(inDay / 60 % 60);
    t.second = static_cast<int>(inDay % 60);
    t.millisecond = static_cast<int>(totalMs % 1000);
    return t;
}

uint64_t FakeClock::monotonicMs() {
    std::lock_guard lock(mutex_);
    return elapsedLocked();
}

// slept_ is atomic, so it is added outside the lock that advanceMs takes.
void FakeClock::sleepMs(uint32_t ms) {
    slept_ += ms;
    advanceMs(ms);
}

void FakeClock::advanceMs(uint64_t ms) {
    std::lock_guard lock(mutex_);
    elapsedLocked() += ms;
}

void FakeClock::splitThreads() {
    std::lock_guard lock(mutex_);
    owner_ = std::this_thread::get_id();
    threadMs_.clear();
}

uint64_t FakeClock::latestMs() {
    std::lock_guard lock(mutex_);
    uint64_t latest = elapsedMs_;
    for (const auto& [id, ms] : threadMs_) {
        latest = std::max(latest, ms);
    }
    return latest;
}

uint64_t& FakeClock::elapsedLocked() {
    const auto self = std::this_thread::get_id();
    // Before splitThreads every thread shares elapsedMs_, and after it the owner keeps using it.
    if (!owner_ || *owner_ == self) {
        return elapsedMs_;
    }
    // try_emplace seeds a thread seen for the first time with the owner's current time and leaves
    // a known thread's time as it is.
    return threadMs_.try_emplace(self, elapsedMs_).first->second;
}

void FakeClock::setLocalTime(platform::LocalTime time) {
    std::lock_guard lock(mutex_);
    start_ = time;
    elapsedMs_ = 0;
    threadMs_.clear();
}

}  // namespace fakes
