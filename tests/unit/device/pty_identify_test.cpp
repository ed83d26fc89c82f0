// Identification and printing over a real pseudo-terminal through the POSIX serial backend, as
// the installer does on a COM port. Real time: the first speed's one-second pause.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <thread>

#include "emulator/pty_link.h"
#include "installer/device/device.h"
#include "platform/posix/posix_clock.h"
#include "platform/posix/posix_serial.h"
#include "platform/posix/posix_text.h"
#include "tests/fakes/fake_platform.h"

namespace {

class PtyIdentifyTest : public ::testing::Test {
protected:
    PtyIdentifyTest() {
        test.useSerialPorts(serial);
        test.useClock(clock);
        test.useText(text);
    }

    void SetUp() override {
        char pattern[] = "/tmp/velmora-serial-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        const char* previous = getenv("VELMORA_SERIAL_DIR");
        if (previous) {
            previousDir_ = previous;
        }
        setenv("VELMORA_SERIAL_DIR", dir_.c_str(), 1);

        emulator::PrinterConfig config;
        config.model = "4";
        config.version = {"565", "1", "0"};
        printer_ = std::make_unique<emulator::VirtualPrinter>(clock, text, config);
        auto created = emulator::PtyLink::create(*printer_, dir_ + "/COM5");
        ASSERT_TRUE(created.ok()) << created.code();
        link_ = std::move(created.value());
        server_ = std::thread([this] { link_->serve(); });
    }

    void TearDown() override {
        if (link_) {
            link_->stop();
            server_.join();
            link_.reset();
        }
        if (previousDir_) {
            setenv("VELMORA_SERIAL_DIR", previousDir_->c_str(), 1);
        } else {
            unsetenv("VELMORA_SERIAL_DIR");
        }
        std::filesystem::remove_all(dir_);
    }

    platform::PosixClock clock;
    platform::PosixText text;
    platform::PosixSerialPorts serial;
    fakes::FakePlatform test;
    std::unique_ptr<emulator::VirtualPrinter> printer_;

private:
    std::string dir_;
    std::optional<std::string> previousDir_;
    std::unique_ptr<emulator::PtyLink> link_;
    std::thread server_;
};

TEST_F(PtyIdentifyTest, ScanFindsAndIdentifiesThePrinterThenPrints) {
    test.registry.setString(platform::RegRoot::LocalMachine, kSerialCommKey, "\\Device\\Serial0",
                            "COM5");
    Device device(test.platform(), nullptr);
    ASSERT_TRUE(device.ScanAllPorts());
    EXPECT_TRUE(device.found);
    EXPECT_EQ(device.portNumberText, "5");
    EXPECT_EQ(device.speedIndex, 0u);
    EXPECT_EQ(device.modelCode, 4);
    EXPECT_EQ(device.modelName, "Остра Принт 57 Плюс Ф");
    EXPECT_EQ(device.VersionText(), "565.1.0");
    EXPECT_TRUE(device.FirmwareIsCurrent());

    ASSERT_TRUE(device.PrintLines("COM5", {"Порт: COM11", "Скорость: 57600"}));
    const auto documents = printer_->documents();
    ASSERT_EQ(documents.size(), 1u);
    EXPECT_TRUE(documents[0].closed);
    EXPECT_EQ(documents[0].lines.at(0).text, "Порт: COM11");
}

}  // namespace
