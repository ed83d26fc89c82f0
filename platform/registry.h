#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/result.h"

namespace platform {

enum class RegRoot { LocalMachine, CurrentUser };
enum class RegAccess { Read, Full };

// Registry value types with their Windows numbers.
enum class RegType : uint32_t {
    None = 0,
    String = 1,
    ExpandString = 2,
    Binary = 3,
    Dword = 4,
    MultiString = 7,
    Qword = 11,
};

struct RegValue {
    std::string name;
    RegType type = RegType::None;
    std::vector<uint8_t> data;  // raw bytes as stored

    // The text of a REG_SZ/REG_EXPAND_SZ value (UTF-8, without the terminating zero).
    std::string text() const;
    // The number of a REG_DWORD value (little-endian, missing bytes read as zero).
    uint32_t dword() const;
    bool isString() const { return type == RegType::String || type == RegType::ExpandString; }
};

RegValue makeStringValue(std::string name, const std::string& text);
RegValue makeDwordValue(std::string name, uint32_t value);

// An open key; closed when destroyed.
class RegistryKey {
public:
    virtual ~RegistryKey() = default;
    // A missing value is err::kFileNotFound.
    virtual Result<RegValue> readValue(const std::string& name) = 0;
    virtual Status writeString(const std::string& name, const std::string& text) = 0;
    virtual Status writeDword(const std::string& name, uint32_t value) = 0;
    virtual Status deleteValue(const std::string& name) = 0;
    // All values in the order the registry enumerates them.
    virtual Result<std::vector<RegValue>> values() = 0;
};

class Registry {
public:
    virtual ~Registry() = default;
    // A missing key (without create) is err::kFileNotFound.
    virtual Result<std::unique_ptr<RegistryKey>> openKey(RegRoot root, const std::string& path,
                                                         RegAccess access, bool create) = 0;
    // Deletes the key with all subkeys and values.
    virtual Status deleteTree(RegRoot root, const std::string& path) = 0;
};

}  // namespace platform
