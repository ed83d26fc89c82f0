#pragma once

#include <cstdint>

// The process exit code: every step report folds the mapped result code into it by OR, so a
// failure once recorded stays in the exit status.
class ExitCode {
public:
    // The exit-code value of a window result code.
    static int32_t mapResultCode(uint32_t resultCode);

    void fold(uint32_t resultCode) { value_ |= mapResultCode(resultCode); }
    int32_t value() const { return value_; }

private:
    int32_t value_ = 0;
};
