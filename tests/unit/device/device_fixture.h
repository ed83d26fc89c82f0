#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "emulator/virtual_printer.h"
#include "emulator/virtual_serial_ports.h"
#include "installer/device/bridge_settings.h"
#include "installer/device/device.h"
#include "installer/logging/log_file.h"
#include "installer/services/port_relay_manager.h"
#include "platform/posix/posix_text.h"
#include "tests/fakes/fake_platform.h"
#include "tests/support/log_entries.h"
#include "tests/support/serial_port_map.h"
#include "tests/support/test_context.h"

namespace devtest {

using testsupport::RecordingSink;

// A device on virtual serial ports with virtual printers, a fake clock and a log in memory.
class DeviceTest : public ::testing::Test {
protected:
    static constexpr const char* kLogPath = "device.log";

    DeviceTest() {
        test.useSerialPorts(ports);
        test.useClock(clock);
        test.useText(text);
    }

    void SetUp() override {
        ASSERT_TRUE(log.open(kLogPath));
        device = std::make_unique<Device>(context());
    }

    emulator::VirtualPrinter& addPrinter(const std::string& portName,
                                         emulator::PrinterConfig config = {}) {
        printers_.emplace_back(clock, text, std::move(config));
        ports.attach(portName, &printers_.back());
        return printers_.back();
    }

    // The serial-port map, in enumeration order: {value name, port}.
    void listPorts(const std::vector<std::pair<std::string, std::string>>& entries) {
        testsupport::listSerialPorts(test.registry, entries);
    }

    // An installed bridge: its service key, its settings file and a running service.
    void installBridge(const std::string& settings) {
        test.registry.setString(platform::RegRoot::LocalMachine, kPortRelayServiceKey, "ImagePath",
                                "C:\\PortRelay\\PortRelay.exe");
        test.files.addFile(bridgeSettingsPath(test.platform()), settings);
        fakes::ServiceScript script;
        script.waitHint = 500;
        script.stopPendingQueries = 2;
        test.services.addService("PortRelay", script);
    }

    // Log entries without their time stamps.
    std::vector<std::string> logLines() const {
        return testsupport::logEntries(test.files, kLogPath);
    }

    size_t countLog(const std::string& line) const {
        const auto lines = logLines();
        return static_cast<size_t>(std::count(lines.begin(), lines.end(), line));
    }

    bool logHas(const std::string& line) const { return countLog(line) > 0; }

    // The run's context over the fakes: settings, "-dev" and folders from parts.
    OperationContext context() { return parts.context(test.platform(), log); }

    fakes::FakeClock clock;
    platform::PosixText text;
    emulator::VirtualSerialPorts ports{clock};
    fakes::FakePlatform test;
    TLogFile log{test.files, clock, text};
    testsupport::ContextParts parts;
    std::unique_ptr<Device> device;

private:
    std::list<emulator::VirtualPrinter> printers_;
};

}  // namespace devtest
