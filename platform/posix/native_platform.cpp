/*
 * Assembles the POSIX platform. One Backends struct owns every backend: POSIX implementations
 * where they exist, and registry, services, processes and resources that answer
 * err::kNotSupported.
 */
#include "platform/platform.h"
#include "platform/posix/posix_clock.h"
#include "platform/posix/posix_files.h"
#include "platform/posix/posix_http.h"
#include "platform/posix/posix_net.h"
#include "platform/posix/posix_serial.h"
#include "platform/posix/posix_sockets.h"
#include "platform/posix/posix_system.h"
#include "platform/posix/posix_text.h"
#include "platform/posix/unsupported.h"

namespace platform {

struct NativePlatform::Backends {
    UnsupportedRegistry registry;
    UnsupportedServices services;
    UnsupportedProcesses processes;
    PosixSerialPorts serialPorts;
    PosixHttp http;
    PosixNet net;
    PosixSockets sockets;
    PosixClock clock;
    PosixText text;
    PosixFiles files;
    PosixSystem system;
    UnsupportedResources resources;
};

// Platform keeps references into Backends, so backends_ is made first; being declared first, it is
// also destroyed after platform_.
NativePlatform::NativePlatform() : backends_(std::make_unique<Backends>()) {
    Backends& b = *backends_;
    platform_ = std::make_unique<Platform>(b.registry, b.services, b.processes, b.serialPorts,
                                           b.http, b.net, b.sockets, b.clock, b.text, b.files,
                                           b.system, b.resources);
}

NativePlatform::~NativePlatform() = default;

// On POSIX there is no DLL search to restrict.
void restrictDllSearch() {}

}  // namespace platform
