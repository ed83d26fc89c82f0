#pragma once

#include <memory>

#include "platform/platform.h"
#include "tests/fakes/fake_clock.h"
#include "tests/fakes/fake_files.h"
#include "tests/fakes/fake_processes.h"
#include "tests/fakes/fake_registry.h"
#include "tests/fakes/fake_resources.h"
#include "tests/fakes/fake_services.h"
#include "tests/fakes/fake_system.h"

namespace fakes {

// A whole platform of fakes for the core's tests, with the host's real text conversions. Serial
// ports, HTTP, network probes and sockets answer "not supported" until a test plugs its own in
// (the virtual printer's ports, a fake HTTP peer, ...) before calling platform(). The clock and the
// text conversions can be replaced too, by ones the test shares with other parts (a virtual
// printer, a log file); the owned FakeClock is the default and always the one FakeProcesses
// advances.
class FakePlatform {
public:
    FakePlatform();
    // Serial ports, text conversions and clock shared with the rest of a test.
    FakePlatform(platform::SerialPorts& ports, platform::Text& text, platform::Clock& clock);
    ~FakePlatform();

    FakeClock clock;
    FakeFiles files;
    FakeProcesses processes{&clock};
    FakeRegistry registry;
    FakeServices services;
    FakeSystem system;
    FakeResources resources;

    void useSerialPorts(platform::SerialPorts& ports);
    void useHttp(platform::HttpClient& http);
    void useNet(platform::Net& net);
    void useSockets(platform::Sockets& sockets);
    void useClock(platform::Clock& clock);
    void useText(platform::Text& text);

    // The platform over the fakes; rebuilt when a use...() call changed a part.
    platform::Platform& platform();
    // The text conversions in use: the host's, or the ones given to useText.
    platform::Text& text();

    struct Defaults;

private:
    std::unique_ptr<Defaults> defaults_;
    platform::SerialPorts* serialPorts_;
    platform::HttpClient* http_;
    platform::Net* net_;
    platform::Sockets* sockets_;
    platform::Clock* clock_;
    platform::Text* text_;
    std::unique_ptr<platform::Platform> platform_;
};

}  // namespace fakes
