#pragma once

#include <array>
#include <cstdint>

// The process exit code: every step report folds the mapped result code into it by OR, so a
// failure once recorded stays in the exit status. Not thread-safe on its own: RunState folds under
// its lock.
class ExitCode {
public:
    struct Mapping {
        uint32_t resultCode;
        int32_t value;
    };
    // Result codes and the exit-code values they map to; any other code maps to kOtherValue.
    // Codes 3, 5 and 6 are no result of the wizard's own: a start-up failure leaves a Windows
    // error code (5: access denied) in the result, and it is mapped like the rest.
    static constexpr std::array<Mapping, 8> kMappings = {{
        {0, 0},
        {1, 6},
        {2, 1},
        {3, 2},
        {4, 3},
        {5, 4},
        {6, 7},
        {7, 5},
    }};
    static constexpr int32_t kOtherValue = 255;
    // Folded in by an unattended run asked to register the printer in the cabinet ("-email") when
    // the registration did not happen; no result code maps to it.
    static constexpr int32_t kCabinetNotRegistered = 8;

    // The exit-code value of a window result code.
    static int32_t mapResultCode(uint32_t resultCode);

    void fold(uint32_t resultCode) { value_ |= mapResultCode(resultCode); }
    void foldValue(int32_t value) { value_ |= value; }
    int32_t value() const { return value_; }

private:
    int32_t value_ = 0;
};
