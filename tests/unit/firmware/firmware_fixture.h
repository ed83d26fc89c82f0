#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "emulator/loader_mode.h"
#include "emulator/virtual_printer.h"
#include "emulator/virtual_serial_ports.h"
#include "installer/context/operation_context.h"
#include "installer/device/serial_port.h"
#include "installer/firmware/firmware_image_name.h"
#include "installer/firmware/shipped_image.h"
#include "installer/logging/log_file.h"
#include "platform/posix/posix_text.h"
#include "tests/fakes/fake_platform.h"
#include "tests/support/log_entries.h"
#include "tests/support/serial_port_map.h"
#include "tests/support/shipped_payload.h"
#include "tests/support/test_context.h"
#include "tests/unit/firmware/faulty_ports.h"

namespace fwtest {

using RecordingTask = testsupport::RecordingSink;

// An image of size bytes ending in the trailer: parameter, flags, device type. The bytes before
// the trailer follow a pattern that repeats only after 251 bytes, so misplaced blocks show.
inline std::string makeImage(size_t size, uint8_t type, uint8_t flags = 0,
                             std::string parameter = std::string("\x0A\x0B\x0C\x0D", 4)) {
    std::string image(size, '\0');
    for (size_t i = 0; i < size; ++i) {
        image[i] = static_cast<char>((i * 7 + i / 251) % 251);
    }
    if (size >= 6) {
        image.replace(size - 6, 4, parameter);
        image[size - 2] = static_cast<char>(flags);
        image[size - 1] = static_cast<char>(type);
    }
    return image;
}

// The image as the loader's memory holds it after a flash: padded with 0xFF to whole blocks.
inline std::vector<uint8_t> padded(const std::string& image) {
    std::vector<uint8_t> bytes(image.begin(), image.end());
    bytes.resize((image.size() + 255) / 256 * 256, 0xFF);
    return bytes;
}

// The installer's firmware update against virtual printers with loaders on virtual serial ports,
// a fake clock, fake files and registry and a log in memory.
class FirmwareTest : public ::testing::Test {
protected:
    static constexpr const char* kLogPath = "firmware.log";

    struct Printer {
        Printer(platform::Clock& clock, platform::Text& text, emulator::PrinterConfig config,
                emulator::LoaderConfig loaderConfig)
            : printer(clock, text, std::move(config)), loader(printer, std::move(loaderConfig)) {}
        emulator::VirtualPrinter printer;
        emulator::VirtualLoader loader;
    };

    void SetUp() override { ASSERT_TRUE(log.open(kLogPath)); }

    Printer& addPrinter(const std::string& portName, emulator::PrinterConfig config = {},
                        emulator::LoaderConfig loaderConfig = {}) {
        auto& added =
            printers_.emplace_back(clock, text, std::move(config), std::move(loaderConfig));
        ports.attach(portName, &added.printer);
        return added;
    }

    // The serial-port map, in enumeration order: {value name, port}.
    void listPorts(const std::vector<std::pair<std::string, std::string>>& entries) {
        testsupport::listSerialPorts(test.registry, entries);
    }

    // The image as the program carries it: in its payload and, unpacked, in the work folder.
    // Returns its path there.
    std::string addImage(const std::string& bytes, const ShippedImage& image = kOstraImage) {
        const std::string member = ShippedImageMember(image);
        std::erase_if(payload_, [&](const auto& m) { return m.first == member; });
        payload_.emplace_back(member, bytes);
        testsupport::shipPayload(test, parts.workspace, payload_);
        return ShippedImagePath(task(), image);
    }

    // The image as a flash takes it: read from the work folder and checked.
    CheckedImage shipped(const ShippedImage& image = kOstraImage) {
        return ReadShippedImage(task(), image);
    }

    // Log entries without their time stamps.
    std::vector<std::string> logLines() const {
        return testsupport::logEntries(test.files, kLogPath);
    }

    size_t countLog(const std::string& line) const {
        const auto lines = logLines();
        return static_cast<size_t>(std::count(lines.begin(), lines.end(), line));
    }

    // The context the update runs in: the fixture's settings, or the ones given (which must
    // outlive the call), and the recording sink.
    OperationContext task() { return task(parts.settings); }
    OperationContext task(const Settings& settings) {
        return OperationContext(test.platform(), settings, parts.workspace, parts.devMode, log,
                                sink);
    }

    fakes::FakeClock clock;
    platform::PosixText text;
    emulator::VirtualSerialPorts ports{clock};
    FaultyPorts faultyPorts{ports};
    fakes::FakePlatform test{faultyPorts, text, clock};
    TLogFile log{test.files, clock, text};
    testsupport::ContextParts parts;
    RecordingTask& sink = parts.sink;

private:
    std::list<Printer> printers_;
    std::vector<std::pair<std::string, std::string>> payload_;
};

}  // namespace fwtest
