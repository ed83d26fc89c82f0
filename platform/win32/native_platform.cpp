/*
 * Provides the Windows Platform: Backends holds one object of each Win32 implementation, and the
 * Platform is built over references to them.
 */
#include "platform/platform.h"
#include "platform/win32/system_library.h"
#include "platform/win32/win32_clock.h"
#include "platform/win32/win32_files.h"
#include "platform/win32/win32_http.h"
#include "platform/win32/win32_net.h"
#include "platform/win32/win32_processes.h"
#include "platform/win32/win32_registry.h"
#include "platform/win32/win32_resources.h"
#include "platform/win32/win32_serial.h"
#include "platform/win32/win32_services.h"
#include "platform/win32/win32_sockets.h"
#include "platform/win32/win32_system.h"
#include "platform/win32/win32_text.h"

namespace platform {

struct NativePlatform::Backends {
    Win32Registry registry;
    Win32Services services;
    Win32Processes processes;
    Win32SerialPorts serialPorts;
    Win32Http http;
    Win32Net net;
    Win32Sockets sockets;
    Win32Clock clock;
    Win32Text text;
    Win32Files files;
    Win32System system;
    Win32Resources resources;
};

// Backends is allocated on the heap before platform_ is built, so the references handed to
// Platform point at members that keep their addresses for as long as this object lives.
NativePlatform::NativePlatform() : backends_(std::make_unique<Backends>()) {
    Backends& b = *backends_;
    platform_ = std::make_unique<Platform>(b.registry, b.services, b.processes, b.serialPorts,
                                           b.http, b.net, b.sockets, b.clock, b.text, b.files,
                                           b.system, b.resources);
}

NativePlatform::~NativePlatform() = default;

// This only forwards to the Win32 routine, which limits DLL loading to the system folder.
void restrictDllSearch() {
    win32::restrictDllSearchToSystemFolder();
}

}  // namespace platform
