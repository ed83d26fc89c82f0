// The printer's answer frames as the backup tool parses them.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "nvbackup/answer_frame.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    nvbackup::AnswerFrame frame;
    (void)nvbackup::ParseAnswer(std::string_view(reinterpret_cast<const char*>(data), size), frame);
    return 0;
}
