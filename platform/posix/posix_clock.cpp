/*
 * Clock over std::chrono: wall time split into local calendar fields, a steady-clock millisecond
 * count, and a sleep that blocks the calling thread.
 */
#include "platform/posix/posix_clock.h"

#include <chrono>
#include <ctime>
#include <thread>

namespace platform {

LocalTime PosixClock::now() {
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    std::tm tm{};
    // localtime_r fills the caller's tm, so concurrent calls share no static buffer.
    localtime_r(&seconds, &tm);
    // The milliseconds come from the same instant as the seconds, so they belong together: 5123 ms
    // since the epoch gives 123.
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() %
        1000;
    return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,          tm.tm_hour,
            tm.tm_min,         tm.tm_sec,     static_cast<int>(ms)};
}

uint64_t PosixClock::monotonicMs() {
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                     std::chrono::steady_clock::now().time_since_epoch())
                                     .count());
}

void PosixClock::sleepMs(uint32_t ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

}  // namespace platform
