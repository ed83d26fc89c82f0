// How a restore through a loader found waiting ends when the loader does not take the image.

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>

#include "installer/device/device.h"
#include "installer/firmware/loader_restore.h"
#include "tests/unit/firmware/firmware_fixture.h"

namespace {

using emulator::LoaderConfig;
using fwtest::FirmwareTest;

enum class Place { Loader, SilentPort, NoPort };

struct RestoreFailureRow {
    const char* name;
    Place place;
    std::function<void(LoaderConfig&)> fault;  // none: the loader takes the image
    bool shipped;                              // the work folder holds the program's own image
    uint32_t code;                             // the loader's failure number in the outcome
};

void PrintTo(const RestoreFailureRow& row, std::ostream* os) {
    *os << row.name;
}

class RestoreFailure : public FirmwareTest,
                       public ::testing::WithParamInterface<RestoreFailureRow> {};

TEST_P(RestoreFailure, EndsNotFlashedWithTheLoadersFailureNumber) {
    const RestoreFailureRow& row = GetParam();
    emulator::VirtualLoader* loader = nullptr;
    if (row.place == Place::Loader) {
        LoaderConfig config;
        config.startInLoader = true;
        config.startSpeed = 19200;
        config.deviceType = 0x05;
        if (row.fault) {
            row.fault(config);
        }
        loader = &addPrinter("COM3", {}, config).loader;
    } else if (row.place == Place::SilentPort) {
        ports.attach("COM3", nullptr);
    }
    listPorts({{"\\Device\\Serial0", "COM3"}});
    if (row.shipped) {
        addImage(fwtest::makeImage(1000, 0x05));
    }
    Device device(task());

    const FlashOutcome outcome =
        RestoreFromLoader(task(), device, WaitingLoader{ComPort(3), "COM", 0x05, 3}, kOstraImage);

    EXPECT_EQ(outcome.end, FlashEnd::NotFlashed);
    EXPECT_EQ(outcome.code, row.code);
    EXPECT_FALSE(outcome.port);
    EXPECT_FALSE(device.found);
    if (loader) {
        EXPECT_EQ(loader->restarts(), 0u) << "RESTART was sent to a waiting loader";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, RestoreFailure,
    ::testing::Values(
        RestoreFailureRow{"FlashWriteFailsAtABlock", Place::Loader,
                          [](LoaderConfig& c) { c.faults.canBlock = 1; }, true, 21},
        RestoreFailureRow{"FlashWriteFailsAtFinish", Place::Loader,
                          [](LoaderConfig& c) { c.faults.canFinish = true; }, true, 24},
        RestoreFailureRow{"LoaderSilentAfterBegin", Place::Loader,
                          [](LoaderConfig& c) { c.faults.silentAfterBegin = true; }, true, 18},
        RestoreFailureRow{"LoaderOfAnotherType", Place::Loader,
                          [](LoaderConfig& c) { c.deviceType = 0x04; }, true, 14},
        // The loader has gone since it was found: nothing answers its SYNC.
        RestoreFailureRow{"LoaderGone", Place::SilentPort, nullptr, true, 5},
        // No error line was written: the protocol never ran.
        RestoreFailureRow{"PortDoesNotOpen", Place::NoPort, nullptr, true, 0},
        RestoreFailureRow{"ImageNotTheProgramsOwn", Place::Loader, nullptr, false, 0}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
