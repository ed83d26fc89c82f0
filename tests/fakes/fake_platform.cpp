#include "tests/fakes/fake_platform.h"

#ifdef _WIN32
#include "platform/win32/win32_text.h"
using HostText = platform::Win32Text;
#else
#include "platform/posix/posix_text.h"
using HostText = platform::PosixText;
#endif

namespace fakes {

namespace {

class NoSerialPorts : public platform::SerialPorts {
public:
    platform::Result<std::unique_ptr<platform::SerialPort>> open(const std::string&) override {
        return platform::failure(platform::err::kFileNotFound);
    }
};

class NoHttp : public platform::HttpClient {
public:
    platform::HttpOutcome send(const platform::HttpRequest&) override {
        // A socket-kind error, so code under test sees an ordinary network failure.
        return platform::HttpError{platform::HttpErrorKind::Socket, 12029, "no HTTP peer"};
    }
};

class NoNet : public platform::Net {
public:
    std::string localAddress() override { return {}; }
    platform::Result<std::vector<platform::ArpRow>> arpTable() override {
        return platform::failure(platform::err::kNotSupported);
    }
    platform::Result<platform::PingReply> ping(const std::string&, uint32_t) override {
        return platform::failure(platform::err::kNotSupported);
    }
};

class NoSockets : public platform::Sockets {
public:
    platform::Result<std::unique_ptr<platform::Socket>> connect(platform::SocketKind,
                                                                const std::string&, uint16_t,
                                                                uint32_t) override {
        return platform::failure(platform::err::kNotSupported);
    }
};

}  // namespace

// Allocated once per fake; the default slot pointers aim into it, so it must live as long as the
// fake.
struct FakePlatform::Defaults {
    NoSerialPorts serialPorts;
    NoHttp http;
    NoNet net;
    NoSockets sockets;
    HostText text;
};

FakePlatform::FakePlatform()
    : defaults_(std::make_unique<Defaults>()),
      serialPorts_(&defaults_->serialPorts),
      http_(&defaults_->http),
      net_(&defaults_->net),
      sockets_(&defaults_->sockets),
      clock_(&clock),
      text_(&defaults_->text) {}

FakePlatform::FakePlatform(platform::SerialPorts& ports, platform::Text& text,
                           platform::Clock& clock)
    : FakePlatform() {
    useSerialPorts(ports);
    useText(text);
    useClock(clock);
}

FakePlatform::~FakePlatform() = default;

void FakePlatform::useSerialPorts(platform::SerialPorts& ports) {
    serialPorts_ = &ports;
    platform_.reset();
}

void FakePlatform::useHttp(platform::HttpClient& http) {
    http_ = &http;
    platform_.reset();
}

void FakePlatform::useNet(platform::Net& net) {
    net_ = &net;
    platform_.reset();
}

void FakePlatform::useSockets(platform::Sockets& sockets) {
    sockets_ = &sockets;
    platform_.reset();
}

void FakePlatform::useClock(platform::Clock& outside) {
    clock_ = &outside;
    platform_.reset();
}

void FakePlatform::useText(platform::Text& outside) {
    text_ = &outside;
    platform_.reset();
}

platform::Platform& FakePlatform::platform() {
    if (!platform_) {
        // Built lazily. registry, services, processes, files, system and resources are members
        // passed directly rather than through slots, so no use* call replaces them.
        platform_ = std::make_unique<platform::Platform>(registry, services, processes,
                                                         *serialPorts_, *http_, *net_, *sockets_,
                                                         *clock_, *text_, files, system, resources);
    }
    return *platform_;
}

// Gives the current text slot without building the Platform.
platform::Text& FakePlatform::text() {
    return *text_;
}

}  // namespace fakes
