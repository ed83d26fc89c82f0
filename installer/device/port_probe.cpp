#include "installer/device/port_probe.h"

#include <cstdio>

#include "installer/device/decimal_text.h"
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

// After an ACK to ENQ: whether one more byte follows at once, as from a loader; then it is logged
// and named in device.waitingLoader.
bool HeardLoader(Device& device, TSerialPort& port, uint32_t index) {
    uint8_t type = kNoByte;
    if (!port.ReadWithin(&type, 1, kLoaderTypeWaitMs) || type == kNoByte) {
        return false;
    }
    if (type == frame::kStx) {
        // The firmware's frame of an answer still pending on the line, not a device type: the
        // query that follows skips it by its packet number.
        device.Log("Read " + std::to_string(type));
        return false;
    }
    device.Log("Read " + std::to_string(type));
    const ComPort loaderPort(port.portNumber);
    // Only "USB" and "COM" tell the restore how the loader is connected; a bridge's own type
    // names neither.
    const std::string line = device.connectionType == "USB" ? "USB" : "COM";
    device.waitingLoader = WaitingLoader{loaderPort, line, type, index};
    device.Log("Loader waiting on " + loaderPort.name() + " (" + line + "), device type " +
               hexByte(type));
    return true;
}

}  // namespace

bool Identify(Device& device, TSerialPort& port) {
    for (uint32_t index = 0; index < kSpeedTable.size(); ++index) {
        if (device.Abandoned()) {
            return false;
        }
        device.Log("try  " + std::to_string(kSpeedTable[index]));
        if (!port.Reopen(kSpeedTable[index], kReopenPauseMs)) {
            return false;
        }
        device.Log("try  write");
        const uint8_t enq = frame::kEnq;
        uint8_t answer = 0xFF;
        if (port.Write(&enq, 1)) {
            for (int i = 0; i < kEnqReads; ++i) {
                answer = 0xFF;  // what a read that times out leaves
                if (!device.ReadPort(port, &answer, 1)) {
                    device.Log("Read error");
                    break;
                }
                device.Log("Read " + std::to_string(answer));
                if (answer == 0x00 || answer == frame::kAck || answer == frame::kPppReady) {
                    break;
                }
            }
        }

        if (answer == frame::kAck && HeardLoader(device, port, index)) {
            return false;
        }
        if (answer == frame::kAck) {
            device.Log("Получение информации об устройстве");
            device.portNumberText = std::to_string(port.portNumber);
            device.speedIndex = index;

            device.Log("Получение информации о модели устройства");
            ZentorCommand command = device.MakeCommand(0x02);
            command.AddField("21");
            if (!device.ExchangeOk(port, command, kQueryLimitSeconds)) {
                return false;
            }
            const auto model = parseDecimal(command.Field(1));
            if (!model) {
                return false;
            }
            device.modelCode = static_cast<uint8_t>(*model & 0xFF);
            if (device.modelCode == 17) {
                device.modelCode = 4;
            }
            device.modelName = modelEntry(device.modelCode).displayName;
            device.Log("Модель устройства: " + device.modelName);
            if (!isIdentifiedModel(device.modelCode)) {
                return false;
            }

            device.Log("Получение информации о версии устройства");
            command.Reset();
            command.commandCode = 0x02;
            command.AddField("2");
            if (!device.ExchangeOk(port, command, kQueryLimitSeconds)) {
                return false;
            }
            const auto major = parseDecimal(command.Field(1));
            if (!major) {
                return false;
            }
            device.versionMajor = static_cast<uint32_t>(*major);
            device.versionMinor = static_cast<uint32_t>(parseDecimal(command.Field(2)).value_or(0));
            device.versionBuild = static_cast<uint32_t>(parseDecimal(command.Field(3)).value_or(0));
            device.Log("Версия устройства: " + device.VersionText());
            device.found = true;
            return true;
        }
        if (answer == frame::kPppReady) {
            // The PPP firmware variant does not speak frames: it is found, but only the loader can
            // tell more, and the update always replaces it.
            device.found = true;
            device.versionMajor = 670;
            device.portNumberText = std::to_string(port.portNumber);
            device.speedIndex = index;
            return true;
        }
    }
    return false;
}

bool ProbePort(Device& device, const std::string& portName, const std::string& type) {
    device.Log("Проверка: " + portName + ", connectType " + type);
    device.Reset();
    if (type.empty()) {
        return false;
    }
    device.connectionType = type;
    const auto number = parsePortNumber(portName);
    if (!number) {
        return false;
    }
    const platform::Platform& platform = device.context().platform();
    TSerialPort port(platform.serialPorts(), platform.clock());
    const platform::Status opened = port.TryOpenPort(*number, kSpeedTable[0]);
    if (!opened) {
        const PortNotOpened failure{ComPort(*number), opened.code()};
        device.Log(portNotOpenedText(failure));
        notePortNotOpened(device.portsNotOpened, failure);
        return false;
    }
    const bool identified = Identify(device, port);
    port.Close();
    if (!identified) {
        // Identify fills in the port and the model before a later query fails; a failed probe
        // leaves no half-found printer behind, only the loader it heard.
        auto heard = std::move(device.waitingLoader);
        device.Reset();
        device.waitingLoader = std::move(heard);
    }
    return identified;
}
