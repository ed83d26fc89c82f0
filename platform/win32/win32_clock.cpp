/*
 * Implements Clock with Win32: local calendar time, milliseconds from the 64-bit tick count, and a
 * blocking sleep.
 */
#include "platform/win32/win32_clock.h"

#include <windows.h>

namespace platform {

LocalTime Win32Clock::now() {
    SYSTEMTIME t{};
    GetLocalTime(&t);
    return {t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond, t.wMilliseconds};
}

uint64_t Win32Clock::monotonicMs() {
    return GetTickCount64();
}

void Win32Clock::sleepMs(uint32_t ms) {
    Sleep(ms);
}

}  // namespace platform
