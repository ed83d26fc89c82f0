#include <cstdio>

#include "installer/device/decimal_text.h"
#include "installer/device/device.h"
#include "installer/device/device_tables.h"

namespace {

constexpr uint32_t kQueryLimitSeconds = 30;
constexpr uint32_t kReopenPauseMs = 1000;
constexpr int kEnqReads = 5;
// A printer's loader takes ENQ for its DEVICE TYPE message and answers ACK and its device type in
// one piece; the COM firmware answers ACK alone. After an ACK the next byte is waited for this
// long.
constexpr uint32_t kLoaderTypeWaitMs = 200;
constexpr uint8_t kNoByte = 0xFF;  // what a read that times out leaves

// "0x05"
std::string hexByte(uint8_t byte) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%02X", byte);
    return text;
}

bool isIdentifiedModel(uint8_t model) {
    return model == 3 || model == 4 || model == 5 || model == 8;
}

}  // namespace

bool Device::Identify(TSerialPort& port) {
    for (uint32_t index = 0; index < kSpeedTable.size(); ++index) {
        if (Abandoned()) {
            return false;
        }
        Log("try  " + std::to_string(kSpeedTable[index]));
        if (!port.Reopen(kSpeedTable[index], kReopenPauseMs)) {
            return false;
        }
        Log("try  write");
        const uint8_t enq = frame::kEnq;
        uint8_t answer = 0xFF;
        if (port.Write(&enq, 1)) {
            for (int i = 0; i < kEnqReads; ++i) {
                answer = 0xFF;  // what a read that times out leaves
                if (!ReadPort(port, &answer, 1)) {
                    Log("Read error");
                    break;
                }
                Log("Read " + std::to_string(answer));
                if (answer == 0x00 || answer == frame::kAck || answer == frame::kPppReady) {
                    break;
                }
            }
        }

        if (answer == frame::kAck && HeardLoader(port, index)) {
            return false;
        }
        if (answer == frame::kAck) {
            Log("Получение информации об устройстве");
            portNumberText = std::to_string(port.portNumber);
            speedIndex = index;

            Log("Получение информации о модели устройства");
            ZentorCommand command(encoding, 0x02, linkPassword_);
            command.AddField("21");
            if (!ExchangeOk(port, command, kQueryLimitSeconds)) {
                return false;
            }
            const auto model = parseDecimal(command.Field(1));
            if (!model) {
                return false;
            }
            modelCode = static_cast<uint8_t>(*model & 0xFF);
            if (modelCode == 17) {
                modelCode = 4;
            }
            modelName = modelEntry(modelCode).displayName;
            Log("Модель устройства: " + modelName);
            if (!isIdentifiedModel(modelCode)) {
                return false;
            }

            Log("Получение информации о версии устройства");
            command.Reset();
            command.commandCode = 0x02;
            command.AddField("2");
            if (!ExchangeOk(port, command, kQueryLimitSeconds)) {
                return false;
            }
            const auto major = parseDecimal(command.Field(1));
            if (!major) {
                return false;
            }
            versionMajor = static_cast<uint32_t>(*major);
            versionMinor = static_cast<uint32_t>(parseDecimal(command.Field(2)).value_or(0));
            versionBuild = static_cast<uint32_t>(parseDecimal(command.Field(3)).value_or(0));
            Log("Версия устройства: " + VersionText());
            found = true;
            return true;
        }
        if (answer == frame::kPppReady) {
            // The PPP firmware variant does not speak frames: it is found, but only the loader
            // can tell more, and the update always replaces it.
            found = true;
            versionMajor = 670;
            portNumberText = std::to_string(port.portNumber);
            speedIndex = index;
            return true;
        }
    }
    return false;
}

bool Device::HeardLoader(TSerialPort& port, uint32_t index) {
    uint8_t type = kNoByte;
    if (!port.ReadWithin(&type, 1, kLoaderTypeWaitMs) || type == kNoByte) {
        return false;
    }
    Log("Read " + std::to_string(type));
    const std::string portName = "COM" + std::to_string(port.portNumber);
    // Only "USB" and "COM" tell the restore how the loader is connected; a bridge's own type
    // names neither.
    const std::string line = connectionType == "USB" ? "USB" : "COM";
    waitingLoader = WaitingLoader{portName, line, type, index};
    Log("Loader waiting on " + portName + " (" + line + "), device type " + hexByte(type));
    return true;
}

bool Device::Exchange(TSerialPort& port, ZentorCommand& command, uint32_t limitSeconds) {
    return SendFrame(port, command.BuildFrame()) && ReceiveAnswer(port, command, limitSeconds);
}

bool Device::ExchangeOk(TSerialPort& port, ZentorCommand& command, uint32_t limitSeconds) {
    return Exchange(port, command, limitSeconds) && command.errorCode == 0;
}
