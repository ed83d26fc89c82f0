/*
 * Looks up a result code in kMappings and returns the first match: 4 gives 3, and 9 gives
 * kOtherValue.
 */
#include "installer/tasks/exit_code.h"

int32_t ExitCode::mapResultCode(uint32_t resultCode) {
    for (const auto& mapping : kMappings) {
        if (mapping.resultCode == resultCode) {
            return mapping.value;
        }
    }
    return kOtherValue;
}
