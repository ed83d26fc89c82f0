/*
 * Builds and resets the printer's record and derives display values from it. Both constructors end
 * in Reset, and the scan-worker constructor only adds the worker. The worker steers Log and
 * LogBytes to the worker's log and makes ReadPort fail once the probe is abandoned. TakeRecord
 * copies a probe's result into the run's device, and StateBits and FirmwareIsCurrent read the
 * record's model code and version.
 */
#include "installer/device/device.h"

#include <tuple>

#include "installer/device/device_tables.h"

Device::Device(const OperationContext& context)
    : encoding(context.platform().text()),
      log(context.log()),
      context_(context),
      platform_(context.platform()),
      linkPassword_(context.settings().linkPassword) {
    Reset();
}

Device::Device(const OperationContext& context, ScanWorker worker) : Device(context) {
    worker_ = worker;
}

void Device::TakeRecord(const Device& other) {
    modelCode = other.modelCode;
    modelName = other.modelName;
    versionMajor = other.versionMajor;
    versionMinor = other.versionMinor;
    versionBuild = other.versionBuild;
    portNumberText = other.portNumberText;
    speedIndex = other.speedIndex;
    connectionType = other.connectionType;
    found = other.found;
    waitingLoader = other.waitingLoader;
}

void Device::Reset() {
    modelCode = 0;
    modelName.clear();
    versionMajor = 0;
    versionMinor = 0;
    versionBuild = 0;
    portNumberText.clear();
    speedIndex = 0;
    found = false;
    waitingLoader.reset();
}

void Device::Log(const std::string& text) {
    if (worker_.log) {
        worker_.log->line(text, platform_.clock().now());
    } else {
        log.writeLine(text);
    }
}

void Device::LogBytes(const std::string& data, platform::CodePage encoding) {
    if (worker_.log) {
        worker_.log->bytes(data, encoding, platform_.clock().now());
    } else {
        log.writeBytes(data, encoding);
    }
}

bool Device::ReadPort(TSerialPort& port, uint8_t* buffer, size_t count) {
    // Abandoned is checked before each read, so an abandoned probe stops at its next read.
    return !Abandoned() && port.Read(buffer, count);
}

bool Device::Abandoned() const {
    return worker_.abandon && worker_.abandon->load();
}

ZentorCommand Device::MakeCommand(uint8_t code) const {
    return ZentorCommand(encoding, code, linkPassword_);
}

std::string Device::VersionText() const {
    return std::to_string(versionMajor) + "." + std::to_string(versionMinor) + "." +
           std::to_string(versionBuild);
}

std::string Device::DisplayName() const {
    return modelEntry(modelCode).displayName;
}

std::string Device::PictureName() const {
    return modelEntry(modelCode).pictureName;
}

uint8_t Device::StateBits() const {
    using namespace device_state;
    uint8_t bits = 0;
    if (found) {
        bits |= kFound;
    }
    // A major version ending in 70 counts as PPP firmware: 670 gives 70 and kPppFirmware, while
    // 665 gives 65 and kComFirmware.
    bits |= versionMajor % 100 == 70 ? kPppFirmware : kComFirmware;
    if (modelCode == 3 || modelCode == 4 || modelCode == 5) {
        bits |= kOstraModel;
    } else if (modelCode == 8) {
        bits |= kZentorModel;
    } else {
        bits |= kUnknownModel;
    }
    return bits;
}

bool Device::FirmwareIsCurrent() const {
    if (context_.devMode() || versionMajor % 100 == 70) {
        return false;
    }
    // std::tie compares major, then minor, then build. With major 665 (665 / 100 = 6), 665.4.31 is
    // below 665.4.32 and not current; 566.0.0 takes the other branch and passes 565.1.0.
    const auto version = std::tie(versionMajor, versionMinor, versionBuild);
    // The versions of the two images the installer ships.
    if (versionMajor / 100 == 6) {
        return version >= std::make_tuple(665u, 4u, 32u);
    }
    return version >= std::make_tuple(565u, 1u, 0u);
}
