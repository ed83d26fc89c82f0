/*
 * Writes a whole buffer with repeated WriteFile calls, each time moving past what the call reports
 * written.
 */
#include "platform/win32/handle_write.h"

#include "platform/win32/last_error.h"

namespace platform::win32 {

Status writeAll(HANDLE file, std::string_view bytes) {
    while (!bytes.empty()) {
        // Capping each call at 0x10000000 bytes keeps the count within a DWORD.
        const DWORD chunk =
            static_cast<DWORD>(bytes.size() > 0x10000000 ? 0x10000000 : bytes.size());
        DWORD written = 0;
        if (!WriteFile(file, bytes.data(), chunk, &written, nullptr)) {
            return lastError();
        }
        // A call that succeeds yet writes nothing would loop forever.
        if (written == 0) {
            return failure(err::kWriteFault);
        }
        bytes.remove_prefix(written);
    }
    return ok();
}

}  // namespace platform::win32
