// The printer's answer frames as the installer parses them.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "installer/device/zentor_command.h"
#include "platform/posix/posix_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Static, so it is built once and shared by every run.
    static platform::PosixText text;
    ZentorCommand command(text, 0x01, "WQJX");
    const std::vector<uint8_t> frame(data, data + size);
    if (command.ParseFrame(frame)) {
        // The bound is inclusive, so Field is also called with one index past the last parsed
        // field.
        for (size_t i = 0; i <= command.fields.size(); ++i) {
            (void)command.Field(i);
        }
    }
    return 0;
}
