// The payload's stand-in images, as the testbed script makes them: their trailers, and how the
// loaders of the two families take them.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "installer/firmware/flash_firmware.h"
#include "tests/unit/firmware/firmware_fixture.h"
#include "velmora_test_paths.h"

namespace {

using emulator::LoaderConfig;
using emulator::PrinterConfig;
using fwtest::FirmwareTest;

// Each test first runs the Python script into a folder of its own, then reads the images from its
// Setup/BIOS subfolder. If the script cannot run, the test is skipped rather than failed.
class StandInImages : public FirmwareTest {
protected:
    void SetUp() override {
        FirmwareTest::SetUp();
        // The process id in the folder name keeps test processes running side by side apart, and
        // remove_all clears what an earlier run with the same id left.
        folder_ = std::filesystem::temp_directory_path() /
                  ("velmora-firmware-" + std::to_string(::getpid()));
        std::filesystem::remove_all(folder_);
        const std::string command = "python3 '" VELMORA_SOURCE_DIR
                                    "/testbed/make_firmware.py' --out '" +
                                    folder_.string() + "' >/dev/null 2>&1";
        // The script's output is discarded, so any nonzero exit status from the shell, whatever
        // its cause, leads to the skip.
        if (std::system(command.c_str()) != 0) {
            GTEST_SKIP() << "python3 could not run testbed/make_firmware.py";
        }
    }

    void TearDown() override { std::filesystem::remove_all(folder_); }

    // Reads the whole file as bytes. Callers check the size, so an unread file shows up there.
    std::string read(const std::string& name) const {
        std::ifstream in(folder_ / "Setup" / "BIOS" / name, std::ios::binary);
        std::ostringstream bytes;
        bytes << in.rdbuf();
        return bytes.str();
    }

    std::filesystem::path folder_;
};

// A printer powered up in its loader ("--in-loader") runs, after a complete image, the version
// the image names in its header.
TEST_F(StandInImages, EachImageNamesTheVersionOfItsFile) {
    // Each file name holds the version as three dot-separated numbers, and versionNamedByImage
    // must read the same three from the image's bytes. 300 bytes of 0x41 name no version and give
    // nullopt.
    for (const auto& [name, version] :
         {std::pair{"Zentor2F_565.1.0.bin", std::vector<std::string>{"565", "1", "0"}},
          std::pair{"FM16_665.4.32.bin", std::vector<std::string>{"665", "4", "32"}}}) {
        const std::string bytes = read(name);
        EXPECT_EQ(emulator::versionNamedByImage(std::vector<uint8_t>(bytes.begin(), bytes.end())),
                  version)
            << name;
    }
    EXPECT_EQ(emulator::versionNamedByImage(std::vector<uint8_t>(300, 0x41)), std::nullopt);
}

TEST_F(StandInImages, EachFamilysLoaderTakesItsOwnImageOnly) {
    const struct {
        ShippedImage image;
        uint8_t type;
    } images[] = {{kZentorImage, 0x04}, {kOstraImage, 0x05}};
    int port = 1;
    for (const auto& row : images) {
        const std::string name = row.image.fileName();
        const std::string bytes = read(name);
        // More than six bytes, so the last two trailer bytes can be indexed.
        ASSERT_GT(bytes.size(), 6u) << name;
        // The last byte is the device type the image is for.
        EXPECT_EQ(static_cast<uint8_t>(bytes.back()), row.type) << name;
        // Bit 0 of the next-to-last byte flags a PARAMETER, and neither shipped image may have it
        // set.
        EXPECT_EQ(bytes[bytes.size() - 2] & 0x01, 0) << name << ": no PARAMETER";
        addImage(bytes, row.image);
        // Every image goes to a loader of each type, 2 × 2 = 4 flashes, each on a new port from
        // COM1 to COM4.
        for (const uint8_t loaderType : {0x04, 0x05}) {
            SCOPED_TRACE(name + " into a loader of type " + std::to_string(loaderType));
            const std::string portName = "COM" + std::to_string(port++);
            PrinterConfig config;
            config.baudRate = 19200;
            LoaderConfig loaderConfig;
            loaderConfig.startInLoader = true;
            loaderConfig.deviceType = loaderType;
            auto& printer = addPrinter(portName, config, loaderConfig);
            const bool fits = loaderType == row.type;

            const FlashResult result =
                FlashOnPort(task(), shipped(row.image), *ComPort::fromName(portName), 3);

            // Only the matching type is written. A mismatch fails with 14 and no erase, so the
            // type is checked before BEGIN.
            EXPECT_EQ(result.ok(), fits);
            if (fits) {
                EXPECT_EQ(printer.loader.flash(), fwtest::padded(bytes));
            } else {
                EXPECT_EQ(result.failure, 14);
                EXPECT_EQ(printer.loader.erases(), 0u);
            }
        }
    }
}

}  // namespace
