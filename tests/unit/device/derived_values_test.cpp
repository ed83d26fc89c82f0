/*
 * Checks the values Device derives from its own record without talking to a printer: state bits
 * from found, model and major version; whether firmware is current, including in dev mode; display
 * and picture names from the model table; and the dotted version text. Each test walks a table of
 * rows, sets fields directly on the fixture's device and compares the derived value, naming the
 * row in the failure message.
 */
#include <gtest/gtest.h>

#include "tests/unit/device/device_fixture.h"

namespace {

using devtest::DeviceTest;

// The bits depend on both model and major. Model 3 and model 5 at 565 share 0x0D, nothing found
// gives 0x24, and an unidentified model 9 gives 0x25.
TEST_F(DeviceTest, StateBitsForEachKindOfResult) {
    struct Row {
        const char* name;
        bool found;
        uint8_t model;
        uint32_t major;
        uint8_t bits;
    };
    const std::vector<Row> rows = {
        {"PPP variant", true, 0, 670, 0x23},    {"OSTRA model 3, COM firmware", true, 3, 565, 0x0D},
        {"nothing found", false, 0, 0, 0x24},   {"model 5", true, 5, 565, 0x0D},
        {"Zentor model 8", true, 8, 665, 0x15}, {"570 is a PPP major too", true, 4, 570, 0x0B},
        {"unknown model", true, 9, 565, 0x25},
    };
    for (const auto& row : rows) {
        device->found = row.found;
        device->modelCode = row.model;
        device->versionMajor = row.major;
        EXPECT_EQ(device->StateBits(), row.bits) << row.name;
    }
}

// Each shipped major has its own minimum: 565 needs at least 565.1.0 and 665 needs at least
// 665.4.32. Majors 570, 600 and 670 are never current, while 566 and 700 are current at any minor.
TEST_F(DeviceTest, FirmwareIsCurrentFromTheShippedVersions) {
    struct Row {
        uint32_t major, minor, build;
        bool current;
    };
    const std::vector<Row> rows = {
        {565, 1, 0, true},  {565, 0, 99, false}, {564, 9, 9, false}, {566, 0, 0, true},
        {665, 4, 32, true}, {665, 4, 31, false}, {665, 5, 0, true},  {670, 9, 9, false},
        {570, 9, 9, false}, {600, 0, 0, false},  {700, 0, 0, true},
    };
    for (const auto& row : rows) {
        device->versionMajor = row.major;
        device->versionMinor = row.minor;
        device->versionBuild = row.build;
        EXPECT_EQ(device->FirmwareIsCurrent(), row.current) << device->VersionText();
        // dev mode is read when a Device is built, so a second device is made while the flag is
        // set. It reports no firmware as current. The flag is cleared again so the fixture's
        // device and the next row are unaffected.
        parts.devMode = true;
        Device devModeDevice(context());
        devModeDevice.versionMajor = row.major;
        devModeDevice.versionMinor = row.minor;
        devModeDevice.versionBuild = row.build;
        EXPECT_FALSE(devModeDevice.FirmwareIsCurrent()) << device->VersionText() << " in dev mode";
        parts.devMode = false;
    }
}

TEST_F(DeviceTest, NamesAndPicturesFromTheModelTable) {
    struct Row {
        uint8_t model;
        const char* name;
        const char* picture;
    };
    // Codes 0, 10 and 255 have no entry. Code 7 has an empty name but a one-space picture name.
    const std::vector<Row> rows = {
        {0, "", ""},
        {1, "OSTRA Mini", "OSTRA_Mini.png"},
        {3, "Остра Принт 57 Ф", "OSTRA_Print_57.png"},
        {4, "Остра Принт 57 Плюс Ф", "OSTRA_Print_57_Plus.png"},
        {7, "", " "},
        {8, "Зентор 2Ф", "Zentor2F.png"},
        {9, "Зентор 2СФ", "Zentor2SF.png"},
        {10, "", ""},
        {255, "", ""},
    };
    for (const auto& row : rows) {
        device->modelCode = row.model;
        EXPECT_EQ(device->DisplayName(), row.name) << int(row.model);
        EXPECT_EQ(device->PictureName(), row.picture) << int(row.model);
    }
}

// The largest 32-bit major prints as an unsigned number, not a negative one.
TEST_F(DeviceTest, VersionTextJoinsUnsignedNumbers) {
    device->versionMajor = 4294967295u;
    device->versionMinor = 0;
    device->versionBuild = 12;
    EXPECT_EQ(device->VersionText(), "4294967295.0.12");
}

}  // namespace
