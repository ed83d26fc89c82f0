#include "nvbackup/memory_areas.h"

namespace nvbackup {

// 4096 bytes is 64 full blocks of kBlockBytes.
MemoryArea NvrArea() {
    return {"NVR", 4096, 61440, "3", "2"};
}

MemoryArea FramArea(int32_t firmwareVersion) {
    // Version 599 gives 65536 bytes, 600 gives 32768.
    return {"FRAM", firmwareVersion < 600 ? 65536u : 32768u, 0, "2", "2"};
}

}  // namespace nvbackup
