#pragma once

#include <memory>

#include "platform/clock.h"
#include "platform/files.h"
#include "platform/http.h"
#include "platform/net.h"
#include "platform/processes.h"
#include "platform/registry.h"
#include "platform/resources.h"
#include "platform/serial.h"
#include "platform/services.h"
#include "platform/sockets.h"
#include "platform/system.h"
#include "platform/text.h"

namespace platform {

// The operating system as the core sees it: one object handed to every component, holding the
// backends by reference. A test builds one from fakes; the program from the real backends.
class Platform {
public:
    Platform(Registry& registry, Services& services, Processes& processes, SerialPorts& serialPorts,
             HttpClient& http, Net& net, Sockets& sockets, Clock& clock, Text& text, Files& files,
             System& system, Resources& resources)
        : registry_(registry),
          services_(services),
          processes_(processes),
          serialPorts_(serialPorts),
          http_(http),
          net_(net),
          sockets_(sockets),
          clock_(clock),
          text_(text),
          files_(files),
          system_(system),
          resources_(resources) {}

    Registry& registry() const { return registry_; }
    Services& services() const { return services_; }
    Processes& processes() const { return processes_; }
    SerialPorts& serialPorts() const { return serialPorts_; }
    HttpClient& http() const { return http_; }
    Net& net() const { return net_; }
    Sockets& sockets() const { return sockets_; }
    Clock& clock() const { return clock_; }
    Text& text() const { return text_; }
    Files& files() const { return files_; }
    System& system() const { return system_; }
    Resources& resources() const { return resources_; }

private:
    Registry& registry_;
    Services& services_;
    Processes& processes_;
    SerialPorts& serialPorts_;
    HttpClient& http_;
    Net& net_;
    Sockets& sockets_;
    Clock& clock_;
    Text& text_;
    Files& files_;
    System& system_;
    Resources& resources_;
};

// On Windows: every later load of a DLL by name looks in the system folder only, never beside the
// program (see win32/system_library.h). Programs call it first thing. Elsewhere it does nothing.
void restrictDllSearch();

// The real backends of the platform the program runs on, owned together. On Linux the parts
// that have no POSIX counterpart (registry, services, ...) answer err::kNotSupported.
class NativePlatform {
public:
    NativePlatform();
    ~NativePlatform();
    NativePlatform(const NativePlatform&) = delete;
    NativePlatform& operator=(const NativePlatform&) = delete;
    Platform& platform() { return *platform_; }

    struct Backends;

private:
    std::unique_ptr<Backends> backends_;
    std::unique_ptr<Platform> platform_;
};

}  // namespace platform
