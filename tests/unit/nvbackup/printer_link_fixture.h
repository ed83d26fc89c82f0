#pragma once

#include <gtest/gtest.h>

#include "emulator/virtual_printer.h"
#include "emulator/virtual_serial_ports.h"
#include "nvbackup/regist.h"
#include "nvbackup/regist_unit.h"
#include "platform/posix/posix_text.h"
#include "tests/fakes/fake_clock.h"
#include "tests/fakes/fake_files.h"
#include "tests/unit/nvbackup/recording_sockets.h"

namespace nvbackup_test {

// A TRegistrator on virtual serial ports with one virtual printer, the fake clock and in-memory
// files. The printer is on no port until the test attaches it.
class PrinterLinkFixture : public ::testing::Test {
protected:
    fakes::FakeClock clock;
    platform::PosixText text;
    fakes::FakeFiles files;
    RecordingSockets sockets;
    emulator::VirtualPrinter printer{clock, text};
    emulator::VirtualSerialPorts ports{clock};
    nvbackup::RegistUnit unit;
    nvbackup::TRegistrator link{unit, {ports, sockets, clock, text, files}};
};

}  // namespace nvbackup_test
