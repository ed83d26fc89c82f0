#pragma once

#include <cstdint>
#include <optional>
#include <string>

// One serial port of the computer by its number, 0 to 255: the one value the search, the
// flash and the bridge install hand each other. Spelled three ways at the edges: "3" in the
// record and the bridge's arguments, "COM3" in the registry, the bridge's settings and the log,
// and "\\.\COM3" when the port is opened.
class ComPort {
public:
    // "COM<n>": digits only after the first three characters (which are not checked), up to 255;
    // a larger number would open some other port.
    static std::optional<ComPort> fromName(const std::string& name);
    // "<n>": digits only, up to 255.
    static std::optional<ComPort> fromNumberText(const std::string& text);
    explicit ComPort(uint8_t number) : number_(number) {}

    uint8_t number() const { return number_; }
    std::string numberText() const { return std::to_string(number_); }
    std::string name() const { return "COM" + numberText(); }
    std::string devicePath() const { return "\\\\.\\" + name(); }

    friend bool operator==(ComPort, ComPort) = default;

private:
    uint8_t number_;
};
