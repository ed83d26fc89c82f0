/*
 * Carries out the printer commands that open their own port. Each builds a ZentorCommand, runs it
 * through Exchange or ExchangeOk and closes the port on every way out. PrintLines opens the port
 * its caller names at the first speed of kSpeedTable. The cabinet and configuration commands
 * reopen the port and speed the record holds, through OpenFoundPort. A single ZentorCommand serves
 * a sequence of requests, with Reset and a new command code before each.
 */
#include <cstdio>

#include "installer/device/decimal_text.h"
#include "installer/device/device.h"
#include "installer/device/device_tables.h"

namespace {

constexpr uint32_t kCommandLimitSeconds = 30;
constexpr uint32_t kLineLimitSeconds = 1;

// Keeps the last two digits and pads to two: 2024 gives "24", and 5 gives "05".
std::string twoDigits(int value) {
    char text[8];
    std::snprintf(text, sizeof text, "%02d", value % 100);
    return text;
}

}  // namespace

bool Device::OpenFoundPort(TSerialPort& port) {
    // portNumberText "3" becomes "COM3" and port 3; speedIndex is checked against kSpeedTable
    // before it indexes it.
    const auto number = parsePortNumber("COM" + portNumberText);
    if (!number || speedIndex >= kSpeedTable.size()) {
        return false;
    }
    return port.OpenPort(*number, kSpeedTable[speedIndex]);
}

bool Device::PrintLines(const std::string& portName, const std::vector<std::string>& lines,
                        const std::vector<std::string>* attributes) {
    const auto number = parsePortNumber(portName);
    if (!number) {
        return false;
    }
    TSerialPort port(platform_.serialPorts(), platform_.clock());
    if (!port.OpenPort(*number, kSpeedTable[0])) {
        return false;
    }
    const auto now = platform_.clock().now();
    ZentorCommand command(encoding, 0x10, linkPassword_);
    // The date goes as ddmmyy and the time as hhmmss, from the clock at the moment of printing;
    // only this exchange must end with error 0 for printing to go on.
    command.AddField(twoDigits(now.day) + twoDigits(now.month) + twoDigits(now.year));
    command.AddField(twoDigits(now.hour) + twoDigits(now.minute) + twoDigits(now.second));
    if (!ExchangeOk(port, command, kCommandLimitSeconds)) {
        port.Close();
        return false;
    }

    command.Reset();
    command.commandCode = 0x30;
    command.AddField("1");
    // The answer to this request is not checked: the lines are printed whatever it says.
    Exchange(port, command, kCommandLimitSeconds);

    // A line the printer does not acknowledge is not repeated; the document goes on.
    for (size_t i = 0; i < lines.size(); ++i) {
        command.Reset();
        command.commandCode = 0x40;
        command.AddField(lines[i]);
        // An attribute is used only when the list exists, reaches index i and the entry is not
        // empty; so with two attributes and three lines the third line goes with "0".
        const bool hasAttribute = attributes && i < attributes->size() && !(*attributes)[i].empty();
        command.AddField(hasAttribute ? (*attributes)[i] : "0");
        Exchange(port, command, kLineLimitSeconds);
    }

    command.Reset();
    command.commandCode = 0x31;
    command.AddField("0");
    Exchange(port, command, kLineLimitSeconds);
    port.Close();
    // Receiving resets the command before parsing, so only an answer with an error fails here.
    return command.errorCode == 0;
}

bool Device::UpdateConfiguration() {
    Log("Обновление конфигурации, COM" + portNumberText);
    TSerialPort port(platform_.serialPorts(), platform_.clock());
    if (!OpenFoundPort(port)) {
        return false;
    }
    ZentorCommand command(encoding, 0x11, linkPassword_);
    command.AddField("79");
    command.AddField("0");
    // An answer with an error carries no value: writing its empty field back would wipe the
    // setting.
    if (!ExchangeOk(port, command, kCommandLimitSeconds)) {
        port.Close();
        return false;
    }
    const std::string value = command.Field(0);
    command.Reset();
    command.commandCode = 0x12;
    command.AddField("79");
    command.AddField("0");
    command.AddField(value);
    // The printer's answer to the write is not examined: the value is its own.
    const bool written = Exchange(port, command, kCommandLimitSeconds);
    port.Close();
    return written;
}

bool Device::ReadCabinetData(std::string& uniqueId, std::string& modelId, std::string& modelText) {
    Log("Получение данных для кабинета, COM" + portNumberText);
    TSerialPort port(platform_.serialPorts(), platform_.clock());
    if (!OpenFoundPort(port)) {
        return false;
    }
    ZentorCommand command(encoding, 0xA7, linkPassword_);
    // The port is closed before the result is looked at, so it is closed on failure too. The
    // output strings are written only after an answer with error 0, and field 1 of that answer is
    // not used.
    const bool answered = ExchangeOk(port, command, kCommandLimitSeconds);
    port.Close();
    if (!answered) {
        return false;
    }
    uniqueId = command.Field(0);
    modelId = command.Field(2);
    modelText = command.Field(3);
    return true;
}

bool Device::WriteCabinetRegistration() {
    Log("Запись регистрации в кабинете, COM" + portNumberText);
    TSerialPort port(platform_.serialPorts(), platform_.clock());
    if (!OpenFoundPort(port)) {
        return false;
    }
    ZentorCommand command(encoding, 0xA8, linkPassword_);
    command.AddField("1");
    const bool written = ExchangeOk(port, command, kCommandLimitSeconds);
    port.Close();
    return written;
}
