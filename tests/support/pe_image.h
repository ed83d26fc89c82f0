#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <variant>
#include <vector>

// A small reader of Windows executables (PE32 and PE32+) for the checks of the built deliverables:
// machine, subsystem, imported DLLs, delayed imports and resources. It reads what the linker wrote;
// every offset is bounds-checked, and a file it cannot make sense of gives std::nullopt from
// load().
class PeImage {
public:
    static constexpr uint16_t kMachineI386 = 0x014C;
    static constexpr uint16_t kMachineAmd64 = 0x8664;
    static constexpr uint16_t kSubsystemGui = 2;
    static constexpr uint16_t kSubsystemConsole = 3;
    static constexpr uint16_t kResourceVersion = 16;
    static constexpr uint16_t kResourceManifest = 24;
    static constexpr uint16_t kResourceRcData = 10;

    uint16_t machine = 0;
    bool pe32Plus = false;
    uint16_t subsystem = 0;
    std::vector<std::string> imports;       // DLL names of the import table, as written
    std::vector<std::string> delayImports;  // DLL names of the delay-load table

    // One function of a delayed import. Until the first call loads the DLL, its slot holds the
    // address of the stub that loads it, which lies in the program's code.
    struct DelaySlot {
        std::string dll, function;
        uint64_t value = 0;   // what the slot holds in the file
        bool inCode = false;  // the value is an address in a code section of the image
    };
    // mingw-w64's delay-import libraries leave the delay-load directory empty; their descriptors
    // are found by name in the symbol table (a program without one lists none here).
    std::vector<DelaySlot> delaySlots;

    static std::optional<PeImage> load(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        if (!in) {
            return std::nullopt;
        }
        PeImage image;
        image.bytes_.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        if (!image.parse()) {
            return std::nullopt;
        }
        return image;
    }

    // The data of a resource by type and name (a number or a name in upper case), first language.
    using Key = std::variant<uint16_t, std::string>;
    std::optional<std::string> resource(const Key& type, const Key& name) const {
        if (resourceRva_ == 0) {
            return std::nullopt;
        }
        auto base = offsetOf(resourceRva_);
        if (!base) {
            return std::nullopt;
        }
        auto typeDir = findEntry(*base, 0, type);
        if (!typeDir || !(*typeDir & 0x80000000u)) {
            return std::nullopt;
        }
        auto nameDir = findEntry(*base, *typeDir & 0x7FFFFFFFu, name);
        if (!nameDir || !(*nameDir & 0x80000000u)) {
            return std::nullopt;
        }
        // The first language entry points at the data entry.
        const size_t langDir = *base + (*nameDir & 0x7FFFFFFFu);
        const uint32_t count = u16(langDir + 12) + u16(langDir + 14);
        if (count == 0) {
            return std::nullopt;
        }
        const uint32_t dataEntry = u32(langDir + 20);
        if (dataEntry & 0x80000000u) {
            return std::nullopt;
        }
        const size_t entry = *base + dataEntry;
        auto data = offsetOf(u32(entry));
        const uint32_t size = u32(entry + 4);
        if (!data || !fits(*data, size)) {
            return std::nullopt;
        }
        return std::string(bytes_.begin() + static_cast<std::ptrdiff_t>(*data),
                           bytes_.begin() + static_cast<std::ptrdiff_t>(*data + size));
    }

private:
    struct Section {
        uint32_t virtualAddress, virtualSize, rawOffset, rawSize, characteristics;
    };
    static constexpr uint32_t kSectionCode = 0x20;

    bool fits(size_t offset, size_t size) const {
        return offset <= bytes_.size() && size <= bytes_.size() - offset;
    }
    uint16_t u16(size_t offset) const {
        if (!fits(offset, 2)) {
            ok_ = false;
            return 0;
        }
        return static_cast<uint16_t>(static_cast<uint8_t>(bytes_[offset]) |
                                     static_cast<uint8_t>(bytes_[offset + 1]) << 8);
    }
    uint32_t u32(size_t offset) const {
        return u16(offset) | static_cast<uint32_t>(u16(offset + 2)) << 16;
    }
    uint64_t pointer(size_t offset) const {
        return pe32Plus ? u32(offset) | static_cast<uint64_t>(u32(offset + 4)) << 32 : u32(offset);
    }

    bool inCode(uint64_t address) const {
        if (address < imageBase_) {
            return false;
        }
        const uint64_t rva = address - imageBase_;
        return std::any_of(sections_.begin(), sections_.end(), [&](const Section& s) {
            return (s.characteristics & kSectionCode) && rva >= s.virtualAddress &&
                   rva - s.virtualAddress < s.virtualSize;
        });
    }

    std::optional<size_t> offsetOf(uint32_t rva) const {
        for (const Section& s : sections_) {
            const uint32_t span = std::max(s.virtualSize, s.rawSize);
            if (rva >= s.virtualAddress && rva - s.virtualAddress < span &&
                rva - s.virtualAddress < s.rawSize) {
                return size_t{s.rawOffset} + (rva - s.virtualAddress);
            }
        }
        return std::nullopt;
    }

    std::string stringAt(uint32_t rva) const {
        auto offset = offsetOf(rva);
        std::string text;
        for (size_t i = offset.value_or(bytes_.size()); i < bytes_.size() && bytes_[i] != '\0';
             ++i) {
            text += bytes_[i];
        }
        return text;
    }

