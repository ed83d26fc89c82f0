// The image a flash writes is the program's own: the work folder's copy is read once, compared
// with the payload, and those bytes go to the printer on every attempt. A program of the user's
// that changes the copy, before the flash or between its attempts, gets nothing of its own into
// the printer.

#include <gtest/gtest.h>

#include <functional>
#include <ostream>

#include "installer/firmware/flash_firmware.h"
#include "installer/firmware/loader_restore.h"
#include "tests/unit/firmware/firmware_fixture.h"

namespace {

using emulator::LoaderConfig;
using emulator::PrinterConfig;
using fwtest::FirmwareTest;

enum class Flow {
    ComUpdate,  // FlashFirmware from the running firmware, over the ports of the map
    Restore,    // ImageForLoader, then RestoreFromLoader on the loader found waiting
};

enum class Copy {
    Own,      // the work folder holds the payload's bytes
    Changed,  // another image of the same device type, put there after start-up
    Missing,
    // The program's own when the flash read it; another image from then on (ComUpdate: at the
    // printer's restart, before the attempt on the port it came back under; Restore: after the
    // image was chosen for the loader).
    ChangedAfterItWasRead,
};

struct Row {
    const char* name;
    Flow flow;
    Copy copy;
    bool ownBytesWritten;  // otherwise nothing is written at all
};

void PrintTo(const Row& row, std::ostream* os) {
    *os << row.name;
}

class ShippedImageAtUse : public FirmwareTest, public ::testing::WithParamInterface<Row> {
protected:
    // A USB printer in its COM firmware on COM4 that comes back as COM9 after its restart.
    emulator::VirtualLoader& usbPrinterThatMoves(const std::function<void()>& atRestart) {
        LoaderConfig loaderConfig;
        loaderConfig.usb = true;
        auto& printer = addPrinter("COM4", PrinterConfig{}, loaderConfig);
        listPorts({{"\\Device\\USBSER000", "COM4"}});
        printer.loader.setRestartObserver([this, &printer, atRestart] {
            ports.detach("COM4");
            ports.attach("COM9", &printer.printer);
            listPorts({{"\\Device\\USBSER000", "COM9"}});
            atRestart();
        });
        return printer.loader;
    }

    // A printer that powered up in its loader on COM3.
    emulator::VirtualLoader& printerInLoader() {
        PrinterConfig config;
        config.baudRate = 19200;
        LoaderConfig loaderConfig;
        loaderConfig.startInLoader = true;
        return addPrinter("COM3", config, loaderConfig).loader;
    }
};

TEST_P(ShippedImageAtUse, OnlyTheProgramsOwnBytesReachThePrinter) {
    const Row& row = GetParam();
    const std::string own = fwtest::makeImage(1000, 0x05);
    const std::string other = fwtest::makeImage(1000, 0x05, 0, std::string("EVIL"));
    const std::string path = addImage(own);
    const auto change = [&] { test.files.addFile(path, other); };
    if (row.copy == Copy::Changed) {
        change();
    } else if (row.copy == Copy::Missing) {
        ASSERT_TRUE(test.files.removeFile(path));
    }

    emulator::VirtualLoader* loader = nullptr;
    if (row.flow == Flow::ComUpdate) {
        loader = &usbPrinterThatMoves([&] {
            if (row.copy == Copy::ChangedAfterItWasRead) {
                change();
            }
        });
        EXPECT_EQ(FlashFirmware(task(), kOstraImage, ComPort(4), 0).ok(), row.ownBytesWritten);
    } else {
        loader = &printerInLoader();
        const auto image = ImageForLoader(task(), 0x05);
        EXPECT_EQ(image.has_value(),
                  row.copy == Copy::Own || row.copy == Copy::ChangedAfterItWasRead)
            << "the image chosen for the loader is one whose checked bytes fit it";
        if (row.copy == Copy::ChangedAfterItWasRead) {
            change();
        }
        if (image) {
            Device device(task());
            (void)RestoreFromLoader(task(), device, WaitingLoader{ComPort(3), "COM", 0x05}, *image);
        }
    }

    if (row.ownBytesWritten) {
        EXPECT_EQ(loader->flash(), fwtest::padded(own));
    } else {
        EXPECT_EQ(loader->erases(), 0u) << "nothing was written";
        EXPECT_NE(loader->flash(), fwtest::padded(other));
    }
    if (row.copy == Copy::Changed || row.copy == Copy::ChangedAfterItWasRead) {
        // A refused copy is named in the log with the reason; one read before the change is not.
        EXPECT_EQ(countLog("Firmware image not used: " + path +
                           " is not the file this program carries: it was changed after "
                           "start-up, so it is not used") > 0,
                  !row.ownBytesWritten);
    }
    if (row.flow == Flow::ComUpdate) {
        EXPECT_EQ(sink.hasStatus("Ошибка при открытии файла: " + path), !row.ownBytesWritten);
    }
}

INSTANTIATE_TEST_SUITE_P(
    EveryCopy, ShippedImageAtUse,
    ::testing::Values(
        Row{"ComUpdateOwn", Flow::ComUpdate, Copy::Own, true},
        Row{"ComUpdateChanged", Flow::ComUpdate, Copy::Changed, false},
        Row{"ComUpdateMissing", Flow::ComUpdate, Copy::Missing, false},
        Row{"ComUpdateChangedBetweenAttempts", Flow::ComUpdate, Copy::ChangedAfterItWasRead, true},
        Row{"RestoreOwn", Flow::Restore, Copy::Own, true},
        Row{"RestoreChanged", Flow::Restore, Copy::Changed, false},
        Row{"RestoreMissing", Flow::Restore, Copy::Missing, false},
        Row{"RestoreChangedAfterTheChoice", Flow::Restore, Copy::ChangedAfterItWasRead, false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
