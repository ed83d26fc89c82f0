#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

// Line speeds in the order the search tries them; Device::speedIndex and the loader index it.
// The bridge is installed at the speed of the index the printer answered at.
inline constexpr std::array<uint32_t, 4> kSpeedTable = {57600, 115200, 38400, 19200};

// The speed of an index into kSpeedTable; none beyond it.
inline std::optional<uint32_t> speedOfIndex(uint32_t speedIndex) {
    if (speedIndex >= kSpeedTable.size()) {
        return std::nullopt;
    }
    return kSpeedTable[speedIndex];
}

struct ModelEntry {
    const char* displayName;
    const char* pictureName;
};

// Indexed by the model number the printer reports (after 17 is stored as 4).
inline constexpr std::array<ModelEntry, 10> kModelTable = {{
    {"", ""},
    {"OSTRA Mini", "OSTRA_Mini.png"},
    {"OSTRA Tower", "OSTRA_Tower.png"},
    {"Остра Принт 57 Ф", "OSTRA_Print_57.png"},
    {"Остра Принт 57 Плюс Ф", "OSTRA_Print_57_Plus.png"},
    {"Остра Принт 80 Плюс Ф", "OSTRA_Print_80_Plus.png"},
    {"Зентор 1Ф", "Zentor1F.png"},
    {"", " "},
    {"Зентор 2Ф", "Zentor2F.png"},
    {"Зентор 2СФ", "Zentor2SF.png"},
}};

// The model's table entry; a number outside the table has neither a name nor a picture.
inline ModelEntry modelEntry(uint8_t model) {
    return model < kModelTable.size() ? kModelTable[model] : ModelEntry{"", ""};
}
