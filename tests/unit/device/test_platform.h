/*
 * TestPlatform builds a platform::Platform from its own fakes and stubs plus the serial ports,
 * text and clock the caller passes in. Tests seed the public fakes and hand platform() to the code
 * under test. Each stub returns a fixed value or fails with kNotSupported. platform_ is declared
 * last, so every member it is given is constructed before it.
 */
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "tests/fakes/fake_clock.h"
#include "tests/fakes/fake_files.h"
#include "tests/fakes/fake_registry.h"
#include "tests/fakes/fake_resources.h"
#include "tests/fakes/fake_services.h"

// A platform for the device and service tests: fakes for registry, services, files and clock,
// the serial ports and text conversions handed in (virtual or real), and stubs for the rest,
// which the device link never uses. Header-only, so the wine tests can use it as well.
namespace devtest {

// Fixed answers: the same OS version, memory size, folders and GUID on every call.
class StubSystem : public platform::System {
public:
    platform::OsVersion osVersion() override { return {10, 0, 19041, 2, ""}; }
    bool isWow64() override { return false; }
    // 4 shifted left by 30 is 4 × 1073741824 = 4294967296 bytes.
    uint64_t totalPhysicalMemory() override { return 4ull << 30; }
    std::string windowsFolder() override { return windows; }
    std::string appDataFolder() override { return "C:\\Users\\kassa\\AppData\\Roaming"; }
    std::string currentDirectory() override { return "C:\\kassa"; }
    std::vector<std::string> commandLineArgs() override { return {"Velmora.exe"}; }
    std::string newGuid() override { return "{00000000-0000-0000-0000-000000000001}"; }
    uint32_t lastError() override { return 0; }

    // Public and mutable, so a test can point windowsFolder somewhere else.
    std::string windows = "C:\\Windows";
};

class StubProcesses : public platform::Processes {
public:
    platform::Result<std::vector<platform::ProcessEntry>> snapshot() override { return no(); }
    platform::Result<std::string> imagePath(uint32_t) override { return no(); }
    platform::Status terminate(uint32_t, uint32_t) override { return no(); }
    platform::Result<platform::ProcessOutcome> create(const platform::ProcessLaunch&) override {
        return no();
    }
    platform::Status shellOpen(const std::string&, const std::string&, const std::string&,
                               bool) override {
        return no();
    }

private:
    // One failing status serves every method; each Result return is built from it.
    static platform::Status no() { return platform::failure(platform::err::kNotSupported); }
};

class StubHttp : public platform::HttpClient {
public:
    platform::HttpOutcome send(const platform::HttpRequest&) override {
        // Every request fails as an Other error with kNotSupported, so no test ever reaches a
        // network.
        return platform::HttpError{platform::HttpErrorKind::Other, platform::err::kNotSupported,
                                   "no network in these tests"};
    }
};

class StubNet : public platform::Net {
public:
    // An empty address, and ARP and ping always fail.
    std::string localAddress() override { return {}; }
    platform::Result<std::vector<platform::ArpRow>> arpTable() override {
        return platform::failure(platform::err::kNotSupported);
    }
    platform::Result<platform::PingReply> ping(const std::string&, uint32_t) override {
        return platform::failure(platform::err::kNotSupported);
    }
};

class StubSockets : public platform::Sockets {
public:
    platform::Result<std::unique_ptr<platform::Socket>> connect(platform::SocketKind,
                                                                const std::string&, uint16_t,
                                                                uint32_t) override {
        return platform::failure(platform::err::kNotSupported);
    }
};

class TestPlatform {
public:
    // Builds platform_ from the members above; the passed-in serial, text and clock must outlive
    // this object.
    TestPlatform(platform::SerialPorts& serial, platform::Text& text, platform::Clock& clock)
        : platform_(registry, services, processes_, serial, http_, net_, sockets_, clock, text,
                    files, system, resources_) {}

    // Returns a reference to a member, so the TestPlatform must stay alive while the platform is
    // in use.
    const platform::Platform& platform() const { return platform_; }

    // Public so that tests can seed registry values, services and files before the code under test
    // reads them.
    fakes::FakeRegistry registry;
    fakes::FakeServices services;
    fakes::FakeFiles files;
    StubSystem system;

private:
    StubProcesses processes_;
    StubHttp http_;
    StubNet net_;
    StubSockets sockets_;
    fakes::FakeResources resources_;
    platform::Platform platform_;
};

}  // namespace devtest