    // The entry of a resource directory (at base + dir) that matches key; its OffsetToData field.
    std::optional<uint32_t> findEntry(size_t base, uint32_t dir, const Key& key) const {
        const size_t at = base + dir;
        const uint32_t named = u16(at + 12), ids = u16(at + 14);
        for (uint32_t i = 0; i < named + ids && ok_; ++i) {
            const size_t entry = at + 16 + 8 * size_t{i};
            const uint32_t name = u32(entry);
            if (name & 0x80000000u) {
                const size_t text = base + (name & 0x7FFFFFFFu);
                std::string ascii;
                for (uint32_t c = 0, n = u16(text); c < n && ok_; ++c) {
                    ascii += static_cast<char>(u16(text + 2 + 2 * size_t{c}));
                }
                if (std::holds_alternative<std::string>(key) &&
                    ascii == std::get<std::string>(key)) {
                    return u32(entry + 4);
                }
            } else if (std::holds_alternative<uint16_t>(key) && name == std::get<uint16_t>(key)) {
                return u32(entry + 4);
            }
        }
        return std::nullopt;
    }

    std::vector<std::string> dllNames(uint32_t tableRva, size_t entrySize, size_t nameField) const {
        std::vector<std::string> names;
        auto table = offsetOf(tableRva);
        if (tableRva == 0 || !table) {
            return names;
        }
        for (size_t at = *table; fits(at, entrySize); at += entrySize) {
            const uint32_t nameRva = u32(at + nameField);
            if (nameRva == 0) {
                break;
            }
            names.push_back(stringAt(nameRva));
        }
        return names;
    }

    // The RVAs of the symbols whose names begin with prefix, from the COFF symbol table.
    std::vector<uint32_t> symbolsStartingWith(size_t pe, const std::string& prefix) const {
        std::vector<uint32_t> found;
        const uint32_t table = u32(pe + 12), count = u32(pe + 16);
        const size_t strings = table + 18 * size_t{count};
        if (table == 0 || !fits(table, 18 * size_t{count})) {
            return found;
        }
        for (uint32_t i = 0; i < count && ok_; ++i) {
            const size_t at = table + 18 * size_t{i};
            std::string name;
            if (u32(at) == 0) {
                for (size_t c = strings + u32(at + 4); c < bytes_.size() && bytes_[c]; ++c) {
                    name += bytes_[c];
                }
            } else {
                name.assign(bytes_.data() + at, strnlen(bytes_.data() + at, 8));
            }
            const auto section = static_cast<int16_t>(u16(at + 12));
            if (name.rfind(prefix, 0) == 0 && section > 0 &&
                static_cast<size_t>(section) <= sections_.size()) {
                found.push_back(sections_[static_cast<size_t>(section) - 1].virtualAddress +
                                u32(at + 8));
            }
            i += static_cast<uint8_t>(bytes_[at + 17]);  // auxiliary records
        }
        return found;
    }

    // The slots of one delay-load descriptor (its fields are RVAs): name table and address table
    // side by side, up to the name table's end.
    void readDelayDescriptor(uint32_t rva) {
        auto at = offsetOf(rva);
        if (!at || !fits(*at, 32)) {
            return;
        }
        const std::string dll = stringAt(u32(*at + 4));
        auto slots = offsetOf(u32(*at + 12)), names = offsetOf(u32(*at + 16));
        const size_t width = pe32Plus ? 8 : 4;
        for (size_t i = 0; slots && names && fits(*names + i, width) && ok_; i += width) {
            const uint64_t nameRva = pointer(*names + i);
            if (nameRva == 0) {
                break;
            }
            DelaySlot slot{dll, stringAt(static_cast<uint32_t>(nameRva) + 2), pointer(*slots + i)};
            slot.inCode = inCode(slot.value);
            delaySlots.push_back(slot);
        }
        if (std::find(delayImports.begin(), delayImports.end(), dll) == delayImports.end()) {
            delayImports.push_back(dll);
        }
    }

    bool parse() {
        if (bytes_.size() < 0x40 || bytes_[0] != 'M' || bytes_[1] != 'Z') {
            return false;
        }
        const size_t pe = u32(0x3C);
        if (!fits(pe, 24) || std::memcmp(bytes_.data() + pe, "PE\0\0", 4) != 0) {
            return false;
        }
        machine = u16(pe + 4);
        const uint16_t sectionCount = u16(pe + 6);
        const uint16_t optionalSize = u16(pe + 20);
        const size_t optional = pe + 24;
        const uint16_t magic = u16(optional);
        if (magic != 0x10B && magic != 0x20B) {
            return false;
        }
        pe32Plus = magic == 0x20B;
        subsystem = u16(optional + 68);
        imageBase_ = pe32Plus ? pointer(optional + 24) : u32(optional + 28);
        const size_t directories = optional + (pe32Plus ? 112 : 96);
        const uint32_t directoryCount = u32(optional + (pe32Plus ? 108 : 92));
        auto directoryRva = [&](uint32_t index) {
            return index < directoryCount ? u32(directories + 8 * size_t{index}) : 0u;
        };
        for (size_t i = 0, at = optional + optionalSize; i < sectionCount; ++i, at += 40) {
            sections_.push_back(
                {u32(at + 12), u32(at + 8), u32(at + 20), u32(at + 16), u32(at + 36)});
        }
        imports = dllNames(directoryRva(1), 20, 12);
        delayImports = dllNames(directoryRva(13), 32, 4);
        for (uint32_t descriptor : symbolsStartingWith(pe, "__DELAY_IMPORT_DESCRIPTOR_")) {
            readDelayDescriptor(descriptor);
        }
        resourceRva_ = directoryRva(2);
        return ok_;
    }

    std::string bytes_;
    std::vector<Section> sections_;
    uint32_t resourceRva_ = 0;
    uint64_t imageBase_ = 0;
    mutable bool ok_ = true;
};
